/*
 * Shows the rows held in rows_ without copying them into GTK: the model's callbacks come back here
 * for the row count and for each cell's text. Changes run the other way, container first and model
 * second, because a view may read the new row as soon as it is told of it. In-place editing passes
 * through editor_, editedRow_ and captionTyped_, which the renderer's signals set when an edit
 * starts and consume when it is accepted or cancelled. Both endings store the text through
 * SetCaption.
 */
#include "platform/TListView.h"

#include <utility>

#include "platform/DisplayText.h"
#include "platform/core/Errors.h"

TListItem::TListItem(std::shared_ptr<const Site> site, std::vector<std::string> subItems, Mark mark)
    : site_(std::move(site)), mark_(mark) {
    for (auto& subItem : subItems) {
        if (subItemCount_ == subItems_.size()) break;  // the table has no more columns
        subItems_[subItemCount_++] = std::move(subItem);
    }
}

// The limit is the number of sub-items given, not the array's size: a row built with one sub-item
// fails for index 1 although that slot exists.
const std::string& TListItem::SubItem(int index) const {
    if (index < 0 || index >= subItemCount_) throw kestrova::EListError(index);
    return subItems_[static_cast<size_t>(index)];
}

// The callbacks capture this, so the model must not be asked for rows once the list is gone; view_
// is declared after model_ and rows_ and is therefore destroyed before them.
TListView::TListView(const std::vector<ColumnSpec>& columns)
    : model_(static_cast<int>(columns.size()),
             {[this] { return Count(); },
              [this](int row, int column) { return CellText(row, column); }}) {
    gtk_tree_view_set_model(view_.gobj(), model_.get());
    for (size_t i = 0; i < columns.size(); ++i) {
        auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
        renderer->property_ypad() = 0;
        auto* column = Gtk::make_managed<Gtk::TreeViewColumn>(columns[i].caption);
        column->pack_start(*renderer, true);
        // The model column number is the one CellText receives: 0 is the caption, 1 the first
        // sub-item.
        column->add_attribute(*renderer, "text", static_cast<int>(i));
        // Fixed height mode, turned on below, requires fixed sizing of every column.
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        column->set_fixed_width(columns[i].width);
        column->set_resizable(true);
        column->set_clickable(false);
        view_.append_column(*column);
        if (i == 0) ConnectCaptionEditing(*renderer);
        if (i + 1 == columns.size()) ShowMarks(*column);
    }
    view_.set_headers_visible(true);
    view_.set_headers_clickable(false);
    // GTK then takes one row's height for all of them instead of measuring each row, which matters
    // for long lists.
    view_.set_fixed_height_mode(true);
    view_.set_enable_search(false);
    view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_IN);
    scroller_.add(view_);
}

void TListView::ConnectCaptionEditing(Gtk::CellRendererText& renderer) {
    renderer.property_editable() = true;
    renderer.signal_editing_started().connect([this](Gtk::CellEditable* editable,
                                                     const Glib::ustring& path) {
        // A reference of our own keeps the editor alive after GTK has let go of it, so the cancel
        // handler can still read its text.
        editor_.reset(GTK_CELL_EDITABLE(g_object_ref(editable->gobj())));
        editedRow_ = Gtk::TreePath(path)[0];
        // The editor starts with the caption as drawn, which may be cut short: only what
        // the user types changes the caption.
        captionTyped_ = false;
        // The swapped connection passes the address of captionTyped_ as the handler's first
        // argument. The renderer has filled the editor before this signal, so the initial text
        // does not count as typed.
        g_signal_connect_swapped(editable->gobj(), "changed",
                                 G_CALLBACK(+[](bool* typed) { *typed = true; }), &captionTyped_);
    });
    renderer.signal_edited().connect([this](const Glib::ustring& path, const Glib::ustring& text) {
        editor_.reset();
        if (captionTyped_) SetCaption(Gtk::TreePath(path)[0], text.raw());
    });
    // GTK cancels the edit whenever the editor loses the focus (a click on a tab, another
    // window). Only Esc drops the typed text; every other way of leaving keeps it.
    renderer.signal_editing_canceled().connect([this] {
        // The editor and row move into locals first, so the edit's state is already given up when
        // SetCaption runs. An editedRow_ of -1 is a row SetCaption ignores.
        const auto editor = std::move(editor_);
        const int row = std::exchange(editedRow_, -1);
        // This gives a copy that must be freed, or null when no event is being handled, as when
        // the program itself ends the edit. The type is tested before the key is read, since only
        // key events have one.
        GdkEvent* event = gtk_get_current_event();
        const bool escape =
            event != nullptr && event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_Escape;
        if (event != nullptr) gdk_event_free(event);
        if (escape || !captionTyped_ || editor == nullptr || !GTK_IS_ENTRY(editor.get())) return;
        SetCaption(row, gtk_entry_get_text(GTK_ENTRY(editor.get())));
    });
}

