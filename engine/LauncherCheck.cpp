#include "engine/LauncherCheck.h"

#include <gio/gio.h>
#include <glibmm/main.h>

#include <sstream>

#include "engine/RootPowers.h"
#include "platform/ErrorReport.h"
#include "platform/GObjectPtr.h"
#include "platform/core/MessageText.h"

namespace kestrova {
namespace {

constexpr const char* kNoCapabilities = "0000000000000000";

std::string TakeText(GBytes* bytes) {
    std::string text;
    if (bytes == nullptr) return text;
    gsize size = 0;
    if (const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size)))
        text.assign(data, size);
    g_bytes_unref(bytes);
    return text;
}

// A field of a /proc/<pid>/status text, or "unknown".
std::string StatusField(const std::string& status, const std::string& name) {
    const std::string field = "\n" + name + ":";
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return "unknown";
    std::size_t begin = status.find_first_not_of(" \t", at + field.size());
    const std::size_t end = status.find('\n', begin);
    return begin == std::string::npos ? "unknown" : status.substr(begin, end - begin);
}

// Why the launched process could reach root's files, from its status, or empty: it kept root's
// user (real, effective, saved or file-system), or some capability.
std::string WhyPowerful(const std::string& status) {
    const std::string why = WhyEngineProcessesKeepRootsUser();
    std::istringstream users(StatusField(status, "Uid"));
    for (std::string user; users >> user;) {
        if (user == "0") return "its processes would run as root" + (why.empty() ? "" : ": " + why);
    }
    if (!why.empty()) return "its processes would run as root: " + why;
    if (const std::string powers = StatusField(status, "CapEff"); powers != kNoCapabilities)
        return "its processes would keep root's powers (capabilities " + powers + ")";
    return {};
}

}  // namespace

// What the launcher's answer needs, shared by the check and the pending reply: the reply may
// come after the check is gone.
struct LauncherCheck::Trial {
    std::string launcher;
    Answer answer;
    GObjectPtr<GSubprocess> process;
    sigc::connection patience;
    sigc::connection startFailure;
    bool timedOut = false;
    bool dropped = false;

    void Give(const std::string& reason) {
        if (dropped) return;
        dropped = true;  // once only
        const std::string whyNot =
            reason.empty() ? std::string()
                           : "Web pages cannot be confined on this machine, so none is loaded: " +
                                 FirstLineOf(reason);
        GuardCallback([&] { answer(whyNot); });
    }
};

LauncherCheck::LauncherCheck(const std::string& launcher, Answer answer)
    : trial_(std::make_shared<Trial>()) {
    using TrialRef = std::shared_ptr<Trial>;
    trial_->launcher = launcher;
    trial_->answer = std::move(answer);
    // What a process it starts holds of root's powers is read from inside. The namespaces are
    // the engine's own for a web process: as root it unshares no user namespace, and its user
    // is then handed to another (engine/RootPowers.h); any other user always has one of its own.
    const gchar* argv[] = {launcher.c_str(),
                           "--unshare-pid",
                           "--unshare-net",
                           "--unshare-uts",
                           "--die-with-parent",
                           "--ro-bind",
                           "/",
                           "/",
                           "--",
                           "/bin/cat",
                           "/proc/self/status",
                           nullptr};
    GError* error = nullptr;
    trial_->process.reset(
        g_subprocess_newv(argv,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error));
    const std::weak_ptr<Trial> weak = trial_;
    if (!trial_->process) {
        std::string reason = error->message;
        g_error_free(error);
        // At the engine's own priority: an idle callback can wait long behind a busy engine.
        trial_->startFailure = Glib::signal_idle().connect(
            [weak, reason] {
                if (const TrialRef trial = weak.lock()) trial->Give(reason);
                return false;
            },
            Glib::PRIORITY_DEFAULT);
        return;
    }
    // The reply holds the trial until it comes: it comes even for a launcher ended unanswered.
    auto reply = std::make_unique<TrialRef>(trial_);
    g_subprocess_communicate_async(
        trial_->process.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<TrialRef> held(static_cast<TrialRef*>(data));
            Trial& trial = **held;
            GBytes* outputBytes = nullptr;
            GBytes* errorBytes = nullptr;
            g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &outputBytes, &errorBytes,
                                            nullptr);
            const std::string output = TakeText(outputBytes);
            const std::string errorOutput = TakeText(errorBytes);
            trial.patience.disconnect();
            if (trial.timedOut) {
                trial.Give(trial.launcher + " did not answer within " +
                           std::to_string(kLauncherPatienceMs / 1000) + " s");
            } else if (!g_subprocess_get_successful(G_SUBPROCESS(source))) {
                trial.Give(!errorOutput.empty() ? errorOutput : trial.launcher + " failed");
            } else {
                trial.Give(WhyPowerful(output));
            }
        },
        reply.release());
    trial_->patience = Glib::signal_timeout().connect(
        [weak] {
            if (const TrialRef trial = weak.lock()) {
                trial->timedOut = true;
                g_subprocess_force_exit(trial->process.get());
            }
            return false;
        },
        kLauncherPatienceMs);
}

LauncherCheck::~LauncherCheck() {
    trial_->dropped = true;
    trial_->patience.disconnect();
    trial_->startFailure.disconnect();
    // A launcher that hangs would otherwise outlive the check; its reply still comes, unheard.
    if (trial_->process) g_subprocess_force_exit(trial_->process.get());
}

}  // namespace kestrova
