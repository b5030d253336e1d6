/*
 * Runs a virtual X server as a child process, reads its display number from a pipe and points the
 * environment at it. The constructor makes a private folder and the cookie file first, because the
 * server is started with that file's path, then forks and reads the number. DISPLAY and XAUTHORITY
 * change only once a number has come, so a failed start leaves them as they were. End undoes
 * whatever exists so far, going by server_ and folder_; the constructor calls it before throwing,
 * since no destructor runs for an object whose constructor fails.
 */
#include "batch/OwnDisplay.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "batch/core/ExitStatus.h"
#include "lists/core/LineFile.h"
#include "platform/core/MessageText.h"

extern char** environ;

namespace kestrova::batch {
namespace {

// How long the server may take to say it is ready (a busy node starts it slowly).
constexpr int kReadyWithinMs = 30000;
constexpr int kReadyFd = 3;

// An X authority entry that holds for any display of any host: the server takes it as its one
// cookie, and the program's connection finds it whatever number the server picked.
std::string AuthorityEntry(std::string_view cookie) {
    // A field is its length in two bytes, high byte first, then the bytes themselves: a cookie of
    // 16 bytes starts with 0x00 0x10.
    const auto field = [](std::string& out, std::string_view bytes) {
        out += static_cast<char>(bytes.size() >> 8);
        out += static_cast<char>(bytes.size() & 0xFF);
        out += bytes;
    };
    std::string entry = "\xFF\xFF";  // FamilyWild
    field(entry, "");                // any address
    field(entry, "");                // any display number
    field(entry, "MIT-MAGIC-COOKIE-1");
    field(entry, cookie);
    return entry;
}

std::string NewCookie() {
    std::array<char, 16> bytes{};
    size_t filled = 0;
    // getrandom can be interrupted or give fewer bytes than asked for, so each turn asks only for
    // the rest.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw EnvironmentFailure("no random bytes for the display's cookie");
        filled += static_cast<size_t>(got);
    }
    // The length is passed along because a random byte may be zero, which would cut a plain C
    // string short.
    return {bytes.data(), bytes.size()};
}

std::string ServerMessages(const std::string& folder) {
    // The log only adds detail to a failure that is already being reported, so one that cannot be
    // read must not replace that failure.
    try {
        return FirstLineOf(ReadWholeFile(folder + "/server.log"));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

OwnDisplay::OwnDisplay() {
    if (::access(kVirtualDisplayServer, X_OK) != 0) {
        throw EnvironmentFailure(
            "no display is set (DISPLAY), and no virtual one can be started: " +
            std::string(kVirtualDisplayServer) + " is missing (Debian's package xvfb)");
    }
    std::string pattern = std::string(g_get_tmp_dir()) + "/kestrova-batch-display-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw EnvironmentFailure("cannot make a folder for the virtual display in " +
                                 std::string(g_get_tmp_dir()) + ": " + SystemErrorText(errno));
    }
    // Set only once the folder exists, so that End never removes one this object did not make.
    // mkdtemp has written the real name over the X's in pattern.
    folder_ = pattern;
    const std::string authority = folder_ + "/authority";
    try {
        ReplaceFile(authority, AuthorityEntry(NewCookie()));
    } catch (const std::exception& error) {
        End();
        throw EnvironmentFailure(std::string("cannot keep the display's cookie: ") + error.what());
    }

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        // Kept before End, whose own system calls can change errno.
        const int error = errno;
        End();
        throw EnvironmentFailure("cannot start the virtual display: " + SystemErrorText(error));
    }
    const std::string log = folder_ + "/server.log";
    const std::string readyFd = std::to_string(kReadyFd);
    const char* const argv[] = {
        kVirtualDisplayServer, "-displayfd", readyFd.c_str(), "-auth",   authority.c_str(),
        "-nolisten",           "tcp",        "-noreset",      "-screen", "0",
        "1280x1024x24",        nullptr};
    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
        // Out of the terminal's process group (Ctrl+C is the program's to handle, and it still
        // needs its display then), and ended with the program however it ends.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after prctl; one that ended between fork
        // and prctl shows here as a changed parent pid.
        if (::getppid() != parent) ::_exit(1);
        const int quiet = ::open("/dev/null", O_RDWR);
        const int messages = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(messages >= 0 ? messages : quiet, STDERR_FILENO);
        // Both pipe ends close on exec. dup2 makes a copy that stays open, but does nothing when
        // the two numbers are equal, so in that case the flag is cleared by hand.
        if (ready[1] == kReadyFd) {
            ::fcntl(kReadyFd, F_SETFD, 0);
        } else {
            ::dup2(ready[1], kReadyFd);
        }
        ::execve(kVirtualDisplayServer, const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (server_ < 0) {
        const int error = errno;
        ::close(ready[0]);
        End();
        throw EnvironmentFailure("cannot start the virtual display: " + SystemErrorText(error));
    }

    // The server writes its display's number once it takes connections.
    std::string number;
    const gint64 deadline = g_get_monotonic_time() + gint64{kReadyWithinMs} * 1000;
    for (;;) {
        const int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
        pollfd wait{ready[0], POLLIN, 0};
        if (left <= 0 || (::poll(&wait, 1, left) < 0 && errno != EINTR)) break;
        char c = 0;
        // The digits come one byte at a time: "99" and a newline make the name ":99". As the
        // program's own write end is closed, a server that exits early gives end of file here, and
        // number stays empty if nothing was written.
        const ssize_t got = ::read(ready[0], &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        // Read before End, which removes the log with the folder.
        const std::string messages = ServerMessages(folder_);
        End();
        throw EnvironmentFailure("the virtual display did not start" +
                                 (messages.empty() ? std::string() : ": " + messages));
    }
    name_ = ":" + number;
    g_setenv("DISPLAY", name_.c_str(), TRUE);
    g_setenv("XAUTHORITY", authority.c_str(), TRUE);
}

OwnDisplay::~OwnDisplay() { End(); }

void OwnDisplay::End() noexcept {
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        // Reaps the server, so that it has stopped writing its log before the folder goes. The
        // resets of server_ and folder_ make a second End do nothing.
        while (::waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
        }
        server_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

}  // namespace kestrova::batch
