// The memory of a process and everything it started, two ways: the proportional set size of
// each process (shared pages split between their users), and the distinct physical pages that
// the whole tree holds (a page shared by two processes of the tree counts once). PSS drops when
// programs outside the tree map the same libraries; distinct pages do not. Reading physical
// page numbers needs root; without it only PSS is printed.
//
//   tree_memory <pid>
// Prints "pss_mib_<name> <value>" per process name, "pss_mib <total>" and
// "distinct_mib <value>".

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "ProcessMemory.h"

namespace {

struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The mappings of a process that hold any resident page.
std::vector<Range> ResidentRanges(int pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<Range> ranges;
    Range current;
    for (std::string line; std::getline(smaps, line);) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash < 17 && line.find(' ') > dash) {
            current.start = std::stoull(line.substr(0, dash), nullptr, 16);
            current.end =
                std::stoull(line.substr(dash + 1, line.find(' ') - dash - 1), nullptr, 16);
        } else if (line.rfind("Rss:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long kib = 0;
            fields >> kib;
            if (kib > 0) ranges.push_back(current);
        }
    }
    return ranges;
}

// Adds the physical page numbers of a process's resident pages; false without the right.
bool AddPages(int pid, std::unordered_set<std::uint64_t>& pages) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (fd < 0) return false;
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::vector<std::uint64_t> entries(1 << 16);
    bool sawFrame = false;
    for (const Range& range : ResidentRanges(pid)) {
        for (std::uint64_t page = range.start / pageSize; page < range.end / pageSize;) {
            const std::uint64_t count =
                std::min<std::uint64_t>(entries.size(), range.end / pageSize - page);
            const ssize_t got = ::pread(fd, entries.data(), count * 8, page * 8);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got / 8; ++i) {
                const std::uint64_t entry = entries[static_cast<size_t>(i)];
                const std::uint64_t frame = entry & ((1ull << 55) - 1);
                if ((entry >> 63) & 1) {  // present in memory
                    if (frame != 0) sawFrame = true;
                    pages.insert(frame != 0 ? frame
                                            : (static_cast<std::uint64_t>(pid) << 40) + page + i);
                }
            }
            page += static_cast<std::uint64_t>(got / 8);
        }
    }
    ::close(fd);
    return sawFrame;
}

// The processes of the tree that starts at `root`.
std::vector<int> TreeOf(int root) {
    std::vector<int> tree = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const int pid : bench::AllProcesses()) {
            if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            if (std::find(tree.begin(), tree.end(), bench::ParentOf(pid)) != tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    return tree;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::map<std::string, double> pssByName;
    double total = 0;
    std::unordered_set<std::uint64_t> pages;
    bool framesReadable = true;
    for (const int pid : TreeOf(std::atoi(argv[1]))) {
        const double pss = static_cast<double>(bench::PssKiB(pid)) / 1024.0;
        pssByName[bench::StatOf(pid).name] += pss;
        total += pss;
        framesReadable = AddPages(pid, pages) && framesReadable;
    }
    for (const auto& [name, pss] : pssByName) {
        std::string key = name;
        for (char& c : key) c = c == ' ' ? '_' : c;
        std::printf("pss_mib_%s %.1f\n", key.c_str(), pss);
    }
    std::printf("pss_mib %.1f\n", total);
    if (framesReadable) {
        std::printf("distinct_mib %.1f\n", static_cast<double>(pages.size()) *
                                               static_cast<double>(::sysconf(_SC_PAGE_SIZE)) /
                                               (1024.0 * 1024.0));
    }
    return 0;
}
