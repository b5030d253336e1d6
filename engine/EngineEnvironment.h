#pragma once

#include <filesystem>

namespace kestrova {

// What the engine and the toolkit read from the environment, set for this program's own
// processes while it lives (nothing a page sees changes), and what the engine leaves in the
// runtime folder, removed when it goes. Make one first thing in main, before GTK or WebKit
// starts and before any thread runs. A value the user set stays.
class [[nodiscard]] EngineEnvironment {
public:
    EngineEnvironment();
    EngineEnvironment(const EngineEnvironment&) = delete;
    EngineEnvironment& operator=(const EngineEnvironment&) = delete;
    ~EngineEnvironment();

    // What the engine left in the runtime folder goes: for a program ended before it could
    // run its destructors.
    void RemoveWhatTheEngineLeft() const noexcept;

private:
    void RemoveRuntimeFiles() const noexcept;
};

// The runtime folder the program keeps for the user when the session gives none:
// kestrova-<uid> in the temporary folder, or in /tmp when that one is not the user's alone.
// It stays when the program ends: a D-Bus session bus that the toolkit starts for the display
// outlives the program and keeps its accessibility bus's socket there, where every later
// program on the display (and the engine's D-Bus proxy) finds it. Empty when none can be had.
std::filesystem::path KeptRuntimeFolder();

// Removes the sandbox folders that programs which have ended left in the runtime folder (a
// program that crashed, or was killed, runs no destructor).
void RemoveSandboxFoldersOfEndedPrograms(const std::filesystem::path& runtimeFolder) noexcept;

}  // namespace kestrova
