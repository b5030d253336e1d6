/*
 * Maps how a run ended to the exit status: a stop or an environment failure decides alone, and
 * strict counts only for a finished run.
 */
#include "batch/core/ExitStatus.h"

namespace kestrova::batch {

ExitStatus StatusOfRun(RunEnd end, bool strict, std::size_t sitesNotChecked) {
    switch (end) {
        case RunEnd::Stopped:
            return kStopped;
        case RunEnd::EnvironmentFailed:
            return kEnvironment;
        case RunEnd::Finished:
            break;
    }
    return strict && sitesNotChecked > 0 ? kNotAllChecked : kAllRows;
}

}  // namespace kestrova::batch
