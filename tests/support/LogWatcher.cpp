/*
 * Routes warnings and criticals from the listed log domains to one shared callback, which stores
 * each as "domain: text" on the object that installed it, until destruction takes the handlers out
 * again.
 */
#include "support/LogWatcher.h"

namespace {

constexpr const char* kDomains[] = {"Gtk", "Gdk",   "GLib",   "GLib-GObject", "GLib-GIO",
                                    "Atk", "Pango", "glibmm", "gtkmm"};

}  // namespace

LogWatcher::LogWatcher() {
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
    for (const char* domain : kDomains) {
        // Removal needs the id together with its domain, so both are kept.
        handlers_.emplace_back(domain, g_log_set_handler(domain, levels, &Record, this));
    }
}

LogWatcher::~LogWatcher() {
    for (const auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
}

void LogWatcher::Record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<LogWatcher*>(self)->messages_.push_back(std::string(domain ? domain : "") + ": " +
                                                        message);
}
