#include "BatchProgram.h"

#include <glib.h>
#include <signal.h>

#include <cstdlib>
#include <stdexcept>

#include "support/FormFixture.h"

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const EnvironmentChanges& changes) {
    const kestrova::GObjectPtr<GSubprocessLauncher> launcher(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    for (const auto& [name, value] : changes) {
        if (value) {
            g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value->c_str(), TRUE);
        } else {
            g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
        }
    }
    std::vector<const gchar*> arguments;
    for (const std::string& argument : argv) arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);
    GError* error = nullptr;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), arguments.data(), &error));
    if (!process_) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + argv.front() + ": " + message);
    }
    // Read as it writes, so that a full pipe never holds it up.
    g_subprocess_communicate_async(process_.get(), nullptr, nullptr, &RunningProgram::OnEnded,
                                   this);
}

RunningProgram::~RunningProgram() {
    if (ended_) return;
    g_subprocess_force_exit(process_.get());
    Wait(10000);
}

void RunningProgram::OnEnded(GObject* source, GAsyncResult* result, gpointer self) {
    auto& program = *static_cast<RunningProgram*>(self);
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    if (g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, nullptr)) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
        program.end_.out.assign(bytes != nullptr ? bytes : "", size);
        bytes = static_cast<const char*>(g_bytes_get_data(err, &size));
        program.end_.err.assign(bytes != nullptr ? bytes : "", size);
        g_bytes_unref(out);
        g_bytes_unref(err);
    }
    // The pipes close when the program ends; its status follows.
    g_subprocess_wait(G_SUBPROCESS(source), nullptr, nullptr);
    program.end_.exited = g_subprocess_get_if_exited(G_SUBPROCESS(source));
    program.end_.status =
        program.end_.exited ? g_subprocess_get_exit_status(G_SUBPROCESS(source)) : -1;
    program.end_.signal = g_subprocess_get_if_signaled(G_SUBPROCESS(source))
                              ? g_subprocess_get_term_sig(G_SUBPROCESS(source))
                              : 0;
    program.ended_ = true;
}

void RunningProgram::Signal(int signal) {
    if (!ended_) g_subprocess_send_signal(process_.get(), signal);
}

pid_t RunningProgram::Pid() const {
    const gchar* identifier = g_subprocess_get_identifier(process_.get());
    return identifier != nullptr ? static_cast<pid_t>(std::atoi(identifier)) : -1;
}

ProgramEnd RunningProgram::Wait(int timeoutMs) {
    if (!RunUntil([this] { return ended_; }, timeoutMs)) {
        g_subprocess_force_exit(process_.get());
        RunUntil([this] { return ended_; }, 60000);
        end_.err += "\n(killed: it ran past the test's patience)";
    }
    return end_;
}

ProgramEnd RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes,
                      int timeoutMs) {
    RunningProgram program(argv, changes);
    return program.Wait(timeoutMs);
}
