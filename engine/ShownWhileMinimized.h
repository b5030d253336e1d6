#pragma once
// Keeps a window's pages shown to themselves while the window is minimized or on another
// workspace. The engine reads the window's state itself and hides every page of a minimized
// window (document.hidden, no animation frames, slowed timers), and no setting turns that off;
// pages are read for the user whatever the window's state, so on X11 the window manager's news
// that the window went out of sight is not passed on. Elsewhere nothing changes: Wayland tells
// no application that it is minimized.

#include <gdk/gdk.h>

#include "platform/GObjectPtr.h"

namespace kestrova {

class ShownWhileMinimized {
public:
    // The window's toplevel GdkWindow, realized; outlived by nothing of ours.
    explicit ShownWhileMinimized(GdkWindow* window);
    ShownWhileMinimized(const ShownWhileMinimized&) = delete;
    ShownWhileMinimized& operator=(const ShownWhileMinimized&) = delete;
    ~ShownWhileMinimized();

private:
    GObjectPtr<GdkWindow> window_;
    bool filtering_ = false;
};

}  // namespace kestrova