// A row's mark is a symbolic icon of the theme before its last column's text, told apart by
// its shape as well as its colour; a row of a site whose page was no answer says why in its
// tooltip.
void TListView::ShowMarks(Gtk::TreeViewColumn& column) {
    // Through GTK's own interface: gtkmm cannot wrap the model's iterators for a callback.
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    g_object_set(icon, "ypad", 0, nullptr);
    gtk_tree_view_column_pack_start(column.gobj(), icon, FALSE);
    // Packing puts the icon after the text renderer already in the column; position 0 moves it in
    // front.
    gtk_cell_layout_reorder(GTK_CELL_LAYOUT(column.gobj()), icon, 0);
    // One renderer serves every row, so its visibility has to be set on each call, or a row
    // without a mark would show the icon of the row drawn before it.
    gtk_tree_view_column_set_cell_data_func(
        column.gobj(), icon,
        +[](GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter* iter,
            gpointer self) {
            const TListItem* row = static_cast<TListView*>(self)->RowAt(*iter);
            const TListItem::Mark mark = row != nullptr ? row->GetMark() : TListItem::Mark::None;
            g_object_set(cell, "visible", mark != TListItem::Mark::None, "icon-name",
                         mark == TListItem::Mark::Problem ? "dialog-warning-symbolic"
                                                          : "object-select-symbolic",
                         nullptr);
        },
        this, nullptr);
    // GTK raises query-tooltip only for widgets with this property set.
    gtk_widget_set_has_tooltip(GTK_WIDGET(view_.gobj()), TRUE);
    g_signal_connect(view_.gobj(), "query-tooltip",
                     G_CALLBACK(+[](GtkWidget* view, gint x, gint y, gboolean keyboard,
                                    GtkTooltip* tooltip, gpointer self) -> gboolean {
                         GtkTreeIter iter;
                         // Finds the row under the pointer, or the cursor's row for a keyboard
                         // tooltip, and converts x and y in place. It fails where there is no row.
                         if (!gtk_tree_view_get_tooltip_context(GTK_TREE_VIEW(view), &x, &y,
                                                                keyboard, nullptr, nullptr, &iter))
                             return FALSE;
                         const TListItem* row = static_cast<TListView*>(self)->RowAt(iter);
                         if (row == nullptr || row->Problem().empty()) return FALSE;
                         gtk_tooltip_set_text(tooltip, kestrova::RowText(row->Problem()).c_str());
                         return TRUE;
                     }),
                     this);
}

const TListItem* TListView::RowAt(const GtkTreeIter& iter) const {
    const int row = kestrova::VectorTreeModel::RowOf(iter);
    return row >= 0 && row < Count() ? &rows_[static_cast<size_t>(row)] : nullptr;
}

void TListView::EndEdit() {
    if (editor_ == nullptr) return;
    // Accepting the edit runs the edited handler, which resets editor_; this second reference
    // keeps the object valid for the calls that follow.
    const kestrova::GObjectPtr<GtkCellEditable> editor(
        GTK_CELL_EDITABLE(g_object_ref(editor_.get())));
    // With the flag cleared, the renderer reports an accepted edit instead of a cancelled one.
    // editing_done delivers the text, and only then does remove_widget take the editor out of the
    // view.
    g_object_set(editor.get(), "editing-canceled", FALSE, nullptr);
    gtk_cell_editable_editing_done(editor.get());
    gtk_cell_editable_remove_widget(editor.get());
}

std::string TListView::CellText(int row, int column) const {
    const TListItem& item = rows_[static_cast<size_t>(row)];
    if (column == 0) return kestrova::RowText(item.Caption()).raw();
    // A row may have fewer sub-items than the table has columns. With one sub-item, column 1 shows
    // SubItem(0), while column 2 tests 1 < 1 and stays empty rather than throwing.
    return column - 1 < item.SubItemCount() ? kestrova::RowText(item.SubItem(column - 1)).raw()
                                            : std::string();
}

const TListItem& TListView::Item(int index) const {
    if (index < 0 || index >= Count()) throw kestrova::EListError(index);
    return rows_[static_cast<size_t>(index)];
}

void TListView::Add(TListItem row) {
    rows_.push_back(std::move(row));
    model_.RowInserted(Count() - 1);
}

void TListView::Clear() {
    // Detaching the model spares a deletion signal per row and keeps the view from holding rows
    // that are gone; attaching it again makes the view read the new count.
    gtk_tree_view_set_model(view_.gobj(), nullptr);
    rows_.clear();
    gtk_tree_view_set_model(view_.gobj(), model_.get());
}

void TListView::SetCaption(int index, std::string caption) {
    // An edit may end with no valid row, such as -1, so a bad index is ignored here instead of
    // raising an error as Item does.
    if (index < 0 || index >= Count()) return;
    rows_[static_cast<size_t>(index)].SetCaption(std::move(caption));
    model_.RowChanged(index);
}
