#pragma once
// How the pages of a run came to be read: at their load, because nothing could change them, or
// by the settle rule, and why. With both ways asked for, each page that could have been read at
// its load is read then too, and the two reads are compared. And where the pages' time went.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrova {

// Time in the views, summed over the pages of a run, in microseconds. Loading and reading are
// the pages' own; the rest is what a new visitor costs.
struct PageTimes {
    int pages = 0;
    int viewsMade = 0;  // each starts a web process of its own
    // From the page asked of a view to its load: a new view's process starting and making the
    // history of a new tab, or an older view's tab made new again.
    std::int64_t startingProcess = 0;
    std::int64_t makingReady = 0;
    std::int64_t loading = 0;     // to the end of the load
    std::int64_t settling = 0;    // from the load to the read
    std::int64_t forgetting = 0;  // a view done with its page, until it may serve another
};

struct ReadTally {
    int readAtLoad = 0;  // nothing could change the document once loaded
    // Its scripts had left nothing to run soon, as its web process told.
    int readWhenScriptsDone = 0;
    // What its scripts had left ran out before the settle rule would read it: asked again, the
    // web process told so.
    int readOnceScriptsWorkRanOut = 0;
    // Read by the settle rule, by the first reason its document might still change.
    std::map<std::string, int> waitedBecause;
    // Of those whose scripts were asked about: what they had left to run.
    std::map<std::string, int> scriptsLeft;
    // Both ways: pages read at load and again by the settle rule, and those whose reads differed
    // (their addresses).
    int comparedBothWays = 0;
    std::vector<std::string> differingBothWays;
    PageTimes times;
};

}  // namespace kestrova
