#pragma once
// What the box between Stop Check and Clear Status says of a run: the sites done of the list's
// count and, once any site's rows carry the warning sign, how many do, with which is which in
// full in its tooltip: those that could not be loaded and those whose server answered with an
// error.

#include <string>

namespace kestrova {

struct RunProgress {
    int done = 0;
    int count = 0;
    int notLoaded = 0;    // of those done
    int errorStatus = 0;  // of those done: loaded, but answered with an error (400 and above)
};

struct ProgressText {
    std::string text;
    std::string tooltip;  // empty where the text says it all

    bool operator==(const ProgressText&) const = default;
};

ProgressText TextOf(const RunProgress& progress);

}  // namespace kestrova
