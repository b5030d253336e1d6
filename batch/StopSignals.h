#pragma once
// SIGTERM, SIGINT and SIGHUP stop a run in order: the rows of sites done are kept for --resume.
// The signal is noted the moment it comes, before the main loop hears of it, so that what the
// same signal does to the engine's processes (a batch engine signals every process of a task)
// is never taken for the pages' own failures.

#include <functional>

namespace kestrova::batch {

class StopSignals {
public:
    // `onStop` runs from the main loop, once.
    explicit StopSignals(std::function<void()> onStop);
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Whether a stop signal has come (also before the main loop ran onStop).
    static bool Stopping();

private:
    std::function<void()> onStop_;
    unsigned source_ = 0;
};

}  // namespace kestrova::batch
