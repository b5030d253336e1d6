#pragma once
// A tree model (a flat list) whose rows live in a container of ours: the view asks for the
// text of a cell only when it draws it, so a million rows cost neither a copy nor a GValue each.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/GObjectPtr.h"

namespace kestrova {

class VectorTreeModel {
public:
    struct Source {
        std::function<int()> rowCount;
        std::function<std::string(int row, int column)> cellText;  // UTF-8, as shown
    };

    VectorTreeModel(int columnCount, Source source);

    GtkTreeModel* get() const { return model_.get(); }

    // Tell the views what changed in the container, after it has changed.
    void RowInserted(int row);
    void RowDeleted(int row);
    void RowChanged(int row);

    // The row an iterator of this model points at.
    static int RowOf(const GtkTreeIter& iter);

private:
    GObjectPtr<GtkTreeModel> model_;
};

}  // namespace kestrova
