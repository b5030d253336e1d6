#pragma once
// SIGTERM, SIGINT and SIGHUP stop a run in order: the rows of sites done are kept for --resume.
// The signal is noted the moment it comes, before the main loop hears of it, so that what the
// same signal does to the engine's processes (a batch engine signals every process of a task)
// is never taken for the pages' own failures.

#include <functional>

namespace kestrova::batch {

class StopSignals {
public:
    // Make one before anything is written: a signal that comes before the main loop runs is
    // noted, and acted on once it does.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Runs from the main loop, once, when a stop signal has come (or at once from the loop,
    // when it came earlier).
    void OnStop(std::function<void()> onStop);

    // Whether a stop signal has come (also before the main loop heard of it).
    static bool Stopping();

private:
    void Fire();

    std::function<void()> onStop_;
    bool fired_ = false;
    unsigned source_ = 0;
    unsigned idle_ = 0;
};

}  // namespace kestrova::batch
