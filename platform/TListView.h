#pragma once
// The status table: a report view whose rows are a caption and sub-items, only ever appended.
// The caption can be edited in place; nothing else can.

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/TObject.h"
#include "platform/VectorTreeModel.h"

struct TListItem {
    std::string Caption;
    std::vector<std::string> SubItems;
    // The sub-item at a position; a missing one fails with EListError.
    const std::string& SubItem(int index) const;
};

class TListView : public TObject {
public:
    struct ColumnSpec {
        std::string caption;
        int width;
    };
    explicit TListView(const std::vector<ColumnSpec>& columns);

    Gtk::Widget& Widget() { return scroller_; }
    Gtk::TreeView& View() { return view_; }

    int Count() const { return static_cast<int>(rows_.size()); }
    const TListItem& Item(int index) const;

    // Appends a row at the end.
    void Add(TListItem row);
    // Removes every row in one operation, drawn once.
    void Clear();
    // What an accepted in-place edit does.
    void SetCaption(int index, std::string caption);

private:
    std::string CellText(int row, int column) const;

    std::deque<TListItem> rows_;  // grows without moving the rows it holds
    kestrova::VectorTreeModel model_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView view_;
};
