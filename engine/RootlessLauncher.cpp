/*
 * Puts a script in front of the sandbox launcher by bind mounts, tries it once, and takes
 * everything down again if the try fails. The folder path and the two mount flags record how far
 * the constructor got, and Remove undoes just that much. An empty folder path stands for nothing
 * set up.
 */
#include "engine/RootlessLauncher.h"

#include <glib.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

#include "engine/Confinement.h"

namespace kestrova {
namespace {

bool LauncherAnswers() {
    const char* argv[] = {kSandboxLauncher, "--version", nullptr};
    gint status = 0;
    return g_spawn_sync(
               nullptr, const_cast<gchar**>(argv), nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

RootlessLauncher::RootlessLauncher() {
    if (::geteuid() != 0 || SandboxSwitchedOffByUser() || ::access(kSandboxLauncher, X_OK) != 0)
        return;
    gchar* made = g_dir_make_tmp("kestrova-launcher-XXXXXX", nullptr);
    if (made == nullptr) return;
    folder_ = made;
    g_free(made);
    const std::filesystem::path real = folder_ / "bwrap";
    const std::filesystem::path script = folder_ / "launcher";
    {
        // A file can only be bind-mounted onto a path that exists, hence the empty file.
        std::ofstream(real.c_str()).flush();
        std::ofstream out(script.c_str());
        // Called with "--version", this runs the second path with "--cap-drop ALL --version"; exec
        // keeps the process id, so the starter waits on the launcher itself.
        out << "#!/bin/sh\nexec '" << real.string() << "' --cap-drop ALL \"$@\"\n";
    }
    std::error_code ignored;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all, ignored);
    // Mounts made from here on are the program's alone.
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        // The binary gets its second path first, because the next mount hides it behind the
        // script.
        realMounted_ = ::mount(kSandboxLauncher, real.c_str(), nullptr, MS_BIND, nullptr) == 0;
        scriptMounted_ = realMounted_ &&
                         ::mount(script.c_str(), kSandboxLauncher, nullptr, MS_BIND, nullptr) == 0;
    }
    // A temporary folder where nothing may run, for one, leaves the launcher as it was.
    if (!scriptMounted_ || !LauncherAnswers()) {
        // Remove reads the folder and the flags, so they are cleared only after it.
        Remove();
        folder_.clear();
        realMounted_ = scriptMounted_ = false;
    }
}

RootlessLauncher::~RootlessLauncher() { Remove(); }

void RootlessLauncher::Remove() const noexcept {
    if (folder_.empty()) return;
    if (scriptMounted_) ::umount2(kSandboxLauncher, MNT_DETACH);
    // While still mounted on, the file could not be deleted below.
    if (realMounted_) ::umount2((folder_ / "bwrap").c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kestrova
