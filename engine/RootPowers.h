#pragma once
// Run as root, WebKit's sandbox launcher (bubblewrap) keeps every capability of root for the web
// processes it starts, gives them no user namespace of their own, and so leaves them root's
// user: they could read root's files (shadow passwords, ssh host keys, the display's cookie)
// and write the kernel's settings; and WebKit starts its network process as root outright.
// WebKit offers no way to change how it starts them, so the program's own definitions of the C
// library's process-starting functions do, when, and only when, root starts them:
//  - the launcher is asked to drop every capability ("--cap-drop ALL");
//  - what it runs, but for the engine's D-Bus proxy (which must reach the session's bus, and
//    reads no page), is handed, once the sandbox is set up (as root, so that the launcher can
//    still reach what it binds in), to a user of its own that owns nothing: util-linux's
//    setpriv, bound into the sandbox, takes on that user and group with no supplementary
//    groups, the launcher keeping for it only the powers to do so, which the change of user
//    then clears;
//  - the network process is started through setpriv as that user as well, without new
//    privileges.
// Nothing is written, mounted or run through a shell for it, nothing is looked up on a search
// path, and whatever else is started goes on as it came. The check before every run
// (LauncherCheck) confirms from inside that neither root's user nor any power is left.

#include <string>

namespace kestrova {

// The program that hands a process to another user (util-linux's, a part of every Debian).
inline constexpr const char* kUserSwitch = "/usr/bin/setpriv";

// Looks up the C library's own functions and, run as root, the user for the engine's
// processes; call before any thread runs (the starts that follow a fork must not look anything
// up).
void KeepRootPowersFromTheSandbox();

// Run as root, why the engine's processes keep root's user (no user for them, no setpriv, or a
// web process already started so: its sandbox's options could not be read), or empty.
std::string WhyEngineProcessesKeepRootsUser();

}  // namespace kestrova
