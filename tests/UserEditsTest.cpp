// What the user types or chooses is never lost and nothing is chosen for them: in-place edits
// of a row's site, and selections that only the user makes. Worked with clicks and keys.

#include <gtkmm/entry.h>

#include "support/FormFixture.h"
#include "support/UserInput.h"

namespace {

class UserEditsTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        MakeForm();
        form->show();
        ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
        user::SetWindowFocus(*form, true);
    }

    // One finished page: a row for "old.example".
    void MakeARow() {
        SetLists({"old.example"}, {"t"});
        form->SpeedButton10.Click();
        engine->Complete("t");
        ASSERT_EQ(form->ListView1.Count(), 1);
    }

    // Selects the row with a click, opens the editor on its site as a second click does, and
    // types.
    void TypeIntoTheSiteCell(const std::string& text) {
        Gtk::TreeView& view = form->ListView1.View();
        user::ClickCell(view, 0, 0);
        ASSERT_EQ(form->ListView1.View().get_selection()->count_selected_rows(), 1);
        view.set_cursor(Gtk::TreePath("0"), *view.get_column(0), true);
        ASSERT_TRUE(form->ListView1.Editing());
        user::PressKey(*form, GDK_KEY_a, GDK_CONTROL_MASK);
        for (const char c : text) user::PressKey(*form, gdk_unicode_to_keyval(c));
    }

    std::string Caption() const { return form->ListView1.Item(0).Caption(); }
};

}  // namespace

TEST_F(UserEditsTest, AnInPlaceEditIsKeptOnEveryWayOfLeavingButEsc) {
    const std::string exported = folder.File("export.txt");
    struct Way {
        const char* name;
        std::function<void()> leave;
        std::string caption;
    };
    const Way ways[] = {
        {"Enter", [&] { user::PressKey(*form, GDK_KEY_Return); }, "new.example"},
        {"Esc", [&] { user::PressKey(*form, GDK_KEY_Escape); }, "old.example"},
        {"a click on the Settings tab", [&] { user::ClickTab(form->PageControl1, 1); },
         "new.example"},
        {"the window losing the focus", [&] { user::SetWindowFocus(*form, false); }, "new.example"},
        {"a click on Export to file",
         [&] {
             dialogs.fileAnswers.push_back(exported);
             user::Click(form->SpeedButton9.Widget());
         },
         "new.example"},
        {"closing the window",
         [&] {
             form->close();  // as the title bar's close button does
             RunUntil([&] { return !form->get_visible(); }, 2000);
         },
         "new.example"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        form->SpeedButton8.Click();
        form->PageControl1.set_current_page(0);
        form->show();
        user::SetWindowFocus(*form, true);
        MakeARow();
        TypeIntoTheSiteCell("new.example");
        way.leave();
        EXPECT_FALSE(form->ListView1.Editing());
        EXPECT_EQ(Caption(), way.caption);
    }
    EXPECT_EQ(ReadBytes(exported), "new.example--t--Found\r\n");
}

TEST_F(UserEditsTest, ClearStatusEndsAnOpenEditAndEmptiesTheTable) {
    MakeARow();
    TypeIntoTheSiteCell("new.example");
    user::Click(form->SpeedButton8.Widget());
    EXPECT_FALSE(form->ListView1.Editing());
    EXPECT_EQ(form->ListView1.Count(), 0);
}

TEST_F(UserEditsTest, OnlyTheUserSelectsAnEntryOrARow) {
    MakeARow();
    WriteBytes(folder.File("sites.txt"), "s1\r\ns2\r\n");
    WriteBytes(folder.File("search.txt"), "t1\r\nt2\r\n");
    form->FormCreate(form.get());
    const auto nothingSelected = [&] {
        return form->ListBox1.ItemIndex() == -1 && form->ListBox2.ItemIndex() == -1 &&
               form->ListView1.View().get_selection()->count_selected_rows() == 0 &&
               form->Edit3.Text().empty() && form->Edit4.Text().empty();
    };

    // Into a box, away to the other tab and back: the focus returns to a list.
    user::ClickTab(form->PageControl1, 1);
    user::Click(form->Edit5.Widget());
    user::ClickTab(form->PageControl1, 0);
    EXPECT_TRUE(nothingSelected());
    user::ClickTab(form->PageControl1, 1);
    EXPECT_TRUE(nothingSelected());

    // Into each list with the keyboard.
    user::Click(form->Edit3.Widget());
    user::PressKey(*form, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(form->ListBox2.View().is_focus());
    user::PressKey(*form, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(form->ListBox1.View().is_focus());
    EXPECT_TRUE(nothingSelected());

    // Delete has nothing to remove until the user picks an entry.
    user::Click(form->SpeedButton3.Widget());
    user::Click(form->SpeedButton6.Widget());
    EXPECT_EQ(dialogs.errorBoxes, std::vector<std::string>(2, "Select a site to remove"));
    EXPECT_EQ(form->ListBox1.Count(), 2);
    EXPECT_EQ(form->ListBox2.Count(), 2);

    // The user's own choice still selects, and the keys move it.
    user::ClickCell(form->ListBox1.View(), 1, 0);
    EXPECT_EQ(form->ListBox1.ItemIndex(), 1);
    EXPECT_EQ(form->Edit3.Text(), "s2");
    user::PressKey(*form, GDK_KEY_Up);
    EXPECT_EQ(form->Edit3.Text(), "s1");
}

TEST_F(UserEditsTest, AnEditorLeftWithoutTypingKeepsALongCaptionWhole) {
    // Longer than a row draws: the editor opens on the caption cut short.
    const std::string site = "http://example.com/" + std::string(5000, 'x');
    SetLists({site}, {"t"});
    form->SpeedButton10.Click();
    engine->Complete("t");
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Enter", [&] { user::PressKey(*form, GDK_KEY_Return); }},
        {"a click on the Settings tab", [&] { user::ClickTab(form->PageControl1, 1); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        form->PageControl1.set_current_page(0);
        Gtk::TreeView& view = form->ListView1.View();
        user::ClickCell(view, 0, 0);
        view.set_cursor(Gtk::TreePath("0"), *view.get_column(0), true);
        ASSERT_TRUE(form->ListView1.Editing());
        leave();
        EXPECT_FALSE(form->ListView1.Editing());
        EXPECT_EQ(Caption(), site);
    }
    const std::string exported = folder.File("export.txt");
    dialogs.fileAnswers.push_back(exported);
    form->SpeedButton9.Click();
    EXPECT_TRUE(SameBytes(ReadBytes(exported), site + "--t--Found\r\n"));
}
