/*
 * Puts the cursor of a focused tree view on its first row without selecting that row. PlaceCursor
 * raises a flag around the cursor move, and MaySelect, which GTK asks before it changes a
 * selection, refuses while the flag is up.
 */
#include "platform/FocusWithoutSelection.h"

#include "platform/ErrorReport.h"

namespace kestrova {

FocusWithoutSelection::FocusWithoutSelection(Gtk::TreeView& view) : view_(view) {
    // GTK keeps this bare pointer, so the object must live as long as the view can select.
    gtk_tree_selection_set_select_function(gtk_tree_view_get_selection(view_.gobj()),
                                           &FocusWithoutSelection::MaySelect, this, nullptr);
    // Before GTK's own handler, which selects the cursor row when there is no cursor yet.
    view_.signal_grab_focus().connect([this] { GuardCallback([this] { PlaceCursor(); }); }, false);
}

void FocusWithoutSelection::PlaceCursor() {
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(view_.gobj(), &cursor, nullptr);
    // The path is a copy, freed here; a cursor already placed stays where it is.
    if (cursor != nullptr) {
        gtk_tree_path_free(cursor);
        return;
    }
    GtkTreeModel* model = gtk_tree_view_get_model(view_.gobj());
    if (model == nullptr || gtk_tree_model_iter_n_children(model, nullptr) == 0) return;
    GtkTreePath* first = gtk_tree_path_new_first();
    placingCursor_ = true;
    gtk_tree_view_set_cursor(view_.gobj(), first, nullptr, FALSE);
    placingCursor_ = false;
    gtk_tree_path_free(first);
}

gboolean FocusWithoutSelection::MaySelect(GtkTreeSelection*, GtkTreeModel*, GtkTreePath*, gboolean,
                                          gpointer self) noexcept {
    return !static_cast<FocusWithoutSelection*>(self)->placingCursor_;
}

}  // namespace kestrova
