/*
 * Filters the X events of one window before GDK handles them, and drops those that would make GDK
 * record it as unmapped or minimized. The constructor installs the filter on X11 windows only, and
 * the destructor removes it under the same condition. Unmap events are judged by GDK's own state,
 * property changes by asking the X server.
 */
#include "engine/ShownWhileMinimized.h"

// After GDK's own headers: X11's macros would break others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrova {
namespace {

// Whether the window manager says the window is out of sight (minimized).
bool SaysHidden(GdkWindow* window) {
    GdkDisplay* display = gdk_window_get_display(window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Atom state = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
    const Atom hidden = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_HIDDEN");
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The window may already be gone on the server; without the trap that X error would end the
    // program.
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window), state, 0, 1024, False,
                                          XA_ATOM, &type, &format, &count, &remaining, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    bool found = false;
    // A window without the property gives Success with type None, so it counts as not hidden.
    if (status == Success && type == XA_ATOM && format == 32 && data != nullptr) {
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, which is also the
        // size of Atom.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == hidden;
    }
    if (data != nullptr) XFree(data);
    return found;
}

GdkFilterReturn PassOnAllButHiding(GdkXEvent* native, GdkEvent*, gpointer data) noexcept {
    auto* window = static_cast<GdkWindow*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    const Window own = GDK_WINDOW_XID(window);
    switch (event->type) {
        case UnmapNotify:
            // Unmapped by the window manager (minimized, another workspace), not by us: a
            // window we hide ourselves is withdrawn first.
            if (event->xunmap.window == own &&
                (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
                return GDK_FILTER_REMOVE;
            }
            break;
        case PropertyNotify:
            // The event names the property but not its value, so the value is read afresh. Once
            // the hidden atom is gone from it, the change passes on to GDK.
            if (event->xproperty.window == own &&
                event->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(
                                             gdk_window_get_display(window), "_NET_WM_STATE") &&
                SaysHidden(window)) {
                return GDK_FILTER_REMOVE;
            }
            break;
        default:
            break;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

ShownWhileMinimized::ShownWhileMinimized(GdkWindow* window)
    : window_(GDK_WINDOW(g_object_ref(window))), filtering_(GDK_IS_X11_WINDOW(window)) {
    if (filtering_) gdk_window_add_filter(window_.get(), PassOnAllButHiding, window_.get());
}

ShownWhileMinimized::~ShownWhileMinimized() {
    // GDK finds a filter by function and data together, so both must match the constructor's.
    if (filtering_) gdk_window_remove_filter(window_.get(), PassOnAllButHiding, window_.get());
}

}  // namespace kestrova
