#include "engine/Confinement.h"

#include <glib.h>
#include <glibmm/main.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

#include "engine/core/CgroupLimits.h"
#include "engine/core/MemoryBound.h"
#include "engine/core/ProcessMemory.h"
#include "engine/core/ProxyPairs.h"
#include "platform/core/MessageText.h"

namespace kestrova {
namespace {

// While the engine's memory moves, it is looked at often: a page on a fast machine fills memory
// faster than the room a slower pace leaves.
constexpr unsigned kBusyCheckIntervalMs = 10;
constexpr unsigned kQuietCheckIntervalMs = 50;
constexpr unsigned long long kMovedBytes = 1ULL << 20;
constexpr std::int64_t kLookAgainMicroseconds = 1'000'000;
// How late the engine may report the end of a process the guard ended (later on a busy machine).
constexpr std::int64_t kRecentMicroseconds = 30'000'000;
// WebKit names its processes so; /proc shows the first 15 characters.
constexpr const char* kWebProcessName = "WebKitWebProces";
constexpr const char* kNetworkProcessName = "WebKitNetworkPr";

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The children of every thread of a process (a child belongs to the thread that started it).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
    if (dir == nullptr) return children;
    while (const char* task = g_dir_read_name(dir)) {
        std::istringstream list(ReadSmallFile(tasks + "/" + task + "/children"));
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    g_dir_close(dir);
    return children;
}

ProcessMemory MemoryOf(pid_t pid) { return MemoryOfProcess("/proc/" + std::to_string(pid)); }

// What is kept of each process drops those no longer among `alive`.
void ForgetProcessesGone(std::map<pid_t, unsigned long long>& kept,
                         const std::vector<pid_t>& alive) {
    std::erase_if(kept, [&](const auto& entry) {
        return std::find(alive.begin(), alive.end(), entry.first) == alive.end();
    });
}

bool StillNamed(pid_t pid, const char* name) {
    // A number can be taken by another process once its own has ended.
    return FirstLineOf(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm")) == name;
}

// A child of the program as ProxiesServingNoWebProcess sees it.
ChildProcess DescribeChild(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string stat = ReadSmallFile(folder + "/stat");
    ChildProcess child{0, pid, ChildProcess::Kind::Other};
    // The name, in parentheses, may hold spaces: the fields are counted after it.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return child;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    fields >> state;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;  // to the start time, the 22nd
    fields >> child.startedAt;
    if (state == "Z") return child;  // ended, not yet reaped
    const std::string name = FirstLineOf(ReadSmallFile(folder + "/comm"));
    if (name == kWebProcessName) {
        child.kind = ChildProcess::Kind::WebProcess;
    } else if (name == "bwrap") {
        // The launcher's own options come first, then "--" and what it runs.
        std::string arguments = ReadSmallFile(folder + "/cmdline");
        const size_t runs = arguments.find(std::string("\0--\0", 4));
        arguments = runs == std::string::npos ? std::string() : arguments.substr(runs + 4);
        const std::string program = arguments.substr(0, arguments.find('\0'));
        if (program.ends_with("/xdg-dbus-proxy")) child.kind = ChildProcess::Kind::Proxy;
        if (program.ends_with("/WebKitWebProcess")) child.kind = ChildProcess::Kind::WebProcess;
    }
    return child;
}

// Ends the D-Bus proxies whose web process has ended; the engine reaps their launchers.
void EndIdleProxies() {
    std::vector<ChildProcess> children;
    for (const pid_t pid : ChildrenOf(::getpid())) children.push_back(DescribeChild(pid));
    for (const pid_t launcher : ProxiesServingNoWebProcess(std::move(children))) {
        std::vector<pid_t> pending = ChildrenOf(launcher);
        while (!pending.empty()) {
            const pid_t pid = pending.back();
            pending.pop_back();
            if (StillNamed(pid, "xdg-dbus-proxy")) {
                ::kill(pid, SIGTERM);
            } else {
                const std::vector<pid_t> below = ChildrenOf(pid);
                pending.insert(pending.end(), below.begin(), below.end());
            }
        }
    }
}

}  // namespace

bool SandboxSwitchedOffByUser() {
    const char* value = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    return value != nullptr && std::string(value) == "1";
}

EngineProcesses FindEngineProcesses() {
    EngineProcesses found;
    std::vector<pid_t> pending = ChildrenOf(::getpid());
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const std::string name =
            FirstLineOf(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm"));
        if (name == kWebProcessName) {
            found.web.push_back(pid);
        } else if (name == kNetworkProcessName) {
            found.network.push_back(pid);
        } else if (name == "bwrap") {
            const std::vector<pid_t> below = ChildrenOf(pid);
            pending.insert(pending.end(), below.begin(), below.end());
        }
    }
    return found;
}

std::vector<pid_t> OurWebProcesses() { return FindEngineProcesses().web; }

std::vector<pid_t> OurEngineProcesses() {
    EngineProcesses found = FindEngineProcesses();
    found.web.insert(found.web.end(), found.network.begin(), found.network.end());
    return found.web;
}

unsigned DefaultWebProcessMemoryLimitMiB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    const std::optional<unsigned long long> machine =
        pages > 0 && pageSize > 0 ? std::optional(static_cast<unsigned long long>(pages) *
                                                  static_cast<unsigned long long>(pageSize))
                                  : std::nullopt;
    return MemoryBoundMiB(machine, ReadCgroupLimits().memoryBytes);
}

WebProcessMemoryGuard::WebProcessMemoryGuard(unsigned limitMiB)
    : limitMiB_(limitMiB), checkIntervalMs_(kQuietCheckIntervalMs) {
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &WebProcessMemoryGuard::Check),
                                            checkIntervalMs_);
}

