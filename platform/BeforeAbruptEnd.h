#pragma once
// Something to do before the program ends without its window closing:
// - a fatal GLib error (a g_error, as WebKit raises when it cannot start a web process in its
//   sandbox, or a warning made fatal), before its message is written and the program aborts;
// - the display lost (the X server or the Wayland compositor gone, as when the session ends),
//   before the toolkit ends the program;
// - a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT: a fault in the engine's code on
//   the main thread, an abort), before the signal takes the course it had;
// - an end the program takes itself, through RunNow (the handler of SIGTERM and SIGHUP).
// The action runs once, on the thread where the end arose. It must not wait on the main loop
// or use the display; after a crash it runs inside the signal's handler, and the program is
// ended if it has not finished within 30 s. Of several alive, the latest counts.

#include <functional>

namespace kestrova {

class [[nodiscard]] BeforeAbruptEnd {
public:
    explicit BeforeAbruptEnd(std::function<void()> action);
    BeforeAbruptEnd(const BeforeAbruptEnd&) = delete;
    BeforeAbruptEnd& operator=(const BeforeAbruptEnd&) = delete;
    // From then on, nothing of ours runs at an abrupt end.
    ~BeforeAbruptEnd();

    // Runs the action now, unless it has run.
    static void RunNow() noexcept;
};

}  // namespace kestrova
