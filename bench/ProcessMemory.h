#pragma once
// Proportional set size of this process and of every process it started (WebKit's web and
// network processes), read from /proc.

#include <dirent.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline long PssKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// A process's command name and the fields of /proc/PID/stat that follow it, from the state on
// (the name itself may hold blanks and parentheses, so it ends at the last ')').
struct ProcessStat {
    std::string name;
    std::vector<std::string> fields;  // fields[0] is field 3 of proc(5), the state
};

inline ProcessStat StatOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return {};
    ProcessStat stat{line.substr(open + 1, close - open - 1), {}};
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) stat.fields.push_back(field);
    return stat;
}

// The value of field `number` (as proc(5) counts them) of a process's stat line, or 0.
inline long StatField(const ProcessStat& stat, size_t number) {
    return number - 3 < stat.fields.size() ? std::atol(stat.fields[number - 3].c_str()) : 0;
}

inline int ParentOf(int pid) { return static_cast<int>(StatField(StatOf(pid), 4)); }

// Every process on the machine.
inline std::vector<int> AllProcesses() {
    std::vector<int> all;
    DIR* proc = opendir("/proc");
    for (dirent* entry = readdir(proc); entry != nullptr; entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0) all.push_back(pid);
    }
    closedir(proc);
    return all;
}

// This process and its descendants.
inline std::vector<int> ProcessTree() {
    const std::vector<int> all = AllProcesses();
    std::vector<int> tree = {getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const int pid : all) {
            if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            if (std::find(tree.begin(), tree.end(), ParentOf(pid)) != tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    return tree;
}

inline double TreePssMiB() {
    long total = 0;
    for (const int pid : ProcessTree()) total += PssKiB(pid);
    return static_cast<double>(total) / 1024.0;
}

inline double OwnPssMiB() { return static_cast<double>(PssKiB(getpid())) / 1024.0; }

// Processor time (user and system) a process has used so far, and its command name.
struct ProcessTime {
    std::string name;
    double seconds = 0;
};

inline ProcessTime TimeOf(int pid) {
    const ProcessStat stat = StatOf(pid);
    const long ticks = StatField(stat, 14) + StatField(stat, 15);  // utime + stime
    return {stat.name, static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))};
}

// Processor seconds of this process and its descendants, by command name.
inline std::map<std::string, double> TreeTimes() {
    std::map<std::string, double> times;
    for (const int pid : ProcessTree()) {
        const ProcessTime time = TimeOf(pid);
        times[time.name] += time.seconds;
    }
    return times;
}

}  // namespace bench
