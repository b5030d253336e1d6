#pragma once
// Only the user selects: GTK selects the first row when a tree view without a cursor takes the
// keyboard focus (by Tab, by a tab switch, by a click beside the rows). Held by a list control,
// this gives such a view a cursor without a selection first.

#include <gtkmm/treeview.h>

namespace kestrova {

class FocusWithoutSelection {
public:
    explicit FocusWithoutSelection(Gtk::TreeView& view);
    FocusWithoutSelection(const FocusWithoutSelection&) = delete;
    FocusWithoutSelection& operator=(const FocusWithoutSelection&) = delete;

private:
    void PlaceCursor();
    static gboolean MaySelect(GtkTreeSelection*, GtkTreeModel*, GtkTreePath*, gboolean,
                              gpointer self) noexcept;

    Gtk::TreeView& view_;
    bool placingCursor_ = false;
};

}  // namespace kestrova
