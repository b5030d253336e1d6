#pragma once

#include <filesystem>

#include "engine/RootlessLauncher.h"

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

    std::filesystem::path privateRuntimeFolder_;  // ours alone, when the user has none
    RootlessLauncher launcher_;                   // set up before anything else
};

}  // namespace kestrova
