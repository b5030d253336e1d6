#include "platform/TListBox.h"

#include <new>

#include "platform/DisplayText.h"
#include "platform/core/CaseFold.h"
#include "platform/core/Errors.h"

TListBox::TListBox(int itemHeight)
    : model_(1, {[this] { return Count(); },
                 [this](int row, int) { return kestrova::RowText(entries_[row]).raw(); }}) {
    gtk_tree_view_set_model(view_.gobj(), model_.get());
    view_.set_headers_visible(false);
    view_.set_enable_search(true);
    view_.set_search_column(0);
    auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
    renderer->set_fixed_size(-1, itemHeight);
    renderer->property_ypad() = 0;
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    column->pack_start(*renderer, true);
    column->add_attribute(*renderer, "text", 0);
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    view_.append_column(*column);
    // Fixed height mode needs every column to have fixed sizing, so it is switched on only after
    // the column is set up.
    view_.set_fixed_height_mode(true);
    view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
    // GTK also signals changes made from code, such as the unselecting in Delete, so OnClick can
    // run with nothing selected.
    view_.get_selection()->signal_changed().connect([this] {
        if (OnClick) OnClick(this);
    });
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_IN);
    scroller_.add(view_);
}

std::string_view TListBox::Item(int index) const {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    return entries_[static_cast<size_t>(index)];
}

void TListBox::Add(std::string_view entry) {
    try {
        entries_.push_back(entry);
    } catch (const std::bad_alloc&) {
        throw kestrova::EOutOfResources();
    }
    model_.RowInserted(Count() - 1);
}

void TListBox::Assign(kestrova::LineList entries) {
    // The view takes the new rows in one piece when the model comes back, and draws once.
    gtk_tree_view_set_model(view_.gobj(), nullptr);
    entries_ = std::move(entries);
    gtk_tree_view_set_model(view_.gobj(), model_.get());
}

void TListBox::Delete(int index) {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    entries_.erase(static_cast<size_t>(index));
    model_.RowDeleted(index);
    view_.get_selection()->unselect_all();
}

void TListBox::Clear() { Assign({}); }

int TListBox::ItemIndex() const {
    GtkTreeIter iter;
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(const_cast<GtkTreeView*>(view_.gobj()));
    if (!gtk_tree_selection_get_selected(selection, nullptr, &iter)) return -1;
    return kestrova::VectorTreeModel::RowOf(iter);
}

void TListBox::SelectAsUser(int index) {
    if (index < 0) {
        view_.get_selection()->unselect_all();
        return;
    }
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    // Moving the cursor also selects the row and scrolls to it, as a click or key press would.
    gtk_tree_view_set_cursor(view_.gobj(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

int TListBox::IndexOfIgnoringCase(std::string_view text) const {
    // The text is folded once, before the loop; the first match wins.
    const std::string key = kestrova::CaseFoldKey(text);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (kestrova::MatchesFoldedKey(entries_[i], key)) return static_cast<int>(i);
    }
    return -1;
}
