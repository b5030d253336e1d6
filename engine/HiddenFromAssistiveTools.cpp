#include "engine/HiddenFromAssistiveTools.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// The children a container's accessible offers: all but its web views.
std::vector<GtkWidget*> OfferedChildren(AtkObject* accessible) {
    std::vector<GtkWidget*> offered;
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (widget == nullptr || !GTK_IS_CONTAINER(widget)) return offered;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
        if (!WEBKIT_IS_WEB_VIEW(child->data)) offered.push_back(GTK_WIDGET(child->data));
    }
    g_list_free(children);
    return offered;
}

gint CountOffered(AtkObject* accessible) {
    return static_cast<gint>(OfferedChildren(accessible).size());
}

AtkObject* RefOffered(AtkObject* accessible, gint index) {
    const std::vector<GtkWidget*> offered = OfferedChildren(accessible);
    if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(offered[index])));
}

GtkContainerAccessibleClass* BaseClassOf(gpointer accessible) {
    return GTK_CONTAINER_ACCESSIBLE_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(accessible)));
}

// Nor is a web view announced when it comes or goes.
gint AddUnlessWebView(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    if (WEBKIT_IS_WEB_VIEW(child)) return 1;
    GtkContainerAccessibleClass* base = BaseClassOf(accessible);
    return base->add_gtk != nullptr ? base->add_gtk(container, child, accessible) : 1;
}

gint RemoveUnlessWebView(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    if (WEBKIT_IS_WEB_VIEW(child)) return 1;
    GtkContainerAccessibleClass* base = BaseClassOf(accessible);
    return base->remove_gtk != nullptr ? base->remove_gtk(container, child, accessible) : 1;
}

void InitWithoutWebViews(gpointer klass, gpointer) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_n_children = CountOffered;
    object->ref_child = RefOffered;
    GtkContainerAccessibleClass* container = GTK_CONTAINER_ACCESSIBLE_CLASS(klass);
    container->add_gtk = AddUnlessWebView;
    container->remove_gtk = RemoveUnlessWebView;
}

// The accessible type `base` (a container's) with its web views left out.
GType WithoutWebViews(GType base) {
    const std::string name = std::string("KestrovaWithoutWebViews") + g_type_name(base);
    if (const GType made = g_type_from_name(name.c_str())) return made;
    GTypeQuery query{};
    g_type_query(base, &query);
    return g_type_register_static_simple(base, g_intern_string(name.c_str()), query.class_size,
                                         InitWithoutWebViews, query.instance_size, nullptr,
                                         static_cast<GTypeFlags>(0));
}

// What GTK gives the widgets of `kind` for assistive tools, read off a throwaway one of the
// toolkit's own type (a C++ widget's type may not be made from C, and is the toolkit's as
// GTK sees it).
struct Accessibility {
    GType type;
    AtkRole role;
};

Accessibility AccessibilityOf(GType kind) {
    while (g_str_has_prefix(g_type_name(kind), "gtkmm__")) kind = g_type_parent(kind);
    GtkWidget* sample = GTK_WIDGET(g_object_ref_sink(g_object_new(kind, nullptr)));
    AtkObject* accessible = gtk_widget_get_accessible(sample);
    const Accessibility seen{G_OBJECT_TYPE(accessible), atk_object_get_role(accessible)};
    gtk_widget_destroy(sample);
    g_object_unref(sample);
    return seen;
}

void HideFromParent(GtkWidget* view, GtkWidget*, gpointer) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    if (parent == nullptr || !GTK_IS_CONTAINER(parent)) return;
    const GType kind = G_OBJECT_TYPE(parent);
    static const GQuark done = g_quark_from_static_string("kestrova-without-web-views");
    if (g_type_get_qdata(kind, done) != nullptr) return;
    g_type_set_qdata(kind, done, GINT_TO_POINTER(1));
    const Accessibility given = AccessibilityOf(kind);
    if (!g_type_is_a(given.type, GTK_TYPE_CONTAINER_ACCESSIBLE)) return;
    // Only accessibles made from now on are of the new type: the container's is made when a tool
    // first asks, after the first view was put in (the engine is made with the window). Setting
    // the type forgets the role: it is kept.
    GtkWidgetClass* kindClass = GTK_WIDGET_CLASS(g_type_class_peek(kind));
    gtk_widget_class_set_accessible_type(kindClass, WithoutWebViews(given.type));
    gtk_widget_class_set_accessible_role(kindClass, given.role);
}

}  // namespace

void KeepFromAssistiveTools(WebKitWebView* view) {
    g_signal_connect(view, "parent-set", G_CALLBACK(HideFromParent), nullptr);
}

}  // namespace kestrova
