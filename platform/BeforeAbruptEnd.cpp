#include "platform/BeforeAbruptEnd.h"

#include <gdk/gdkx.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrova {
namespace {

// GLib's log writer, the display's error handler and the signal handlers are installed once,
// for the life of the process; they run the action of the one BeforeAbruptEnd alive, if any.
struct EndAction {
    const BeforeAbruptEnd* owner = nullptr;
    std::function<void()> action;
    std::atomic<bool> taken{true};
};

EndAction& TheEndAction() {
    static EndAction state;
    return state;
}

void RunOnce() noexcept {
    EndAction& state = TheEndAction();
    if (state.taken.exchange(true) || !state.action) return;
    try {
        state.action();
    } catch (...) {
        // The program ends either way.
    }
}

std::string_view FieldText(const GLogField& field) {
    const auto* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text) : std::string_view(text, field.length);
}

// What GTK says just before it ends the program (with _exit) because the Wayland compositor
// is gone, as at the end of the session; on X11 the display's error handler below hears of it.
bool TellsOfLostCompositor(const GLogField* fields, gsize count) {
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = FieldText(fields[i]);
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = FieldText(fields[i]);
    }
    return domain == "Gdk" && (message.starts_with("Error reading events from display") ||
                               message.starts_with("Lost connection to Wayland compositor") ||
                               message.find(" dispatching to Wayland display") != message.npos);
}

GLogWriterOutput WriteLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer) noexcept {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0 ||
        ((level & G_LOG_LEVEL_MESSAGE) != 0 && TellsOfLostCompositor(fields, count))) {
        RunOnce();
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// GDK's own handler prints why and ends the program.
XIOErrorHandler toolkitDisplayLost = nullptr;

int OnDisplayLost(Display* display) {
    RunOnce();
    return toolkitDisplayLost != nullptr ? toolkitDisplayLost(display) : 0;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr unsigned kCrashSeconds = 30;
struct sigaction crashActionsBefore[NSIG];
// The main thread's handlers run on a stack of their own, so that a stack overflow can run
// them too.
constexpr size_t kCrashStackBytes = 1 << 20;

void OnCrash(int signal, siginfo_t* info, void*) {
    // An action held up by what the crash left (a lock its thread held) does not keep a crashed
    // program alive.
    struct sigaction terminate {};
    terminate.sa_handler = SIG_DFL;
    ::sigaction(SIGALRM, &terminate, nullptr);
    ::alarm(kCrashSeconds);
    RunOnce();
    ::alarm(0);
    // Then the signal takes the course it had before: the handler that was there, or the end.
    struct sigaction before = crashActionsBefore[signal];
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) {
        before.sa_handler = SIG_DFL;
    }
    ::sigaction(signal, &before, nullptr);
    // A fault comes again as its instruction runs again; a signal that was sent is sent again.
    const bool faultComesAgain = info->si_code > 0 && signal != SIGTRAP && signal != SIGABRT;
    if (!faultComesAgain) ::raise(signal);
}

void InstallOnce() {
    [[maybe_unused]] static const bool installed = [] {
        g_log_set_writer_func(WriteLogMessage, nullptr, nullptr);
        GdkDisplay* display = gdk_display_get_default();
        if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
            toolkitDisplayLost = XSetIOErrorHandler(OnDisplayLost);
        }
        static const std::unique_ptr<char[]> crashStack(new char[kCrashStackBytes]);
        stack_t alternate{};
        alternate.ss_sp = crashStack.get();
        alternate.ss_size = kCrashStackBytes;
        ::sigaltstack(&alternate, nullptr);
        struct sigaction onCrash {};
        onCrash.sa_sigaction = OnCrash;
        onCrash.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&onCrash.sa_mask);
        for (const int signal : kCrashSignals) sigaddset(&onCrash.sa_mask, signal);
        for (const int signal : kCrashSignals) {
            ::sigaction(signal, &onCrash, &crashActionsBefore[signal]);
        }
        return true;
    }();
}

}  // namespace

BeforeAbruptEnd::BeforeAbruptEnd(std::function<void()> action) {
    InstallOnce();
    EndAction& state = TheEndAction();
    state.taken = true;
    state.owner = this;
    state.action = std::move(action);
    state.taken = false;
}

BeforeAbruptEnd::~BeforeAbruptEnd() {
    EndAction& state = TheEndAction();
    if (state.owner != this) return;  // a later one took over
    state.taken = true;
    state.owner = nullptr;
    state.action = nullptr;
}

void BeforeAbruptEnd::RunNow() noexcept { RunOnce(); }

}  // namespace kestrova
