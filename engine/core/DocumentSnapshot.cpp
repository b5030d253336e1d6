/*
 * Puts a load's outcome into words; a page that never loaded is reported before any HTTP status.
 */
#include "engine/core/DocumentSnapshot.h"

namespace kestrova {

std::string PageProblem(const DocumentSnapshot& snapshot) {
    if (!snapshot.notLoaded.empty()) return snapshot.notLoaded;
    if (snapshot.httpStatus >= 400) {
        return "The server answered with error " + std::to_string(snapshot.httpStatus);
    }
    return {};
}

}  // namespace kestrova
