#include "platform/BeforeFatalError.h"

#include <glib.h>

#include <mutex>
#include <utility>

namespace kestrova {
namespace {

// GLib keeps one log writer for the life of the process; it holds the action of the one
// BeforeFatalError alive, if any.
struct FatalErrorAction {
    std::mutex mutex;
    std::function<void()> action;
};

GLogWriterOutput WriteLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer data) noexcept {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0) {
        auto& state = *static_cast<FatalErrorAction*>(data);
        std::function<void()> action;
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            action = std::exchange(state.action, nullptr);
        }
        if (action) {
            try {
                action();
            } catch (...) {
                // The program ends either way; the message below still says why.
            }
        }
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

FatalErrorAction& InstalledWriter() {
    static FatalErrorAction* const state = [] {
        auto* made = new FatalErrorAction;  // lives as long as GLib's writer
        g_log_set_writer_func(WriteLogMessage, made, nullptr);
        return made;
    }();
    return *state;
}

}  // namespace

BeforeFatalError::BeforeFatalError(std::function<void()> action) {
    FatalErrorAction& state = InstalledWriter();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.action = std::move(action);
}

BeforeFatalError::~BeforeFatalError() {
    FatalErrorAction& state = InstalledWriter();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.action = nullptr;
}

}  // namespace kestrova
