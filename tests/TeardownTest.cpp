// The window goes away cleanly whatever is under way: an accessibility client reading it, a
// page loading, a box open.

#include <atk/atk.h>

#include "engine/WebKitEngine.h"
#include "support/FormFixture.h"
#include "support/LocalServer.h"
#include "support/LogWatcher.h"

namespace {

class TeardownTest : public FormTest {};

// A screen reader asks about each child that comes or goes.
void OnChildrenChanged(AtkObject*, guint, gpointer child, gpointer) {
    if (!ATK_IS_OBJECT(child)) return;
    atk_object_get_name(ATK_OBJECT(child));
    g_object_unref(atk_object_ref_state_set(ATK_OBJECT(child)));
}

// What a screen reader asks of the window: every accessible, its name and its children, and
// it listens to each for changes.
void ReadAloud(AtkObject* object, int depth = 0) {
    if (object == nullptr || depth > 12) return;
    atk_object_get_name(object);
    g_signal_connect(object, "children-changed", G_CALLBACK(OnChildrenChanged), nullptr);
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        ReadAloud(child, depth + 1);
        if (child != nullptr) g_object_unref(child);
    }
}

}  // namespace

TEST_F(TeardownTest, AnAccessibilityClientLeavesNoWarningAtClose) {
    const LogWatcher log;
    MakeForm();
    form->show();
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    ReadAloud(gtk_widget_get_accessible(GTK_WIDGET(form->gobj())));
    form->Close();
    form.reset();
    RunFor(200);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

namespace {

class TeardownWithEngineTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        server.Add("/hang", {"", "text/html", 200, {}, true});
        MakeForm(std::make_unique<kestrova::WebKitEngine>());
        form->show();
        SetLists({server.Url("/hang")}, {"t"});
        form->SpeedButton10.Click();
        ASSERT_TRUE(RunUntil([&] { return server.Requests("/hang") > 0; }));
    }
    LocalServer server;
};

}  // namespace

TEST_F(TeardownWithEngineTest, TheWindowClosesWhileAPageLoads) {
    const LogWatcher log;
    form->Close();
    EXPECT_FALSE(form->get_visible());
    form.reset();
    RunFor(200);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(TeardownWithEngineTest, TheWindowClosesWhileAPageLoadsAndABoxIsOpen) {
    const LogWatcher log;
    dialogs.whileBoxOpen = [&] {
        dialogs.whileBoxOpen = nullptr;
        form->close();  // the window manager's close request reaches the window meanwhile
        RunUntil([&] { return !form->get_visible(); }, 2000);
    };
    form->SpeedButton3.Click();  // Delete without a selection: the error box
    EXPECT_EQ(dialogs.errorBoxes, std::vector<std::string>{"Select a site to remove"});
    EXPECT_FALSE(form->get_visible());
    form.reset();
    RunFor(200);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    EXPECT_TRUE(dialogs.errorReports.empty());
}
