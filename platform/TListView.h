#pragma once
// The status table: a report view whose rows are a caption and sub-items, only ever appended.
// The caption can be edited in place; nothing else can.

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/FocusWithoutSelection.h"
#include "platform/GObjectPtr.h"
#include "platform/TObject.h"
#include "platform/VectorTreeModel.h"
#include "platform/core/ChunkedRows.h"

// A status row: a caption and up to two sub-items, and a mark shown beside its last column. The
// rows of one page share their site: its caption's text (until one is edited) and why the page
// was no answer about the site, so a row needs no allocation of its own for them.
class TListItem {
public:
    struct Site {
        std::string caption;
        std::string problem;  // why the site's page is no answer, or empty
    };
    enum class Mark : unsigned char { None, Good, Problem };

    TListItem(std::shared_ptr<const Site> site, std::vector<std::string> subItems,
              Mark mark = Mark::None);
    TListItem(std::string caption, std::vector<std::string> subItems)
        : TListItem(std::make_shared<const Site>(Site{std::move(caption), {}}),
                    std::move(subItems)) {}

    const std::string& Caption() const { return site_->caption; }
    void SetCaption(std::string caption) {
        site_ = std::make_shared<const Site>(Site{std::move(caption), site_->problem});
    }
    const std::string& Problem() const { return site_->problem; }
    Mark GetMark() const { return mark_; }
    int SubItemCount() const { return subItemCount_; }
    // The sub-item at a position; a missing one fails with EListError.
    const std::string& SubItem(int index) const;
    std::vector<std::string> SubItems() const {
        return {subItems_.begin(), subItems_.begin() + subItemCount_};
    }

private:
    std::shared_ptr<const Site> site_;
    std::array<std::string, 2> subItems_;
    unsigned char subItemCount_ = 0;
    Mark mark_ = Mark::None;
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
    // Ends an open in-place edit of a caption, keeping the typed text.
    void EndEdit();
    bool Editing() const { return editor_ != nullptr; }

private:
    std::string CellText(int row, int column) const;
    void ConnectCaptionEditing(Gtk::CellRendererText& renderer);
    void ShowMarks(Gtk::TreeViewColumn& column);
    // The row the model's iterator points at, or nothing past the rows held.
    const TListItem* RowAt(const GtkTreeIter& iter) const;

    kestrova::ChunkedRows<TListItem> rows_;
    kestrova::VectorTreeModel model_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView view_;
    kestrova::FocusWithoutSelection focusWithoutSelection_{view_};
    kestrova::GObjectPtr<GtkCellEditable> editor_;  // the open caption editor, if any
    int editedRow_ = -1;
    bool captionTyped_ = false;  // the user has changed the open editor's text
};
