#pragma once
// Run as root, WebKit's sandbox launcher (bubblewrap) keeps every capability of root for the web
// processes it starts, and WebKit offers no way to change its arguments. Every start of the
// launcher from this program (by WebKit, or by the check before a run) then asks it to drop
// them all: the program's own definitions of the C library's process-starting functions add
// "--cap-drop ALL" when, and only when, the sandbox's launcher is started as root. Nothing is
// written, mounted or run through a shell for it, and whatever else is started goes on as it
// came. The check before every run (LauncherCheck) confirms from inside that no power is left.

namespace kestrova {

// Looks up the C library's own functions; call before any thread runs (the starts that follow
// a fork must not look anything up).
void KeepRootPowersFromTheSandbox();

}  // namespace kestrova
