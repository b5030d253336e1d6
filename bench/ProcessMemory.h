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

inline int ParentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// This process and its descendants.
inline std::vector<int> ProcessTree() {
    std::vector<int> all;
    DIR* proc = opendir("/proc");
    for (dirent* entry = readdir(proc); entry != nullptr; entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0) all.push_back(pid);
    }
    closedir(proc);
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) rest >> field;  // state ... cmajflt
    long user = 0, system = 0;
    rest >> user >> system;
    return {line.substr(open + 1, close - open - 1),
            static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK))};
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
