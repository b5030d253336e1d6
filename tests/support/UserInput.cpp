#include "support/UserInput.h"

#include <glibmm/main.h>
#include <gtkmm/main.h>

#include "support/FormFixture.h"

namespace user {
namespace {

using EventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

// Event times a second apart: two clicks are never taken for a double click.
guint32 NextTime() {
    static guint32 time = 1000;
    return time += 1000;
}

EventPtr NewEvent(GdkEventType type) { return EventPtr(gdk_event_new(type), &gdk_event_free); }

GdkSeat* Seat(GdkWindow* window) {
    return gdk_display_get_default_seat(gdk_window_get_display(window));
}

// The innermost shown window at a point of `window` (its coordinates); the point is made
// relative to what it returns.
GdkWindow* WindowAt(GdkWindow* window, int& x, int& y) {
    for (GList* child = gdk_window_peek_children(window); child != nullptr; child = child->next) {
        auto* candidate = static_cast<GdkWindow*>(child->data);
        if (!gdk_window_is_visible(candidate)) continue;
        int left = 0, top = 0;
        gdk_window_get_position(candidate, &left, &top);
        if (x < left || y < top || x >= left + gdk_window_get_width(candidate) ||
            y >= top + gdk_window_get_height(candidate)) {
            continue;
        }
        x -= left;
        y -= top;
        return WindowAt(candidate, x, y);
    }
    return window;
}

void Button(GdkEventType type, GdkWindow* target, int x, int y, guint state) {
    EventPtr event = NewEvent(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.time = NextTime();
    event->button.x = x;
    event->button.y = y;
    int originX = 0, originY = 0;
    gdk_window_get_origin(target, &originX, &originY);
    event->button.x_root = originX + x;
    event->button.y_root = originY + y;
    event->button.button = 1;
    event->button.state = state;
    gdk_event_set_device(event.get(), gdk_seat_get_pointer(Seat(target)));
    gtk_main_do_event(event.get());
}

}  // namespace

void Click(Gtk::Widget& widget, int x, int y) {
    // GTK counts a press within the double-click time of the last one (in real time) as a
    // double click: separate clicks come further apart, as a user's do.
    static gint64 lastClick = 0;
    const gint64 waitUs = 500'000 - (g_get_monotonic_time() - lastClick);
    if (waitUs > 0) RunFor(static_cast<int>(waitUs / 1000) + 1);
    lastClick = g_get_monotonic_time();

    Gtk::Widget* toplevel = widget.get_toplevel();
    int windowX = 0, windowY = 0;
    ASSERT_TRUE(widget.translate_coordinates(*toplevel, x, y, windowX, windowY));
    GdkWindow* target = WindowAt(toplevel->get_window()->gobj(), windowX, windowY);
    Button(GDK_BUTTON_PRESS, target, windowX, windowY, 0);
    Button(GDK_BUTTON_RELEASE, target, windowX, windowY, GDK_BUTTON1_MASK);
    Settle();
}

void Click(Gtk::Widget& widget) {
    Click(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
}

void ClickCell(Gtk::TreeView& view, int row, int column) {
    GdkRectangle cell{};
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    // A row added just now has no place until the view has laid it out.
    RunUntil(
        [&] {
            gtk_tree_view_get_cell_area(view.gobj(), path,
                                        gtk_tree_view_get_column(view.gobj(), column), &cell);
            return cell.height > 0;
        },
        2000);
    gtk_tree_path_free(path);
    RunFor(100);  // a user clicks a row once it is drawn
    int x = 0, y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(view.gobj(), cell.x + cell.width / 2,
                                                      cell.y + cell.height / 2, &x, &y);
    Click(view, x, y);
}

void ClickTab(Gtk::Notebook& notebook, int page) {
    Gtk::Widget* label = notebook.get_tab_label(*notebook.get_nth_page(page));
    ASSERT_NE(label, nullptr);
    Click(*label);
}

void PressKey(Gtk::Window& window, guint keyval, GdkModifierType state) {
    SetWindowFocus(window, true);  // a user types into the window they are looking at
    GdkWindow* target = window.get_window()->gobj();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)),
                                      keyval, &keys, &count);
    const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    g_free(keys);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        EventPtr event = NewEvent(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.time = NextTime();
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.hardware_keycode = code;
        gdk_event_set_device(event.get(), gdk_seat_get_keyboard(Seat(target)));
        gtk_main_do_event(event.get());
    }
    Settle();
}

void SetWindowFocus(Gtk::Window& window, bool focused) {
    if (window.has_toplevel_focus() == focused) return;
    EventPtr event = NewEvent(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = focused;
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(Seat(window.get_window()->gobj())));
    gtk_main_do_event(event.get());
    Settle();
}

void Settle() {
    auto context = Glib::MainContext::get_default();
    for (int i = 0; i < 50 && context->pending(); ++i) context->iteration(false);
}

}  // namespace user
