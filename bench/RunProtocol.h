#pragma once
// What every check-run runner of the side-by-side benchmark shares: the lists it reads, the
// rows it writes, and the pause at the end in which the driver measures its memory.
//
//   <runner> <sites file> <terms file> <rows file>
// Prints "idle <pid>" once its engine has loaded one page and waits for a line on its input
// (the driver measures its memory then); then runs, prints "name value" lines, then
// "measure <pid>" and waits until its input closes.

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "lists/core/LineFile.h"

namespace bench {

struct RunLists {
    kestrova::LineList sites;
    kestrova::LineList terms;
};

inline RunLists ReadRunLists(char** argv) {
    return {kestrova::ReadLineFile(argv[1]), kestrova::ReadLineFile(argv[2])};
}

// Rows as the export writes them: site--term--Found or Not Found.
inline void AddRows(kestrova::LineList& rows, std::string_view site,
                    const kestrova::LineList& terms, const std::vector<bool>& found) {
    for (size_t i = 0; i < terms.size(); ++i) {
        std::string line(site);
        line.append("--").append(terms[i]).append("--").append(found[i] ? "Found" : "Not Found");
        rows.push_back(line);
    }
}

// The driver measures the idle memory meanwhile.
inline void IdlePause() {
    std::printf("idle %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::string ignored;
    std::getline(std::cin, ignored);
}

// Once the rows file is written: the figures, then the pause for the final measurement.
inline void FinishRun(double seconds, size_t pages) {
    std::printf("seconds %.3f\npages_per_second %.2f\n", seconds,
                static_cast<double>(pages) / seconds);
    std::printf("measure %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace bench
