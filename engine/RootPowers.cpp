#include "engine/RootPowers.h"

#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "engine/Confinement.h"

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

constexpr int kMostArguments = 4096;

bool DropsRootPowers(const char* path) {
    return path != nullptr && ::geteuid() == 0 &&
           std::strcmp(path, kestrova::kSandboxLauncher) == 0;
}

// The launcher's arguments with every capability dropped first, in `out` (no allocation: this
// also runs in a fork's child); false when there are too many to hold.
bool WithCapabilitiesDropped(char* const argv[], char* out[kMostArguments]) {
    static char capDrop[] = "--cap-drop";
    static char all[] = "ALL";
    int count = 0;
    while (argv[count] != nullptr) ++count;
    if (count < 1 || count + 3 > kMostArguments) return false;
    out[0] = argv[0];
    out[1] = capDrop;
    out[2] = all;
    for (int i = 1; i <= count; ++i) out[i + 2] = argv[i];  // with the closing null
    return true;
}

}  // namespace

extern "C" {

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    char* dropped[kMostArguments];
    if (DropsRootPowers(path) && WithCapabilitiesDropped(argv, dropped))
        return Library().posixSpawn(pid, path, actions, attributes, dropped, envp);
    return Library().posixSpawn(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    char* dropped[kMostArguments];
    if (DropsRootPowers(file) && WithCapabilitiesDropped(argv, dropped))
        return Library().posixSpawnp(pid, file, actions, attributes, dropped, envp);
    return Library().posixSpawnp(pid, file, actions, attributes, argv, envp);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    char* dropped[kMostArguments];
    if (DropsRootPowers(path) && WithCapabilitiesDropped(argv, dropped))
        return Library().execve(path, dropped, envp);
    return Library().execve(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    char* dropped[kMostArguments];
    if (DropsRootPowers(path) && WithCapabilitiesDropped(argv, dropped))
        return Library().execv(path, dropped);
    return Library().execv(path, argv);
}

int execvp(const char* file, char* const argv[]) {
    char* dropped[kMostArguments];
    if (DropsRootPowers(file) && WithCapabilitiesDropped(argv, dropped))
        return Library().execvp(file, dropped);
    return Library().execvp(file, argv);
}

}  // extern "C"

namespace kestrova {

void KeepRootPowersFromTheSandbox() { Library(); }

}  // namespace kestrova
