// The main window as it starts, its layout, the error report and closing.

#include <gtkmm/window.h>

#include <set>

#include "support/FormFixture.h"
#include "support/UserInput.h"

namespace {

// The control's place on the layout it is put on: a layout allocates its children in its own
// coordinates.
Gdk::Rectangle PlaceOf(Gtk::Widget& widget) { return widget.get_allocation(); }

class MainWindowTest : public FormTest {};

}  // namespace

// The form is not shown here, so get_visible() is asked rather than whether a widget is mapped: it
// gives the widget's own flag, whatever its parents do. That is how Memo1 can be told hidden and
// WebBrowser1 visible before a window is on screen.
TEST_F(MainWindowTest, StartsWithTheStatusTabBothButtonsEnabledAndTheStartTexts) {
    MakeForm();
    EXPECT_EQ(form->get_title(), "Kestrova");
    EXPECT_FALSE(form->get_resizable());
    EXPECT_EQ(form->PageControl1.get_current_page(), 0);
    EXPECT_EQ(form->PageControl1.get_tab_label_text(form->TabSheet1), "Status");
    EXPECT_EQ(form->PageControl1.get_tab_label_text(form->TabSheet2), "Settings");
    EXPECT_TRUE(form->SpeedButton10.Enabled());
    EXPECT_TRUE(form->SpeedButton11.Enabled());
    EXPECT_EQ(form->Edit5.Text(), "Site Url");
    EXPECT_EQ(form->Edit6.Text(), "Search Term");
    EXPECT_EQ(form->Edit3.Text(), "");
    EXPECT_EQ(form->Edit4.Text(), "");
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_EQ(form->Memo1.Text(), "Memo1");
    EXPECT_FALSE(form->Memo1.Widget().get_visible());
    EXPECT_TRUE(form->WebBrowser1.Widget().get_visible());
    EXPECT_FALSE(form->SpeedButton2.Widget().get_can_focus());
    EXPECT_FALSE(form->SpeedButton10.Widget().get_can_focus());
}

TEST_F(MainWindowTest, PlacesTheControlsWhereTheLayoutSays) {
    MakeForm();
    form->show();
    // The client area below the menu bar, with the browser component below its bottom edge.
    Gtk::Widget& client = *form->PageControl1.get_parent();
    // The main loop hands out sizes some time after show(), so an allocation read at once would
    // not be the final one. Waiting for both mappings and the full height keeps the tables below
    // from being compared with a half-done layout.
    ASSERT_TRUE(RunUntil([&] {
        return form->get_mapped() && form->WebBrowser1.Widget().get_mapped() &&
               client.get_allocated_height() == 328;
    }));
    EXPECT_EQ(client.get_allocated_width(), 474);
    EXPECT_EQ(client.get_allocated_height(), 328);
    EXPECT_TRUE(form->WebBrowser1.Widget().get_mapped()) << "a live, shown control";

    struct Expected {
        Gtk::Widget* widget;
        int left, top, width, height;
    };
    // Left, top, width and height, in pixels. PageControl1 is 329 high in a client area of 328, so
    // its last row lies past the edge; WebBrowser1 starts at 384, which is 56 below that edge, so
    // it is mapped yet out of view.
    const Expected status[] = {
        {&form->ListView1.Widget(), 8, 24, 449, 233},
        {&form->SpeedButton10.Widget(), 8, 264, 81, 22},
        {&form->SpeedButton11.Widget(), 96, 264, 81, 22},
        {&form->SpeedButton8.Widget(), 288, 264, 81, 22},
        {&form->SpeedButton9.Widget(), 376, 264, 81, 22},
        {&form->WebBrowser1.Widget(), 184, 384, 265, 57},
        {&form->PageControl1, 0, 0, 473, 329},
    };
    for (const auto& e : status) {
        const Gdk::Rectangle r = PlaceOf(*e.widget);
        EXPECT_EQ(std::make_tuple(r.get_x(), r.get_y(), r.get_width(), r.get_height()),
                  std::make_tuple(e.left, e.top, e.width, e.height))
            << e.widget->get_name();
    }

    form->PageControl1.set_current_page(1);
    // Switching the tab only asks for a new layout. Edit6 reaching its width of 209 is the sign
    // that the settings tab has been laid out; without the wait its places could be read too
    // early.
    ASSERT_TRUE(RunUntil([&] { return form->Edit6.Widget().get_allocated_width() == 209; }));
    const Expected settings[] = {
        {&form->Edit3.Widget(), 8, 24, 209, 21},
        {&form->ListBox1.Widget(), 8, 48, 209, 177},
        {&form->Edit5.Widget(), 8, 232, 209, 21},
        {&form->SpeedButton2.Widget(), 8, 264, 65, 22},
        {&form->SpeedButton4.Widget(), 152, 264, 65, 22},
        {&form->Edit4.Widget(), 248, 24, 209, 21},
        {&form->ListBox2.Widget(), 248, 48, 209, 177},
        {&form->Edit6.Widget(), 248, 232, 209, 21},
        {&form->SpeedButton5.Widget(), 240, 264, 65, 22},
        {&form->SpeedButton7.Widget(), 384, 264, 65, 22},
    };
    for (const auto& e : settings) {
        const Gdk::Rectangle r = PlaceOf(*e.widget);
        EXPECT_EQ(std::make_tuple(r.get_x(), r.get_y(), r.get_width(), r.get_height()),
                  std::make_tuple(e.left, e.top, e.width, e.height))
            << e.widget->get_name();
    }
}

