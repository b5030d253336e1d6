/*
 * Lets the shorter of two quiet times decide, so a request in flight, counted as 0, leaves only
 * the cap to allow a read.
 */
#include "engine/core/SettleRule.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

SettleVerdict DecideSettle(const SettleFacts& facts) {
    const double networkQuietMs =
        facts.requestsInFlight > 0
            ? 0.0
            : static_cast<double>(facts.now - facts.lastNetworkActivity) / 1000.0;
    const double quietMs = std::min(facts.documentQuietMs, networkQuietMs);
    const double settlingMs = static_cast<double>(facts.now - facts.loadedAt) / 1000.0;
    if (quietMs >= kSettleQuietMs || settlingMs >= kSettleCapMs) return {true, 0};
    const double waitMs = std::min(kSettleQuietMs - quietMs, kSettleCapMs - settlingMs);
    // Rounded up, so as not to ask early: 200 ms quiet, 4,900 ms after the load, gives min(300,
    // 100) = 100.
    return {false, std::max(1, static_cast<int>(std::ceil(waitMs)))};
}

}  // namespace kestrova
