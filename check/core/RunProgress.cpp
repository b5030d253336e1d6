/*
 * Both strings are derived from the counters alone, so equal counters give equal texts.
 */
#include "check/core/RunProgress.h"

namespace kestrova {

ProgressText TextOf(const RunProgress& progress) {
    const std::string done = std::to_string(progress.done);
    const std::string count = std::to_string(progress.count);
    const int marked = progress.notLoaded + progress.errorStatus;
    if (marked == 0) return {done + " / " + count, {}};
    const std::string notLoaded = std::to_string(progress.notLoaded) + " could not be loaded";
    const std::string errors = std::to_string(progress.errorStatus) + " answered with an error";
    std::string why;
    if (progress.errorStatus == 0) {
        why = notLoaded;
    } else if (progress.notLoaded == 0) {
        why = errors;
    } else {
        // With 5 of 9 done, 2 not loaded and 1 error, the tooltip ends "3 not checked: 2 could not
        // be loaded, 1 answered with an error", while the text is "5/9, 3 failed".
        why = std::to_string(marked) + " not checked: " + notLoaded + ", " + errors;
    }
    // Short enough for the box; the tooltip says it in full.
    return {done + "/" + count + ", " + std::to_string(marked) + " failed",
            done + " of " + count + " sites done, " + why};
}

}  // namespace kestrova