TEST_F(MainWindowTest, AFailingHandlerIsReportedWithAFullStopAndTheProgramGoesOn) {
    MakeForm();
    // A folder with the file's name makes opening it for writing fail whoever runs the tests, root
    // included, which taking away permissions would not do.
    std::filesystem::create_directory(folder.File("sites.txt"));
    // Queued before the click, because the handler runs inside Click() and needs the answer then.
    dialogs.fileAnswers.push_back(folder.File("sites.txt"));
    form->SaveListofSites1.Click();  // an exception escapes the menu handler
    ASSERT_EQ(dialogs.errorReports.size(), 1u);
    EXPECT_EQ(dialogs.errorReports[0],
              "Cannot create file \"" + folder.File("sites.txt") + "\". Is a directory.");
    form->SpeedButton2.Click();  // and the window still works
    EXPECT_EQ(form->ListBox1.Count(), 1);
}

TEST_F(MainWindowTest, AFailingCloseKeepsTheWindowOpenUntilTheFilesCanBeWritten) {
    MakeForm();
    form->show();
    std::filesystem::create_directory(folder.File("sites.txt"));
    form->Quit1.Click();
    EXPECT_TRUE(form->get_visible());
    ASSERT_EQ(dialogs.errorReports.size(), 1u);
    EXPECT_EQ(dialogs.errorReports[0],
              "Cannot create file \"" + folder.File("sites.txt") + "\". Is a directory.");
    // The close writes sites.txt first, and the failure there ends the attempt before search.txt
    // is begun.
    EXPECT_FALSE(std::filesystem::exists(folder.File("search.txt")));

    form->Close();  // the close button takes the same way
    EXPECT_TRUE(form->get_visible());
    EXPECT_EQ(dialogs.errorReports.size(), 2u);

    std::filesystem::remove(folder.File("sites.txt"));
    // With the folder gone the same click goes through: both files come out empty, as nothing was
    // entered, and the window hides.
    form->Quit1.Click();
    EXPECT_FALSE(form->get_visible());
    EXPECT_EQ(ReadBytes(folder.File("sites.txt")), "");
    EXPECT_EQ(ReadBytes(folder.File("search.txt")), "");
}

TEST_F(MainWindowTest, TheCloseButtonTakesTheSameWayAsQuit) {
    MakeForm();
    form->show();
    // GTK's close() does nothing to a window that is not realized, so the window has to be on
    // screen first.
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    std::filesystem::create_directory(folder.File("sites.txt"));
    form->close();  // what the title bar's close button and Alt+F4 send
    // GTK's close() only queues a delete event, unlike Close() in the test above, whose effect is
    // checked right after the call; the main loop must run for the handler to be reached. The
    // result is not looked at, because the count of reports below tells the same.
    RunUntil([&] { return !dialogs.errorReports.empty(); }, 2000);
    EXPECT_TRUE(form->get_visible());
    EXPECT_EQ(dialogs.errorReports.size(), 1u);
    std::filesystem::remove(folder.File("sites.txt"));
    form->close();
    EXPECT_TRUE(RunUntil([&] { return !form->get_visible(); }, 2000));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("sites.txt")));
}

