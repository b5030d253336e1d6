/*
 * Implements GTK's tree model interface over a row count and a cell text function supplied by the
 * owner. An iterator carries just a row number, so moving through the list is arithmetic checked
 * against the current count, and text is produced when GetValue asks for it. The interface
 * functions reach the C++ state through the GObject's pointer, which the VectorTreeModel
 * constructor fills in and finalize frees. The Row functions only announce changes; the container
 * must already have changed when they are called.
 */
#include "platform/VectorTreeModel.h"

#include <memory>

#include "platform/ErrorReport.h"

namespace kestrova {
namespace {

struct ModelState {
    int columnCount = 0;
    VectorTreeModel::Source source;
};

}  // namespace
}  // namespace kestrova

// The GObject behind the model: its one field points at the C++ state it serves.
struct KestrovaVectorModel {
    // Must stay the first field: GObject casts between this struct and its parent by address
    // alone.
    GObject parent;
    kestrova::ModelState* state;
};
struct KestrovaVectorModelClass {
    GObjectClass parent_class;
};

static void kestrova_vector_model_tree_model_init(GtkTreeModelIface* iface);
// Defines the get_type function and the parent class pointer used below, and expects the
// class_init and init functions under these exact names.
G_DEFINE_TYPE_WITH_CODE(KestrovaVectorModel, kestrova_vector_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL,
                                              kestrova_vector_model_tree_model_init))

namespace {

// Marks an iterator that points at a row; SetIter writes 0 instead when there is none.
constexpr gint kStamp = 0x4b657374;

// The cast is unchecked and the pointer is null until the constructor has set it, so the model
// must not be used before then.
kestrova::ModelState& State(GtkTreeModel* model) {
    return *reinterpret_cast<KestrovaVectorModel*>(model)->state;
}

int Rows(GtkTreeModel* model) { return State(model).source.rowCount(); }

// The one place where row numbers are checked. With three rows, row 2 gives an iterator, while 3
// and -1 give FALSE and a cleared stamp; stepping past either end relies on this.
gboolean SetIter(GtkTreeModel* model, GtkTreeIter* iter, int row) {
    if (row < 0 || row >= Rows(model)) {
        iter->stamp = 0;
        return FALSE;
    }
    iter->stamp = kStamp;
    // The number itself is stored in the pointer field, so iterators own nothing. They name a
    // position, not an entry: after a deletion the same iterator means the row that moved up.
    iter->user_data = GINT_TO_POINTER(row);
    return TRUE;
}

// GTK calls these from C: none may let an exception through (the rows' source may fail to
// allocate a cell's text), so each answers as for a missing row instead.
GtkTreeModelFlags GetFlags(GtkTreeModel*) noexcept { return GTK_TREE_MODEL_LIST_ONLY; }
gint GetNColumns(GtkTreeModel* model) noexcept { return State(model).columnCount; }
GType GetColumnType(GtkTreeModel*, gint) noexcept { return G_TYPE_STRING; }

gboolean GetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) noexcept {
    return kestrova::GuardCallback(FALSE, [&] {
        // Rows of a flat list have paths of depth 1; a deeper path would name a child, and there
        // are none.
        if (gtk_tree_path_get_depth(path) != 1) return FALSE;
        return SetIter(model, iter, gtk_tree_path_get_indices(path)[0]);
    });
}

GtkTreePath* GetPath(GtkTreeModel*, GtkTreeIter* iter) noexcept {
    // The -1 ends the argument list and is not an index. The caller owns the path.
    return gtk_tree_path_new_from_indices(kestrova::VectorTreeModel::RowOf(*iter), -1);
}

void GetValue(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) noexcept {
    // Done outside the guard, so that the caller gets an initialized string value, holding null,
    // even if producing the text fails.
    g_value_init(value, G_TYPE_STRING);
    kestrova::GuardCallback([&] {
        const std::string text =
            State(model).source.cellText(kestrova::VectorTreeModel::RowOf(*iter), column);
        // Copies the text, which the local string would otherwise take with it.
        g_value_set_string(value, text.c_str());
    });
}

