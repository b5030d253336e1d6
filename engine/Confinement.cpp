#include "engine/Confinement.h"

#include <glib.h>
#include <glibmm/main.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace kestrova {
namespace {

constexpr unsigned kCheckIntervalMs = 50;
constexpr std::int64_t kLookAgainMicroseconds = 1'000'000;
constexpr std::int64_t kRecentMicroseconds = 5'000'000;
// WebKit names its web processes so; /proc shows the first 15 characters.
constexpr const char* kWebProcessName = "WebKitWebProces";

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line;
}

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

unsigned long long ResidentBytes(pid_t pid) {
    std::istringstream statm(ReadSmallFile("/proc/" + std::to_string(pid) + "/statm"));
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

bool SandboxSwitchedOffByUser() {
    const char* value = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    return value != nullptr && std::string(value) == "1";
}

std::string WhyWebContentCannotBeConfined(const std::string& launcher) {
    if (SandboxSwitchedOffByUser()) return {};
    const char* argv[] = {
        launcher.c_str(), "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
        "true",           nullptr};
    gchar* errorOutput = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                     nullptr, nullptr, nullptr, &errorOutput, &status, &error);
    const std::unique_ptr<gchar, decltype(&g_free)> output(errorOutput, &g_free);
    std::string reason;
    if (!ran) {
        reason = error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        reason = output && *output ? output.get() : launcher + " failed";
    }
    if (reason.empty()) return {};
    return "Web pages cannot be confined on this machine, so none is loaded: " + FirstLine(reason);
}

std::vector<pid_t> OurWebProcesses() {
    std::vector<pid_t> found;
    std::vector<pid_t> pending = ChildrenOf(::getpid());
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const std::string name = FirstLine(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm"));
        if (name == kWebProcessName) {
            found.push_back(pid);
        } else if (name == "bwrap") {
            const std::vector<pid_t> below = ChildrenOf(pid);
            pending.insert(pending.end(), below.begin(), below.end());
        }
    }
    return found;
}

unsigned DefaultWebProcessMemoryLimitMiB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    const unsigned long long halfMiB = pages > 0 && pageSize > 0
                                           ? static_cast<unsigned long long>(pages) *
                                                 static_cast<unsigned long long>(pageSize) / 2 /
                                                 (1024 * 1024)
                                           : 2048;
    return static_cast<unsigned>(std::clamp<unsigned long long>(halfMiB, 256, 2048));
}

WebProcessMemoryGuard::WebProcessMemoryGuard(unsigned limitMiB) : limitMiB_(limitMiB) {
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &WebProcessMemoryGuard::Check),
                                            kCheckIntervalMs);
}

WebProcessMemoryGuard::~WebProcessMemoryGuard() { timer_.disconnect(); }

bool WebProcessMemoryGuard::TakeEndedForMemory() {
    // A kill is reported as the end of one view's process soon after; an older one was of a
    // process no view was told about.
    const std::int64_t now = g_get_monotonic_time();
    std::erase_if(endedAt_, [now](std::int64_t at) { return now - at > kRecentMicroseconds; });
    if (endedAt_.empty()) return false;
    endedAt_.erase(endedAt_.begin());
    return true;
}

bool WebProcessMemoryGuard::Check() {
    const std::int64_t now = g_get_monotonic_time();
    if (lookSoon_ || now - lastLookAt_ > kLookAgainMicroseconds) {
        lookSoon_ = false;
        lastLookAt_ = now;
        webProcesses_ = OurWebProcesses();
    }
    // Seven eighths: the rest is room for what a page can add before the next check.
    const unsigned long long threshold =
        static_cast<unsigned long long>(limitMiB_) * 1024 * 1024 / 8 * 7;
    for (const pid_t pid : webProcesses_) {
        if (ResidentBytes(pid) <= threshold) continue;
        // Still ours: a number can be taken by another process once its own has ended.
        const std::string name = FirstLine(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm"));
        if (name == kWebProcessName && ::kill(pid, SIGKILL) == 0) {
            endedAt_.push_back(now);
            lookSoon_ = true;
        }
    }
    return true;
}

}  // namespace kestrova
