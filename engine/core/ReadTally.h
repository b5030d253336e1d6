#pragma once
// How the pages of a run came to be read: at their load, because nothing could change them, or
// by the settle rule, and why. With both ways asked for, each page that could have been read at
// its load is read then too, and the two reads are compared.

#include <map>
#include <string>
#include <vector>

namespace kestrova {

struct ReadTally {
    int readAtLoad = 0;  // nothing could change the document once loaded
    // Read by the settle rule, by the first reason its document might still change.
    std::map<std::string, int> waitedBecause;
    // Both ways: pages read at load and again by the settle rule, and those whose reads differed
    // (their addresses).
    int comparedBothWays = 0;
    std::vector<std::string> differingBothWays;
};

}  // namespace kestrova
