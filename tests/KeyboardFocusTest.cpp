// The keyboard focus stays among the window's own controls: the hidden browser never takes it,
// from Tab, from a click, or from a page that focuses its own input field.

#include <gtkmm/entry.h>

#include "support/UserInput.h"
#include "support/WebKitFixture.h"

namespace {

class KeyboardFocusTest : public WebKitRunTest {
protected:
    void SetUp() override {
        WebKitRunTest::SetUp();
        ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
        user::SetWindowFocus(*form, true);
    }
    bool BrowserHasFocus() {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(form->gobj()));
        GtkWidget* view = form->WebBrowser1.Widget().gobj();  // every view the engine holds
        return focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
    }
    void Type(const std::string& text) {
        for (const char c : text) user::PressKey(*form, gdk_unicode_to_keyval(c));
    }
};

}  // namespace

TEST_F(KeyboardFocusTest, KeysTypedWhileAPageFocusesItsInputLandInTheBox) {
    server.AddHtml("/focus",
                   "page-focus<input id=\"i\" autofocus><script>setInterval(() =>"
                   " document.getElementById('i').focus(), 20)</script>");
    SetLists({server.Url("/focus")}, {"page-focus"});
    user::ClickTab(form->PageControl1, 1);
    user::Click(form->Edit5.Widget());
    form->Edit5.SetText("");
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/focus") > 0; }));
    Type("ab");
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    Type("cd");
    RunFor(200);  // the page goes on focusing its field
    Type("e");
    EXPECT_EQ(form->Edit5.Text(), "abcde");
    EXPECT_FALSE(BrowserHasFocus());
}

TEST_F(KeyboardFocusTest, TabNeverMovesTheFocusIntoTheBrowser) {
    server.AddHtml("/inputs", "page-inputs<input><input><a href=\"#x\">link</a>");
    SetLists({server.Url("/inputs")}, {"page-inputs"});
    RunToEnd();

    // Settings: round and round the lists and the four boxes, both ways.
    user::ClickTab(form->PageControl1, 1);
    user::Click(form->Edit6.Widget());
    for (const auto state : {GdkModifierType(0), GDK_SHIFT_MASK}) {
        for (int i = 0; i < 8; ++i) {
            user::PressKey(*form, state == 0 ? GDK_KEY_Tab : GDK_KEY_ISO_Left_Tab, state);
            EXPECT_FALSE(BrowserHasFocus()) << "Tab " << i;
        }
    }
    // Status: from the table on.
    user::ClickTab(form->PageControl1, 0);
    user::ClickCell(form->ListView1.View(), 0, 1);
    for (int i = 0; i < 4; ++i) {
        user::PressKey(*form, GDK_KEY_Tab);
        EXPECT_FALSE(BrowserHasFocus()) << "Tab " << i;
    }
    // A click where the browser lies, as far as the window reaches.
    user::Click(form->WebBrowser1.Widget(), 10, 10);
    EXPECT_FALSE(BrowserHasFocus());
}
