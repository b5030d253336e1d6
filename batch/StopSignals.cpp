/*
 * Brings SIGTERM, SIGINT and SIGHUP into the GLib main loop as one call of a stop callback. The
 * handler sets a flag and writes a byte to a pipe; a watch on the other end empties the pipe and
 * calls Fire. The flag and the pipe belong to the whole process, which is why Stopping can be
 * static.
 */
#include "batch/StopSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace kestrova::batch {
namespace {

volatile std::sig_atomic_t stopping = 0;
int wakeFd[2] = {-1, -1};

void OnSignal(int) {
    stopping = 1;
    // write can change errno, and the handler may interrupt code about to read it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    if (::pipe2(wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) return;
    source_ = g_unix_fd_add(
        wakeFd[0], G_IO_IN,
        [](gint fd, GIOCondition, gpointer self) -> gboolean {
            char bytes[16];
            // The pipe does not block, so read fails once it is empty; bytes left behind would
            // wake the watch again.
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            static_cast<StopSignals*>(self)->Fire();
            return G_SOURCE_CONTINUE;
        },
        this);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
    if (source_ != 0) g_source_remove(source_);
    if (idle_ != 0) g_source_remove(idle_);
}

void StopSignals::OnStop(std::function<void()> onStop) {
    onStop_ = std::move(onStop);
    // A signal that came before there was anything to stop is acted on from the main loop.
    if (onStop_ && Stopping() && idle_ == 0) {
        idle_ = g_idle_add(
            [](gpointer self) -> gboolean {
                auto& signals = *static_cast<StopSignals*>(self);
                // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the
                // destructor from removing it again.
                signals.idle_ = 0;
                signals.Fire();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void StopSignals::Fire() {
    // Without a callback fired_ stays false, so that a later OnStop can still act on the signal.
    if (!onStop_ || fired_) return;
    fired_ = true;
    onStop_();
}

bool StopSignals::Stopping() { return stopping != 0; }

}  // namespace kestrova::batch
