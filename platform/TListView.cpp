#include "platform/TListView.h"

#include "platform/DisplayText.h"
#include "platform/Errors.h"

const std::string& TListItem::SubItem(int index) const {
    if (index < 0 || index >= static_cast<int>(SubItems.size())) throw kestrova::EListError(index);
    return SubItems[static_cast<size_t>(index)];
}

TListView::TListView(const std::vector<ColumnSpec>& columns)
    : store_(Gtk::ListStore::create(columns_)) {
    view_.set_model(store_);
    const Gtk::TreeModelColumn<Glib::ustring>* modelColumns[] = {&columns_.caption, &columns_.term,
                                                                  &columns_.status};
    for (size_t i = 0; i < columns.size() && i < 3; ++i) {
        auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
        renderer->property_ypad() = 0;
        auto* column = Gtk::make_managed<Gtk::TreeViewColumn>(columns[i].caption);
        column->pack_start(*renderer, true);
        column->add_attribute(renderer->property_text(), *modelColumns[i]);
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        column->set_fixed_width(columns[i].width);
        column->set_resizable(true);
        column->set_clickable(false);
        view_.append_column(*column);
        if (i == 0) {
            renderer->property_editable() = true;
            renderer->signal_edited().connect(
                [this](const Glib::ustring& path, const Glib::ustring& text) {
                    SetCaption(Gtk::TreePath(path)[0], text.raw());
                });
        }
    }
    view_.set_headers_visible(true);
    view_.set_headers_clickable(false);
    view_.set_fixed_height_mode(true);
    view_.set_enable_search(false);
    view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_IN);
    scroller_.add(view_);
}

const TListItem& TListView::Item(int index) const {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    return rows_[static_cast<size_t>(index)];
}

void TListView::Show(const Gtk::TreeRow& shownRow, const TListItem& row) {
    shownRow[columns_.caption] = kestrova::DisplayText(row.Caption);
    shownRow[columns_.term] =
        row.SubItems.size() > 0 ? kestrova::DisplayText(row.SubItems[0]) : Glib::ustring();
    shownRow[columns_.status] =
        row.SubItems.size() > 1 ? kestrova::DisplayText(row.SubItems[1]) : Glib::ustring();
}

void TListView::Add(TListItem row) {
    rows_.push_back(std::move(row));
    Show(*store_->append(), rows_.back());
}

void TListView::Clear() {
    rows_.clear();
    view_.unset_model();
    store_->clear();
    view_.set_model(store_);
}

void TListView::SetCaption(int index, std::string caption) {
    if (index < 0 || index >= Count()) return;
    rows_[static_cast<size_t>(index)].Caption = std::move(caption);
    Show(*store_->children()[static_cast<unsigned>(index)], rows_[static_cast<size_t>(index)]);
}
