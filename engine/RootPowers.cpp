#include "engine/RootPowers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/Confinement.h"
#include "engine/core/DisplayCookie.h"
#include "engine/core/SandboxOptions.h"
#include "engine/core/UnprivilegedId.h"

// The C library's functions, as GLib calls them to start a process: by posix_spawn, or after a
// fork by exec. Definitions in the program take the place of the library's for every library
// of the process.
extern "C" {
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int execve(const char* path, char* const argv[], char* const envp[]);
int execv(const char* path, char* const argv[]);
int execvp(const char* file, char* const argv[]);
}

namespace {

using PosixSpawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]);
using Execve = int (*)(const char*, char* const[], char* const[]);
using Execv = int (*)(const char*, char* const[]);

// The library's own functions. Looked up before any thread runs, and again on first use by a
// program that never asked (a fork's child never looks anything up: the lookup comes first).
struct LibraryFunctions {
    PosixSpawn posixSpawn = nullptr;
    PosixSpawn posixSpawnp = nullptr;
    Execve execve = nullptr;
    Execv execv = nullptr;
    Execv execvp = nullptr;
};

LibraryFunctions& Library() {
    static LibraryFunctions functions = [] {
        LibraryFunctions found;
        found.posixSpawn = reinterpret_cast<PosixSpawn>(dlsym(RTLD_NEXT, "posix_spawn"));
        found.posixSpawnp = reinterpret_cast<PosixSpawn>(dlsym(RTLD_NEXT, "posix_spawnp"));
        found.execve = reinterpret_cast<Execve>(dlsym(RTLD_NEXT, "execve"));
        found.execv = reinterpret_cast<Execv>(dlsym(RTLD_NEXT, "execv"));
        found.execvp = reinterpret_cast<Execv>(dlsym(RTLD_NEXT, "execvp"));
        return found;
    }();
    return functions;
}

// The user root hands the engine's processes to, found before any thread runs.
struct HandedUser {
    bool known = false;
    char id[16] = {};  // as setpriv takes it, for the user and the group alike
    std::string whyNot;
};

HandedUser& Handed() {
    static HandedUser user;
    return user;
}

// Set once a launcher started as root ran what it runs as root after all (its options could not
// be read): the check before the next run refuses it.
std::atomic<bool> rootsUserKept{false};

constexpr const char* kDBusProxy = "/xdg-dbus-proxy";
constexpr const char* kNetworkProcess = "/WebKitNetworkProcess";
constexpr std::size_t kMostFileBytes = 64 * 1024;

using kestrova::FixedArguments;

bool EndsWith(const char* text, const char* end) {
    const std::size_t size = std::strlen(text);
    const std::size_t endSize = std::strlen(end);
    return size >= endSize && std::strcmp(text + size - endSize, end) == 0;
}

bool Exists(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0;
}

// Up to `size` bytes of the file open as `fd` from its start, without moving its offset (the
// launcher reads it after us); how many, or -1.
ssize_t ReadFromStart(int fd, char* bytes, std::size_t size) {
    std::size_t read = 0;
    while (read < size) {
        const ssize_t got = ::pread(fd, bytes + read, size - read, static_cast<off_t>(read));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        read += static_cast<std::size_t>(got);
    }
    return read < size ? static_cast<ssize_t>(read) : -1;  // a full buffer: maybe cut short
}

// What a start becomes as root: the program to run instead (null: it goes on as it came), its
// arguments, and a file of the display's cookie that it inherits, to close once it has started.
struct RootStart {
    const char* program = nullptr;
    FixedArguments arguments;
    int cookie = -1;

    RootStart() = default;
    RootStart(const RootStart&) = delete;
    RootStart& operator=(const RootStart&) = delete;
    ~RootStart() {
        if (cookie >= 0) ::close(cookie);
    }
};

