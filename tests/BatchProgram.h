#pragma once
// The built programs run as a user runs them, from a test whose main loop serves their pages
// meanwhile: standard output and error collected, the environment as given.

#include <gio/gio.h>

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/GObjectPtr.h"

struct ProgramEnd {
    bool exited = false;  // else ended by `signal`
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Variables to set, or (with no value) to unset, over the test's own environment.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes = {});
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();  // a program still running is killed

    void Signal(int signal);
    pid_t Pid() const;
    bool Ended() const { return ended_; }
    // Turns the main loop until the program has ended (killed after `timeoutMs`).
    ProgramEnd Wait(int timeoutMs = 300000);

private:
    static void OnEnded(GObject* source, GAsyncResult* result, gpointer self);

    kestrova::GObjectPtr<GSubprocess> process_;
    bool ended_ = false;
    ProgramEnd end_;
};

ProgramEnd RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes = {},
                      int timeoutMs = 300000);