TEST_F(MainWindowTest, TabOnTheSettingsTabVisitsBothListsThenTheFourBoxes) {
    MakeForm();
    GList* chain = nullptr;
    // Focus chains are deprecated in GTK 3, hence the silenced warning. The call returns true only
    // where a chain was set explicitly, so the assertion also shows that the tab does not rely on
    // GTK's order by position, which would put Edit3, at top 24, before ListBox1, at top 48.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    ASSERT_TRUE(gtk_container_get_focus_chain(GTK_CONTAINER(form->TabSheet2.gobj()), &chain));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::vector<GtkWidget*> order;
    for (GList* item = chain; item != nullptr; item = item->next)
        order.push_back(GTK_WIDGET(item->data));
    // The caller owns the list's nodes but not the widgets they point to, so only the nodes are
    // freed.
    g_list_free(chain);
    EXPECT_EQ(
        order,
        (std::vector<GtkWidget*>{
            form->ListBox1.Widget().gobj(), form->ListBox2.Widget().gobj(),
            GTK_WIDGET(form->Edit3.Widget().gobj()), GTK_WIDGET(form->Edit4.Widget().gobj()),
            GTK_WIDGET(form->Edit5.Widget().gobj()), GTK_WIDGET(form->Edit6.Widget().gobj())}));
}

TEST_F(MainWindowTest, TabVisitsOnlyTheTabsControlsAndCtrlPageDownSwitchesTabs) {
    MakeForm();
    form->show();
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    user::SetWindowFocus(*form, true);
    const auto focus = [&] { return gtk_window_get_focus(GTK_WINDOW(form->gobj())); };

    user::ClickTab(form->PageControl1, 1);
    user::Click(form->Edit3.Widget());
    const std::set<GtkWidget*> settings = {
        form->ListBox1.Widget().gobj(),          form->ListBox2.Widget().gobj(),
        GTK_WIDGET(form->Edit3.Widget().gobj()), GTK_WIDGET(form->Edit4.Widget().gobj()),
        GTK_WIDGET(form->Edit5.Widget().gobj()), GTK_WIDGET(form->Edit6.Widget().gobj())};
    // GDK reports Shift+Tab as ISO_Left_Tab, so the backward round needs that key as well as the
    // Shift state. Eight presses for six controls carry the focus past the last one, where it
    // would land on something outside the set if the round were not closed.
    for (const auto state : {GdkModifierType(0), GDK_SHIFT_MASK}) {
        for (int i = 0; i < 8; ++i) {
            user::PressKey(*form, state == 0 ? GDK_KEY_Tab : GDK_KEY_ISO_Left_Tab, state);
            GtkWidget* focused = focus();
            // The focus may sit on a widget inside one of the controls, so its parent counts too.
            EXPECT_TRUE(focused != nullptr && (settings.count(focused) > 0 ||
                                               settings.count(gtk_widget_get_parent(focused)) > 0))
                << "Tab " << i << ": " << (focused ? G_OBJECT_TYPE_NAME(focused) : "nothing");
        }
    }

    user::PressKey(*form, GDK_KEY_Page_Up, GDK_CONTROL_MASK);
    EXPECT_EQ(form->PageControl1.get_current_page(), 0) << "the keyboard still switches tabs";
    user::Click(form->ListView1.View());
    // ListView1 is the single Tab stop of the status tab, so three presses leave the focus where
    // the click put it.
    for (int i = 0; i < 3; ++i) {
        user::PressKey(*form, GDK_KEY_Tab);
        EXPECT_EQ(focus(), GTK_WIDGET(form->ListView1.View().gobj())) << "Tab " << i;
    }
    user::PressKey(*form, GDK_KEY_Page_Down, GDK_CONTROL_MASK);
    EXPECT_EQ(form->PageControl1.get_current_page(), 1);
}