void AddUserSwitch(FixedArguments& out) {
    const char* id = Handed().id;
    for (const char* argument : {kestrova::kUserSwitch, "--reuid", id, "--regid", id,
                                 "--clear-groups", "--inh-caps", "-all"})
        out.Add(argument);
}

// The display's cookie in a file the launched process inherits (the user's authority file may
// hold others, and only root may read it); -1 when there is none to give.
int DisplayCookie(const char* authorityFile) {
    const std::string_view number = kestrova::DisplayNumber(::getenv("DISPLAY") ?: "");
    const int file = ::open(authorityFile, O_RDONLY | O_CLOEXEC);
    if (number.empty() || file < 0) {
        if (file >= 0) ::close(file);
        return -1;
    }
    char bytes[kMostFileBytes];
    const ssize_t size = ReadFromStart(file, bytes, sizeof bytes);
    ::close(file);
    const std::size_t kept =
        size > 0 ? kestrova::CookiesOfDisplay({bytes, static_cast<std::size_t>(size)}, number,
                                              bytes, sizeof bytes)
                 : 0;
    if (kept == 0) return -1;
    // Inherited by the launcher, which copies it into the sandbox.
    const int cookie = ::memfd_create("display-cookie", 0);
    if (cookie < 0) return -1;
    if (::write(cookie, bytes, kept) != static_cast<ssize_t>(kept) ||
        ::lseek(cookie, 0, SEEK_SET) != 0) {
        ::close(cookie);
        return -1;
    }
    return cookie;
}

// The launcher's options as root when what it runs is handed to the user: the engine's own
// (from its arguments file too) with every folder above a path open to enter, then the user
// switch bound in and, where the display has a cookie, that cookie alone over the authority file
// the engine binds. False when the engine's options cannot be read.
bool AddHandedLauncherOptions(char* const argv[], int end, RootStart& start) {
    FixedArguments& out = start.arguments;
    char* options[FixedArguments::kMostArguments];
    int count = 0;
    char fromFile[kMostFileBytes];
    for (int i = 1; i < end; ++i) {
        if (std::strcmp(argv[i], "--args") != 0) {
            if (count == FixedArguments::kMostArguments) return false;
            options[count++] = argv[i];
            continue;
        }
        // WebKit's options come in a file it hands the launcher, as the same descriptor.
        if (i + 1 == end) return false;
        const ssize_t size = ReadFromStart(std::atoi(argv[++i]), fromFile, sizeof fromFile - 1);
        if (size < 0) return false;
        fromFile[size] = '\0';
        for (char* text = fromFile; text < fromFile + size; text += std::strlen(text) + 1) {
            if (count == FixedArguments::kMostArguments) return false;
            options[count++] = text;
        }
    }
    if (!kestrova::AddWithFoldersOpen(options, count, Exists, out)) return false;
    for (const char* argument : {"--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"})
        out.Add(argument);
    char* const userSwitch = const_cast<char*>(kestrova::kUserSwitch);
    char* ours[8] = {const_cast<char*>("--ro-bind"), userSwitch, userSwitch};
    int ourCount = 3;
    char cookieFd[16];
    if (const char* authority = ::getenv("XAUTHORITY");
        authority != nullptr && (start.cookie = DisplayCookie(authority)) >= 0) {
        std::snprintf(cookieFd, sizeof cookieFd, "%d", start.cookie);
        for (const char* argument :
             {"--perms", "0444", "--ro-bind-data", static_cast<const char*>(cookieFd), authority})
            ours[ourCount++] = const_cast<char*>(argument);
    }
    return kestrova::AddWithFoldersOpen(ours, ourCount, Exists, out);
}

