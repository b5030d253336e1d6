#pragma once

#include <filesystem>
#include <string>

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

    std::filesystem::path ownRuntimeFolder_;  // made for this program alone, removed with it
};

// Why the engine's sandbox cannot keep its files in `folder` (WebKit ends the whole program
// when a file there cannot be written): it is missing, not a folder, read-only, or nearly full.
// Empty when it can.
std::string WhyRuntimeFolderCannotServe(const std::filesystem::path& folder);

// The runtime folder the program keeps for the user when the session gives none it can use:
// kestrova-<uid> in the temporary folder, or in /tmp when that one is not the user's alone or
// cannot serve. It stays when the program ends, for the next program on the display. Where that
// name is taken by another user, a folder of a new name is made for this program alone
// (`ownRuntimeFolder`), to be removed when it ends. Empty when none can be had.
struct RuntimeFolder {
    std::filesystem::path path;
    bool ownRuntimeFolder = false;
};
RuntimeFolder KeptRuntimeFolder();

// Removes the sandbox folders that programs which have ended left in the runtime folder (a
// program that crashed, or was killed, runs no destructor).
void RemoveSandboxFoldersOfEndedPrograms(const std::filesystem::path& runtimeFolder) noexcept;

}  // namespace kestrova
