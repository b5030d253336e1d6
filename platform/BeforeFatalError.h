#pragma once
// Something to do before GLib ends the program for a fatal error: a g_error, as WebKit raises
// when it cannot start a web process in its sandbox, or a warning made fatal. The action runs
// once, on the thread that raised the error, before the message is written and the program
// aborts; it must not wait on the main loop.

#include <functional>

namespace kestrova {

class [[nodiscard]] BeforeFatalError {
public:
    explicit BeforeFatalError(std::function<void()> action);
    BeforeFatalError(const BeforeFatalError&) = delete;
    BeforeFatalError& operator=(const BeforeFatalError&) = delete;
    // From then on, nothing of ours runs on a fatal error.
    ~BeforeFatalError();
};

}  // namespace kestrova
