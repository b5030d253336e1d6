#pragma once
// Input as a user gives it: mouse clicks, keys and the window's focus, delivered as events
// through GTK's own handling (the widget under the point gets them, focus moves as it would).
// Nothing goes through the shared virtual display, so tests running side by side do not meet.

#include <gtkmm/notebook.h>
#include <gtkmm/treeview.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace user {

// A click with the left button at a point of the widget (its own coordinates).
void Click(Gtk::Widget& widget, int x, int y);
// A click in the middle of the widget.
void Click(Gtk::Widget& widget);
// A click on a cell of a tree view.
void ClickCell(Gtk::TreeView& view, int row, int column);
// A click on a notebook's tab.
void ClickTab(Gtk::Notebook& notebook, int page);
// A key pressed and released in the window that holds the focus.
void PressKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0));
// The window gains or loses the desktop's focus (another window is clicked, Alt+Tab).
void SetWindowFocus(Gtk::Window& window, bool focused);
// Lets the main loop handle what the input caused.
void Settle();

}  // namespace user
