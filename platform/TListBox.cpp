#include "platform/TListBox.h"

#include <new>

#include "lists/CaseFold.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"

TListBox::TListBox(int itemHeight) : store_(Gtk::ListStore::create(columns_)) {
    view_.set_model(store_);
    view_.set_headers_visible(false);
    view_.set_enable_search(true);
    view_.set_search_column(columns_.shown);
    auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
    renderer->set_fixed_size(-1, itemHeight);
    renderer->property_ypad() = 0;
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    column->pack_start(*renderer, true);
    column->add_attribute(renderer->property_text(), columns_.shown);
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    view_.append_column(*column);
    view_.set_fixed_height_mode(true);
    view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
    view_.get_selection()->signal_changed().connect([this] { selectionChanged_.emit(); });
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_IN);
    scroller_.add(view_);
}

const std::string& TListBox::Item(int index) const {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    return entries_[static_cast<size_t>(index)];
}

void TListBox::AppendRow(const std::string& entry) {
    (*store_->append())[columns_.shown] = kestrova::DisplayText(entry);
}

void TListBox::Add(std::string entry) {
    try {
        entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        throw kestrova::EOutOfResources();
    }
    AppendRow(entries_.back());
}

void TListBox::Assign(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    // Filling a detached model costs no redraw per row; the view draws once when it is back.
    view_.unset_model();
    store_->clear();
    for (const auto& entry : entries_) AppendRow(entry);
    view_.set_model(store_);
}

Gtk::TreeModel::iterator TListBox::RowAt(int index) const {
    return store_->children()[static_cast<unsigned>(index)];
}

void TListBox::Delete(int index) {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    entries_.erase(entries_.begin() + index);
    store_->erase(RowAt(index));
    view_.get_selection()->unselect_all();
}

void TListBox::Clear() {
    entries_.clear();
    store_->clear();
}

int TListBox::ItemIndex() const {
    const auto selected = const_cast<Gtk::TreeView&>(view_).get_selection()->get_selected();
    if (!selected) return -1;
    return store_->get_path(selected)[0];
}

void TListBox::SelectAsUser(int index) {
    if (index < 0) {
        view_.get_selection()->unselect_all();
        return;
    }
    view_.set_cursor(store_->get_path(RowAt(index)));
}

int TListBox::IndexOfIgnoringCase(std::string_view text) const {
    const std::string key = kestrova::CaseFoldKey(text);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (kestrova::MatchesFoldedKey(entries_[i], key)) return static_cast<int>(i);
    }
    return -1;
}