WebProcessMemoryGuard::~WebProcessMemoryGuard() { timer_.disconnect(); }

std::optional<ProcessEnd> WebProcessMemoryGuard::TakeEndedForMemory() {
    // A kill is reported as the end of one view's process soon after; an older one was of a
    // process no view was told about.
    const std::int64_t now = g_get_monotonic_time();
    std::erase_if(ended_,
                  [now](const auto& kill) { return now - kill.first > kRecentMicroseconds; });
    if (ended_.empty()) return std::nullopt;
    const ProcessEnd cause = ended_.front().second;
    ended_.erase(ended_.begin());
    return cause;
}

bool WebProcessMemoryGuard::Check() {
    const unsigned long long before = residentTogether_;
    Look();
    const unsigned long long moved =
        residentTogether_ > before ? residentTogether_ - before : before - residentTogether_;
    const unsigned intervalMs = moved > kMovedBytes ? kBusyCheckIntervalMs : kQuietCheckIntervalMs;
    if (intervalMs == checkIntervalMs_) return true;
    checkIntervalMs_ = intervalMs;
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &WebProcessMemoryGuard::Check),
                                            checkIntervalMs_);
    return false;
}

void WebProcessMemoryGuard::Look() {
    const std::int64_t now = g_get_monotonic_time();
    if (lookSoon_ || now - lastLookAt_ > kLookAgainMicroseconds) {
        lookSoon_ = false;
        lastLookAt_ = now;
        processes_ = FindEngineProcesses();
        EndIdleProxies();
        // What a network process holds when first seen is the engine's own, not a page's.
        ForgetProcessesGone(networkBaseline_, processes_.network);
        ForgetProcessesGone(residentAtLastCheck_, processes_.web);
        for (const pid_t pid : processes_.network) {
            networkBaseline_.try_emplace(pid, MemoryOf(pid).own);
        }
    }
    // Seven eighths: the rest is room for what a page can add before the next check.
    const unsigned long long limit = static_cast<unsigned long long>(limitMiB_) * 1024 * 1024;
    const unsigned long long threshold = limit / 8 * 7;
    // Each web process alone, and what pages hold in the engine's processes together.
    unsigned long long together = 0;
    residentTogether_ = 0;
    webProcessOwnEach_.clear();
    pid_t largest = 0;
    unsigned long long largestBytes = 0;
    for (const pid_t pid : processes_.web) {
        const ProcessMemory memory = MemoryOf(pid);
        // A page that grew by more than that room since the last check can grow as much again
        // before the next one: a fast machine fills memory faster than any fixed room allows.
        const auto [last, first] = residentAtLastCheck_.try_emplace(pid, memory.resident);
        const unsigned long long grown =
            first ? 0 : memory.resident - std::min(memory.resident, last->second);
        last->second = memory.resident;
        residentTogether_ += memory.resident;
        if (memory.resident > threshold || memory.resident + grown > limit) {
            EndWebProcess(pid, now, ProcessEnd::EndedForMemory);
            continue;
        }
        together += memory.own;
        webProcessOwnEach_.push_back(memory.own);
        if (memory.own > largestBytes) largest = pid, largestBytes = memory.own;
    }
    pid_t network = 0;
    for (const pid_t pid : processes_.network) {
        const unsigned long long own = MemoryOf(pid).own;
        residentTogether_ += own;
        const unsigned long long pages = own - std::min(own, networkBaseline_[pid]);
        together += pages;
        if (pages > largestBytes) network = pid, largestBytes = pages;
    }
    // What can be started again later is let go of earlier, at three quarters: a view's process
    // takes a while to end once let go of, and the others grow meanwhile.
    const unsigned long long crowdedAt = threshold / 7 * 6;
    if (together <= crowdedAt) {
        // Room again: well below the bound, so that starting pages ahead does not crowd it at
        // once again.
        if (crowded_ && together < threshold / 7 * 5) {
            crowded_ = false;
            if (onRoomAgain) onRoomAgain();
        }
        return;
    }
    crowded_ = true;
    if (network == 0 && onOverBudget && onOverBudget()) {
        lookSoon_ = true;
        return;
    }
    if (together <= threshold) return;
    if (network == 0) {
        EndWebProcess(largest, now, ProcessEnd::EndedForEngineBound);
        return;
    }
    // The network process holds the most for pages (blobs, for one), and whose it is cannot be
    // told: it is ended, and with it every page in a web process, so that their memory goes too
    // and their sites are failed fetches. The engine starts a new one for the next page.
    if (StillNamed(network, kNetworkProcessName)) ::kill(network, SIGKILL);
    for (const pid_t pid : processes_.web) EndWebProcess(pid, now, ProcessEnd::EndedForEngineBound);
    lookSoon_ = true;
}

unsigned long long WebProcessMemoryGuard::WebProcessesOwn() const {
    return std::accumulate(webProcessOwnEach_.begin(), webProcessOwnEach_.end(), 0ULL);
}

unsigned long long WebProcessMemoryGuard::WebProcessesOwnBelow(unsigned long long bytes) const {
    unsigned long long together = 0;
    for (const unsigned long long own : webProcessOwnEach_)
        if (own < bytes) together += own;
    return together;
}

void WebProcessMemoryGuard::EndWebProcess(pid_t pid, std::int64_t now, ProcessEnd cause) {
    if (StillNamed(pid, kWebProcessName) && ::kill(pid, SIGKILL) == 0) {
        ended_.emplace_back(now, cause);
        lookSoon_ = true;
    }
}

}  // namespace kestrova
