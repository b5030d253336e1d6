#include "engine/BusCheck.h"

#include <glibmm/main.h>
#include <sys/stat.h>

#include "engine/EngineEnvironment.h"
#include "engine/core/BusAddress.h"
#include "platform/ErrorReport.h"
#include "platform/GObjectPtr.h"

namespace kestrova {
namespace {

// As long as the launcher's try may take: a bus that answers later is as good as none.
constexpr int kBusPatienceMs = 2000;

}  // namespace

struct BusCheck::Trial {
    Answer answer;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    sigc::connection immediate;
    bool given = false;

    void Give(const std::string& whyNot) {
        if (given) return;
        given = true;
        GuardCallback([&] { answer(whyNot); });
    }
};

std::string BusCheck::WhyProxyCannotStart(const std::string& address) {
    const std::optional<std::string> folder = SocketFolderOf(address);
    struct stat info {};
    if (!folder || ::stat(folder->c_str(), &info) == 0) return {};
    // Inside the runtime folder (the user's, or the one kept for the user), the folder is made
    // again, as the bus made it: the proxy starts, and pages go without a bus that is gone.
    if (IsInsideFolder(*folder, g_get_user_runtime_dir()) &&
        g_mkdir_with_parents(folder->c_str(), 0700) == 0) {
        return {};
    }
    return "Web pages cannot be loaded on this display: the engine's helper for the D-Bus bus at " +
           address + " cannot start, as the folder " + *folder +
           " is gone (a bus left behind by a program that has ended). Start a new session, or "
           "end that bus, and try again";
}

BusCheck::BusCheck(Answer answer) : trial_(std::make_shared<Trial>()) {
    using TrialRef = std::shared_ptr<Trial>;
    trial_->answer = std::move(answer);
    const std::weak_ptr<Trial> weak = trial_;
    const auto giveSoon = [&](std::string whyNot) {
        trial_->immediate = Glib::signal_idle().connect(
            [weak, whyNot] {
                if (const TrialRef trial = weak.lock()) trial->Give(whyNot);
                return false;
            },
            Glib::PRIORITY_DEFAULT);
    };
    // WebKit writes a file for each process it starts into the runtime folder, and ends the
    // whole program when it cannot: as where that folder filled up since the program started.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (std::string why = runtime != nullptr ? WhyRuntimeFolderCannotServe(runtime)
                                             : "no folder could be had for them";
        !why.empty()) {
        giveSoon(
            "Web pages cannot be loaded: the engine's sandbox keeps its files in the "
            "runtime folder, and " +
            why + ". Make room there and try again");
        return;
    }
    if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (std::string whyNot = WhyProxyCannotStart(session); !whyNot.empty()) {
            giveSoon(whyNot);
            return;
        }
    }
    if (const char* accessibility = g_getenv("AT_SPI_BUS_ADDRESS");
        accessibility != nullptr && *accessibility != '\0') {
        giveSoon(WhyProxyCannotStart(accessibility));
        return;
    }
    // The accessibility bus's address, asked of the session bus as WebKit asks it. Each reply
    // holds the trial until it comes: it comes even when cancelled.
    g_bus_get(
        G_BUS_TYPE_SESSION, trial_->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<TrialRef> held(static_cast<TrialRef*>(data));
            GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
            if (!bus) {
                (*held)->Give({});  // no session bus: the engine finds none either
                return;
            }
            g_dbus_connection_call(
                bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusPatienceMs,
                (*held)->cancellable.get(),
                [](GObject* source, GAsyncResult* reply, gpointer data) {
                    const std::unique_ptr<TrialRef> held(static_cast<TrialRef*>(data));
                    GVariant* value =
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, nullptr);
                    if (value == nullptr) {
                        (*held)->Give({});  // no accessibility bus: no proxy for it
                        return;
                    }
                    const gchar* address = nullptr;
                    g_variant_get(value, "(&s)", &address);
                    const std::string whyNot = WhyProxyCannotStart(address);
                    g_variant_unref(value);
                    (*held)->Give(whyNot);
                },
                std::make_unique<TrialRef>(*held).release());
        },
        std::make_unique<TrialRef>(trial_).release());
}

BusCheck::~BusCheck() {
    trial_->given = true;  // no answer once dropped
    trial_->immediate.disconnect();
    g_cancellable_cancel(trial_->cancellable.get());
}

}  // namespace kestrova
