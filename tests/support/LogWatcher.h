#pragma once
// Records the warnings and critical messages that GLib, GTK and ATK log while it lives.

#include <glib.h>

#include <string>
#include <vector>

class LogWatcher {
public:
    LogWatcher();
    LogWatcher(const LogWatcher&) = delete;
    LogWatcher& operator=(const LogWatcher&) = delete;
    ~LogWatcher();

    const std::vector<std::string>& Messages() const { return messages_; }

private:
    static void Record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self);

    std::vector<std::pair<const char*, guint>> handlers_;
    std::vector<std::string> messages_;
};
