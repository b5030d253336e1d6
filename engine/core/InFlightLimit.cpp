#include "engine/core/InFlightLimit.h"

#include <algorithm>

namespace kestrova {
namespace {

// Shares of the time sampled that the cores idled: at or above the first, one more page may be in
// flight; below the second, one fewer. Apart, so that a count that fits is kept.
constexpr double kIdleToAdd = 0.15;
constexpr double kIdleToDrop = 0.05;

}  // namespace

InFlightLimit::InFlightLimit(int fixed, int most)
    : least_(fixed > 0 ? fixed : std::clamp(kPagesInFlight, 1, std::max(1, most))),
      most_(fixed > 0 ? fixed : std::max(least_, most)),
      allowed_(least_) {}

bool InFlightLimit::OnSample(double idleShare, int inFlight, int atWork, bool memoryRoom) {
    if (idleShare < kIdleToDrop) {
        allowed_ = std::max(least_, allowed_ - 1);
        return false;
    }
    // Only while the count is what holds pages back, and some of those it holds only wait: more
    // pages that work would not make the run faster, only the cores fuller.
    const bool full = inFlight >= allowed_;
    if (idleShare < kIdleToAdd || !memoryRoom || !full || atWork >= inFlight) return false;
    if (allowed_ >= most_) return false;
    ++allowed_;
    return true;
}

}  // namespace kestrova
