#pragma once
// Whether a view done with its page serves another, and which of the spare views goes first
// when more wait than are worth keeping. Plain decisions over what the web processes hold; the
// engine measures, asks and carries out (engine/ViewPool.h).

#include <cstddef>
#include <optional>
#include <vector>

namespace kestrova {

// A web process keeps some of what each page it served left behind until the engine collects
// it, a few megabytes a page. Once a view's web process and those holding less than it hold more
// than this of their own together, the view, done with its page, is ended rather than given
// another, and the next page starts in a new web process.
inline constexpr unsigned long long kWebProcessesReusedBelowBytes = 224ULL << 20;

// The bound above for web processes that may each hold `memoryLimitMiB`: under a small bound, a
// quarter of it, so that what a process keeps of its last page and a large next page do not pass
// the bound together.
unsigned long long ReusedBelowBytes(unsigned memoryLimitMiB);

struct ReuseFacts {
    // What the view's own web process held once its page was gone, as the process told; none
    // when it could not tell (no document was shown since it was last asked, or it did not
    // answer).
    std::optional<unsigned long long> ownAtRetire;
    // What every web process of the engine holds of its own now.
    unsigned long long allProcessesOwn = 0;
    // What the web processes holding less than `ownAtRetire` hold of their own (with it known).
    unsigned long long processesOwnBelowIt = 0;
    unsigned long long reusedBelowBytes = kWebProcessesReusedBelowBytes;
};

// Judged with the processes that hold less than its own: one that holds more (a large page still
// loading, one allocating until the guard ends it, or a view with more left behind, judged in
// turn when it retires) does not end every view retired beside it. Without its own figure, by
// all of them.
bool ServesAgain(const ReuseFacts& facts);

// A spare view, as the pool sees it.
struct SpareViewState {
    bool fresh = false;       // forgotten its site: it can serve the next page
    bool forgetting = false;  // retired a moment ago and may yet be fresh
};

// Which spare view goes while more than `kept` wait, oldest first in `spares`: first those that
// never forget their site (a service worker, a page that hangs), then those still forgetting,
// then fresh ones, each the oldest first. None while no more than `kept` wait.
std::optional<std::size_t> SpareViewToLetGo(const std::vector<SpareViewState>& spares,
                                            std::size_t kept);

}  // namespace kestrova
