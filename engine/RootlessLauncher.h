#pragma once
// Run as root, WebKit's sandbox launcher (bubblewrap) keeps every capability of root for the web
// processes it starts, and WebKit offers no way to change its arguments. In a mount namespace
// of the program's own, the launcher's path then leads to a small script that starts the real
// launcher with all capabilities dropped; nothing changes for other users or other programs.
// Where that cannot be set up, the launcher stays as it is.

#include <filesystem>

namespace kestrova {

class [[nodiscard]] RootlessLauncher {
public:
    // Before any thread runs (a mount namespace is a whole process's).
    RootlessLauncher();
    RootlessLauncher(const RootlessLauncher&) = delete;
    RootlessLauncher& operator=(const RootlessLauncher&) = delete;
    ~RootlessLauncher();

    bool Active() const { return !folder_.empty(); }
    // Unmounts and removes what it made; for a program ended before its destructors run too.
    void Remove() const noexcept;

private:
    std::filesystem::path folder_;  // the script and the real launcher's second path
    bool realMounted_ = false;
    bool scriptMounted_ = false;
};

}  // namespace kestrova
