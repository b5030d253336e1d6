#pragma once
// What a process holds, as its statm in /proc tells: resident, and its own (resident and not
// shared with other processes: libraries, mapped files). The memory guard counts the web
// processes this way, and each web process counts itself the same way when asked.

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace kestrova {

struct ProcessMemory {
    unsigned long long resident = 0;
    unsigned long long own = 0;
};

// `process`: "/proc/self" or "/proc/<pid>"; all 0 when it cannot be read.
inline ProcessMemory MemoryOfProcess(const std::string& process) {
    std::ifstream statm(process + "/statm");
    unsigned long long size = 0, resident = 0, shared = 0;
    if (!(statm >> size >> resident >> shared)) return {};
    const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    return {resident * page, (resident - std::min(resident, shared)) * page};
}

}  // namespace kestrova