// The launcher's arguments as root: every capability dropped, and unless it runs the D-Bus
// proxy, what it runs ("--" and the program) handed to the user once the sandbox is set up.
void AddLauncherArguments(char* const argv[], RootStart& start) {
    int end = 1;
    while (argv[end] != nullptr && std::strcmp(argv[end], "--") != 0) ++end;
    const bool handed = Handed().known && argv[end] != nullptr && argv[end + 1] != nullptr &&
                        !EndsWith(argv[end + 1], kDBusProxy);
    FixedArguments& out = start.arguments;
    for (const char* argument : {static_cast<const char*>(argv[0]), "--cap-drop", "ALL"})
        out.Add(argument);
    if (handed && AddHandedLauncherOptions(argv, end, start)) {
        out.Add("--");
        AddUserSwitch(out);
        out.Add("--");
        for (int i = end + 1; argv[i] != nullptr; ++i) out.Add(argv[i]);
        return;
    }
    // Not handed: root's user stays, without its powers.
    if (handed) rootsUserKept = true;
    if (start.cookie >= 0) ::close(start.cookie);
    start.cookie = -1;
    out.Clear();
    for (const char* argument : {static_cast<const char*>(argv[0]), "--cap-drop", "ALL"})
        out.Add(argument);
    for (int i = 1; argv[i] != nullptr; ++i) out.Add(argv[i]);
}

// What a start as root becomes.
void StartAsRoot(const char* path, char* const argv[], RootStart& start) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr || ::geteuid() != 0) return;
    if (std::strcmp(path, kestrova::kSandboxLauncher) == 0) {
        AddLauncherArguments(argv, start);
        start.program = path;
    } else if (Handed().known && EndsWith(path, kNetworkProcess)) {
        AddUserSwitch(start.arguments);
        for (const char* argument : {"--nnp", "--", path}) start.arguments.Add(argument);
        for (int i = 1; argv[i] != nullptr; ++i) start.arguments.Add(argv[i]);
        start.program = kestrova::kUserSwitch;
    }
    if (start.arguments.Done() == nullptr) start.program = nullptr;  // too many to hold
}

std::string ReadSmallFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" {

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    RootStart start;
    StartAsRoot(path, argv, start);
    if (start.program != nullptr)
        return Library().posixSpawn(pid, start.program, actions, attributes, start.arguments.Done(),
                                    envp);
    return Library().posixSpawn(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    RootStart start;
    StartAsRoot(file, argv, start);
    if (start.program != nullptr)
        return Library().posixSpawnp(pid, start.program, actions, attributes,
                                     start.arguments.Done(), envp);
    return Library().posixSpawnp(pid, file, actions, attributes, argv, envp);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    RootStart start;
    StartAsRoot(path, argv, start);
    if (start.program != nullptr)
        return Library().execve(start.program, start.arguments.Done(), envp);
    return Library().execve(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    RootStart start;
    StartAsRoot(path, argv, start);
    if (start.program != nullptr) return Library().execv(start.program, start.arguments.Done());
    return Library().execv(path, argv);
}

int execvp(const char* file, char* const argv[]) {
    RootStart start;
    StartAsRoot(file, argv, start);
    if (start.program != nullptr) return Library().execvp(start.program, start.arguments.Done());
    return Library().execvp(file, argv);
}

}  // extern "C"

namespace kestrova {

void KeepRootPowersFromTheSandbox() {
    Library();
    HandedUser& user = Handed();
    static bool looked = false;
    if (looked || ::geteuid() != 0) return;
    looked = true;
    if (::access(kUserSwitch, X_OK) != 0) {
        user.whyNot = std::string(kUserSwitch) + " (util-linux) is missing";
        return;
    }
    const std::optional<unsigned> id = UnprivilegedId(
        ReadSmallFile("/proc/self/uid_map"), ReadSmallFile("/proc/self/gid_map"),
        [](unsigned id) { return ::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr; });
    if (!id) {
        user.whyNot = "no user id is left for them that no account has";
        return;
    }
    std::snprintf(user.id, sizeof user.id, "%u", *id);
    user.known = true;
}

std::string WhyEngineProcessesKeepRootsUser() {
    if (!Handed().whyNot.empty()) return Handed().whyNot;
    if (rootsUserKept) return "the engine's options for its sandbox could not be read";
    return {};
}

}  // namespace kestrova