gboolean IterNext(GtkTreeModel* model, GtkTreeIter* iter) noexcept {
    return kestrova::GuardCallback(
        FALSE, [&] { return SetIter(model, iter, kestrova::VectorTreeModel::RowOf(*iter) + 1); });
}

gboolean IterPrevious(GtkTreeModel* model, GtkTreeIter* iter) noexcept {
    return kestrova::GuardCallback(
        FALSE, [&] { return SetIter(model, iter, kestrova::VectorTreeModel::RowOf(*iter) - 1); });
}

gboolean IterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) noexcept {
    return kestrova::GuardCallback(FALSE, [&] {
        // A null parent means the top level, the only one with rows.
        if (parent != nullptr) return FALSE;
        return SetIter(model, iter, 0);
    });
}

gboolean IterHasChild(GtkTreeModel*, GtkTreeIter*) noexcept { return FALSE; }

gint IterNChildren(GtkTreeModel* model, GtkTreeIter* iter) noexcept {
    // A null iterator asks about the top level, so it gets the row count; a row itself has no
    // children.
    return kestrova::GuardCallback(0, [&] { return iter == nullptr ? Rows(model) : 0; });
}

gboolean IterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent,
                      gint n) noexcept {
    return kestrova::GuardCallback(FALSE, [&] {
        if (parent != nullptr) return FALSE;
        return SetIter(model, iter, n);
    });
}

gboolean IterParent(GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) noexcept { return FALSE; }

}  // namespace

static void kestrova_vector_model_finalize(GObject* object) {
    // Deletes the state on return, once the parent's finalize has run; a null state is harmless.
    std::unique_ptr<kestrova::ModelState> owned(
        reinterpret_cast<KestrovaVectorModel*>(object)->state);
    G_OBJECT_CLASS(kestrova_vector_model_parent_class)->finalize(object);
}

static void kestrova_vector_model_class_init(KestrovaVectorModelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = kestrova_vector_model_finalize;
}

// GObject runs no C++ constructors, so the state starts as null and finalize can cope with an
// object that never received one.
static void kestrova_vector_model_init(KestrovaVectorModel* self) { self->state = nullptr; }

static void kestrova_vector_model_tree_model_init(GtkTreeModelIface* iface) {
    iface->get_flags = GetFlags;
    iface->get_n_columns = GetNColumns;
    iface->get_column_type = GetColumnType;
    iface->get_iter = GetIter;
    iface->get_path = GetPath;
    iface->get_value = GetValue;
    iface->iter_next = IterNext;
    iface->iter_previous = IterPrevious;
    iface->iter_children = IterChildren;
    iface->iter_has_child = IterHasChild;
    iface->iter_n_children = IterNChildren;
    iface->iter_nth_child = IterNthChild;
    iface->iter_parent = IterParent;
}

namespace kestrova {

// The state belongs to the GObject rather than to this wrapper: a view holding its own reference
// keeps both alive after the wrapper is gone.
VectorTreeModel::VectorTreeModel(int columnCount, Source source)
    : model_(GTK_TREE_MODEL(g_object_new(kestrova_vector_model_get_type(), nullptr))) {
    auto state = std::make_unique<ModelState>();
    state->columnCount = columnCount;
    state->source = std::move(source);
    reinterpret_cast<KestrovaVectorModel*>(model_.get())->state =
        state.release();  // freed in finalize
}

int VectorTreeModel::RowOf(const GtkTreeIter& iter) { return GPOINTER_TO_INT(iter.user_data); }

void VectorTreeModel::RowInserted(int row) {
    GtkTreeIter iter{kStamp, GINT_TO_POINTER(row), nullptr, nullptr};
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_model_row_inserted(model_.get(), path, &iter);
    gtk_tree_path_free(path);
}

void VectorTreeModel::RowDeleted(int row) {
    // The row no longer exists, so the signal carries only the path of its former position,
    // without an iterator.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_model_row_deleted(model_.get(), path);
    gtk_tree_path_free(path);
}

void VectorTreeModel::RowChanged(int row) {
    GtkTreeIter iter{kStamp, GINT_TO_POINTER(row), nullptr, nullptr};
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_model_row_changed(model_.get(), path, &iter);
    gtk_tree_path_free(path);
}

}  // namespace kestrova
