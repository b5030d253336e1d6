#pragma once
// Confinement of web content: WebKit's bubblewrap sandbox for every web process, and a bound on
// each web process's memory that holds while a page loads as well as after.

#include <sigc++/connection.h>
#include <sigc++/trackable.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PageLife.h"

namespace kestrova {

// The program WebKit starts its web processes with.
inline constexpr const char* kSandboxLauncher = "/usr/bin/bwrap";

// Whether the user switched the engine's own sandbox off.
bool SandboxSwitchedOffByUser();

// The web processes started by this program (directly or through the sandbox's launcher).
std::vector<pid_t> OurWebProcesses();
// Those and the engine's network process.
std::vector<pid_t> OurEngineProcesses();

struct EngineProcesses {
    std::vector<pid_t> web;
    std::vector<pid_t> network;
};

// The most a web process, and the engine's processes together, may hold, in MiB
// (engine/core/MemoryBound.h).
unsigned DefaultWebProcessMemoryLimitMiB();

// Watches the resident memory of the program's web processes and ends one that passes seven
// eighths of the limit, so that a page that allocates without end, even in a script that never
// yields, never holds more than the limit. WebKit's own limit only acts while the page's main
// thread is free. It samples all the while: a page that has been read may still allocate.
// The same bound holds for what pages make the engine's processes hold together: the web
// processes' own memory and what the network process holds above its start (blobs). Past it,
// the web process holding the most is ended; when that is the network process, it is ended
// with every web process, since whose memory it holds cannot be told.
class WebProcessMemoryGuard : public sigc::trackable {
public:
    explicit WebProcessMemoryGuard(unsigned limitMiB);
    WebProcessMemoryGuard(const WebProcessMemoryGuard&) = delete;
    WebProcessMemoryGuard& operator=(const WebProcessMemoryGuard&) = delete;
    ~WebProcessMemoryGuard();

    unsigned LimitMiB() const { return limitMiB_; }
    // A load has started or committed: a new web process may serve it.
    void LookForProcessesSoon() { lookSoon_ = true; }
    // Why the guard ended a web process whose end is not yet accounted for, if it did; each
    // call accounts for one.
    std::optional<ProcessEnd> TakeEndedForMemory();
    // What the web processes held of their own, together, when last looked at.
    unsigned long long WebProcessesOwn() const;
    // The same of those that each held less than `bytes` of their own.
    unsigned long long WebProcessesOwnBelow(unsigned long long bytes) const;
    // Whether the engine's processes together were near the bound when last looked at: no more
    // pages are to be started ahead of their turn until there is room again.
    bool Crowded() const { return crowded_; }

    // Asked once the web processes together hold three quarters of the bound: whether what can
    // be started again later (pages loaded ahead, spare views) was let go of, its processes
    // ended. Only when nothing was and they pass the bound is a process ended, and its page is a
    // failed fetch.
    std::function<bool()> onOverBudget;
    // Raised once the processes together hold under five eighths of the bound again after
    // being near it.
    std::function<void()> onRoomAgain;

private:
    bool Check();
    void Look();
    void EndWebProcess(pid_t pid, std::int64_t now, ProcessEnd cause);

    const unsigned limitMiB_;
    sigc::connection timer_;
    EngineProcesses processes_;
    std::map<pid_t, unsigned long long> networkBaseline_;      // bytes of its own when first seen
    std::map<pid_t, unsigned long long> residentAtLastCheck_;  // of each web process
    unsigned long long residentTogether_ = 0;                  // at the last check
    unsigned checkIntervalMs_;
    bool lookSoon_ = true;
    std::int64_t lastLookAt_ = 0;
    std::vector<std::pair<std::int64_t, ProcessEnd>> ended_;  // kills not yet accounted for
    std::vector<unsigned long long> webProcessOwnEach_;       // at the last look
    bool crowded_ = false;
};

}  // namespace kestrova
