#pragma once
// A single-selection, unsorted list of byte-string entries with type-ahead selection.

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <string>
#include <string_view>

#include "platform/FocusWithoutSelection.h"
#include "platform/TObject.h"
#include "platform/VectorTreeModel.h"
#include "platform/core/LineList.h"

class TListBox : public TObject {
public:
    explicit TListBox(int itemHeight);

    Gtk::Widget& Widget() { return scroller_; }
    Gtk::TreeView& View() { return view_; }

    int Count() const { return static_cast<int>(entries_.size()); }
    // The entry at a position; a position outside the list fails with EListError.
    std::string_view Item(int index) const;
    const kestrova::LineList& Items() const { return entries_; }

    // Appends an entry; fails with EOutOfResources when the list cannot take it.
    void Add(std::string_view entry);
    // Replaces all entries at once, drawn once at the end.
    void Assign(kestrova::LineList entries);
    // Removes the entry at a position; no other entry becomes selected.
    void Delete(int index);
    void Clear();

    // The selected position, or -1.
    int ItemIndex() const;
    // Selects as the user would (the selection-changed event follows); -1 selects nothing.
    void SelectAsUser(int index);
    // The first position whose entry equals the text over its whole length, letter case
    // ignored, or -1.
    int IndexOfIgnoringCase(std::string_view text) const;

    // Raised on every change of the selection the user makes (mouse, keys, type-ahead).
    TNotifyEvent OnClick;

private:
    kestrova::LineList entries_;  // the entries' exact bytes
    kestrova::VectorTreeModel model_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView view_;
    kestrova::FocusWithoutSelection focusWithoutSelection_{view_};
};
