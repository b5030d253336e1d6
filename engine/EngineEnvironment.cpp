#include "engine/EngineEnvironment.h"

#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "engine/RootPowers.h"
#include "engine/core/OwnFolder.h"

namespace kestrova {
namespace {

// What the engine's sandbox writes into the runtime folder for each process it starts (a small
// file or two) needs room, with a good margin for a long run's.
constexpr unsigned long long kLeastRuntimeRoom = 1ULL << 20;
constexpr unsigned long long kLeastRuntimeFiles = 256;

// WebKit names each web process's sandbox folder webkit-<pid of its program>-<number>.
constexpr const char* kSandboxFolderPrefix = "webkit-";

std::filesystem::path SandboxFolders(const std::filesystem::path& runtimeFolder) {
    return runtimeFolder / ".flatpak";
}

// The program a sandbox folder belongs to, or 0 when it is no such folder.
pid_t ProgramOfSandboxFolder(const std::string& name) {
    if (name.rfind(kSandboxFolderPrefix, 0) != 0) return 0;
    const char* digits = name.c_str() + std::string(kSandboxFolderPrefix).size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Without a session, the toolkit and the engine would ask D-Bus to start a session bus for the
// display (dbus-launch): it would write under the home folder, outlive the program, and keep
// its accessibility bus in a runtime folder that another program on the display may have
// removed, which ends every later program at its first page. A session has its bus's socket
// where the runtime folder says; a socket there that nothing listens on tells both D-Bus
// libraries that this session has a bus that cannot be reached, so none is started, and the
// engine gives its web processes no D-Bus proxy either.
void MarkNoSessionBus(const std::filesystem::path& runtimeFolder) {
    const std::filesystem::path bus = runtimeFolder / "bus";
    struct stat info {};
    if (::lstat(bus.c_str(), &info) == 0) return;  // there already
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bus.native().size() >= sizeof address.sun_path) return;
    std::copy(bus.native().begin(), bus.native().end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Bound and closed at once: the socket stays, and nothing ever answers on it.
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

}  // namespace

std::string WhyRuntimeFolderCannotServe(const std::filesystem::path& folder) {
    struct stat info {};
    struct statvfs room {};
    if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &room) != 0)
        return folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    if ((room.f_flag & ST_RDONLY) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return folder.string() + " is read-only";
    const unsigned long long free = static_cast<unsigned long long>(room.f_bavail) *
                                    static_cast<unsigned long long>(room.f_frsize);
    if (free < kLeastRuntimeRoom || (room.f_files != 0 && room.f_favail < kLeastRuntimeFiles))
        return folder.string() + " is full";
    return {};
}

RuntimeFolder KeptRuntimeFolder() {
    const std::string name = "kestrova-" + std::to_string(::geteuid());
    const char* parents[] = {g_get_tmp_dir(), "/tmp"};
    for (const char* parent : parents) {
        const OwnFolder folder = MakeOwnFolder(parent, name);
        if (!folder.path.empty() && WhyRuntimeFolderCannotServe(folder.path).empty())
            return {folder.path, false};
    }
    // The name taken by another user: a new one, that no one can have taken before.
    for (const char* parent : parents) {
        if (!WhyOthersCanChange(parent, ::geteuid()).empty() ||
            !WhyRuntimeFolderCannotServe(parent).empty())
            continue;
        std::string path = std::string(parent) + "/" + name + "-XXXXXX";
        if (g_mkdtemp_full(path.data(), 0700) != nullptr) return {path, true};
    }
    return {};
}

void RemoveSandboxFoldersOfEndedPrograms(const std::filesystem::path& runtimeFolder) noexcept {
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(SandboxFolders(runtimeFolder), ignored)) {
        const pid_t program = ProgramOfSandboxFolder(entry.path().filename().string());
        if (program != 0 && ::kill(program, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

EngineEnvironment::EngineEnvironment() {
    // Settings are read from memory, never from or into the user's dconf database (which
    // would appear in the cache folder).
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    // Without a runtime folder the engine would put its sandbox's files in the user's cache
    // folder and leave them there; the one kept for the user takes them instead, and nothing
    // that outlives the program is left pointing into a folder that is gone. So it does for a
    // runtime folder that cannot take them (full, read-only, missing), where WebKit would end
    // the program at its first page.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || !WhyRuntimeFolderCannotServe(runtime).empty()) {
        const RuntimeFolder kept = KeptRuntimeFolder();
        if (kept.ownRuntimeFolder) ownRuntimeFolder_ = kept.path;
        if (!kept.path.empty()) {
            g_setenv("XDG_RUNTIME_DIR", kept.path.c_str(), TRUE);
            RemoveSandboxFoldersOfEndedPrograms(kept.path);
            if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) MarkNoSessionBus(kept.path);
        }
    }
    // No web process joins the accessibility bus: its page is never seen, so its tree is
    // offered to no assistive tool (the views are kept out of the window's tree as well), and
    // a page whose script never yields cannot hold up a screen reader that walks the desktop.
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);
    KeepRootPowersFromTheSandbox();
    // Without acceleration the engine gains nothing from sharing its frames as DMA buffers,
    // and the UI process then loads no GL driver for them: measured 4-6 MB less, same speed.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // The window draws without OpenGL as well (about 1.4 MB).
    g_setenv("GDK_GL", "disable", FALSE);
    // A page with media starts the media framework in the web process. Nothing is ever heard,
    // so no sound server is asked (it would write its cookie and runtime folders): every audio
    // sink ranks below being picked, and the media framework plays into nothing.
    g_setenv("GST_PLUGIN_FEATURE_RANK",
             "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,osssink:NONE,oss4sink:NONE,"
             "pipewiresink:NONE,openalsink:NONE",
             FALSE);
    // Nor is the framework's plugin registry written to the user's cache folder: it is built in
    // memory for each web process that plays media. No folder can be made under /proc, not even
    // by root, so the write fails harmlessly.
    g_setenv("GST_REGISTRY", "/proc/self/kestrova-no-registry/registry.bin", FALSE);
}

EngineEnvironment::~EngineEnvironment() { RemoveRuntimeFiles(); }

void EngineEnvironment::RemoveWhatTheEngineLeft() const noexcept { RemoveRuntimeFiles(); }

void EngineEnvironment::RemoveRuntimeFiles() const noexcept {
    std::error_code ignored;
    if (!ownRuntimeFolder_.empty()) {
        std::filesystem::remove_all(ownRuntimeFolder_, ignored);
        return;
    }
    // Only the sandbox's folders of this process go: the runtime folder is shared.
    const std::filesystem::path runtime = g_get_user_runtime_dir();
    for (const auto& entry :
         std::filesystem::directory_iterator(SandboxFolders(runtime), ignored)) {
        if (ProgramOfSandboxFolder(entry.path().filename().string()) == ::getpid())
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace kestrova
