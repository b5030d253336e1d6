// The engine's views lie outside the window's visible area, and so outside what assistive tools
// are offered: a walk of the window's accessibility tree, as a screen reader makes one, reaches
// every control but no view, and so never waits on a web process whose page's script never
// yields.

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string_view>

#include "support/WebKitFixture.h"

namespace {

class AssistiveToolsTest : public WebKitRunTest {};

struct Walk {
    std::set<GtkWidget*> widgets;  // of the accessibles reached
    int webViews = 0;              // accessibles of the engine's views reached
};

// Every accessible below `object`, child by child, as a screen reader walks a window.
void WalkFrom(AtkObject* object, Walk& walk, int depth = 0) {
    if (depth > 64 || walk.widgets.size() > 10000) return;
    // A view's own accessible (the engine's, which holds its web process's tree) or one made
    // for it by the toolkit.
    if (std::string_view(G_OBJECT_TYPE_NAME(object)).starts_with("WebKitWebView")) ++walk.webViews;
    if (GTK_IS_ACCESSIBLE(object)) {
        GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
        if (widget != nullptr) walk.widgets.insert(widget);
        if (WEBKIT_IS_WEB_VIEW(widget)) ++walk.webViews;
    }
    const gint children = atk_object_get_n_accessible_children(object);
    for (gint i = 0; i < children; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        if (child == nullptr) continue;
        WalkFrom(child, walk, depth + 1);
        g_object_unref(child);
    }
}

}  // namespace

TEST_F(AssistiveToolsTest, AWalkOfTheWindowReachesNoViewBesideAPageThatNeverYields) {
    server.AddHtml("/busy", "token-busy<script>for (;;) {}</script>");
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/busy"), server.Url("/a")}, {"token-a"});
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/busy") == 1 && Views().size() >= 2; }));

    Walk walk;
    WalkFrom(gtk_widget_get_accessible(GTK_WIDGET(form->gobj())), walk);
    EXPECT_EQ(walk.webViews, 0);
    for (Gtk::Widget* view : Views()) EXPECT_EQ(walk.widgets.count(view->gobj()), 0u);
    // The rest of the window is there as before.
    EXPECT_EQ(walk.widgets.count(GTK_WIDGET(form->SpeedButton10.Widget().gobj())), 1u);
    EXPECT_EQ(walk.widgets.count(GTK_WIDGET(form->WebBrowser1.Widget().gobj())), 1u);
    form->SpeedButton11.Click();
}
