#pragma once
// When a page is read: once it has settled after its load, that is once neither its document
// nor its network has changed for kSettleQuietMs, and at the latest kSettleCapMs after the load
// (a page that never stops changing is read as it stands then). The quiet interval is the one
// browser automation calls "network idle"; what a page's load and ready handlers, short timers,
// animation frames and the requests they start add is in.

#include <cstdint>

namespace kestrova {

inline constexpr int kSettleQuietMs = 500;
inline constexpr int kSettleCapMs = 5000;

// Monotonic time in microseconds.
using Micros = std::int64_t;

struct SettleFacts {
    double documentQuietMs = 0;      // how long the document has not changed
    int requestsInFlight = 0;        // the page's requests not yet ended, in every frame
    Micros lastNetworkActivity = 0;  // when one of them last started or ended
    Micros loadedAt = 0;             // when the page finished loading
    Micros now = 0;
};

struct SettleVerdict {
    bool readNow = false;
    int askAgainInMs = 0;  // when not read now: how long until the rule can next be met
};

SettleVerdict DecideSettle(const SettleFacts& facts);

}  // namespace kestrova
