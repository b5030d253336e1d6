// Clear Status and Export to file.

#include "support/FormFixture.h"

namespace {

// The fixture's form is made after the base class has set itself up. The tests fill the table
// directly, without a run, and answer the file dialog from a list prepared beforehand.
class StatusReportTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        MakeForm();
    }
    void AddRow(const std::string& site, const std::string& term, const std::string& status) {
        form->ListView1.Add({site, {term, status}});
    }
    // The answer must be queued before the click, because the click opens the dialog; with no
    // answer waiting, the dialog counts as cancelled.
    void Export(const std::string& fileName) {
        dialogs.fileAnswers.push_back(fileName);
        form->SpeedButton9.Click();
    }
};

}  // namespace

TEST_F(StatusReportTest, ExportsOneLinePerRowInTableOrder) {
    AddRow("a.example", "price", "Found");
    AddRow("a.example", "Buy now", "Not Found");
    AddRow("x--y", "a--b", "Found");  // written unchanged, ambiguous as that is
    // An empty term keeps its place: the two separators meet and give four hyphens.
    AddRow("caf\xc3\xa9", "", "Not Found");
    Export(folder.File("report.txt"));
    EXPECT_EQ(ReadBytes(folder.File("report.txt")),
              "a.example--price--Found\r\n"
              "a.example--Buy now--Not Found\r\n"
              "x--y--a--b--Found\r\n"
              "caf\xc3\xa9----Not Found\r\n");
    EXPECT_EQ(form->ListView1.Count(), 4) << "the export leaves the table alone";
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// Exports three times to one file: no rows leave it at zero bytes, and the last export holds both
// rows once. Appending would repeat the first row.
TEST_F(StatusReportTest, AnEmptyTableEmptiesTheFileAndASecondExportReplacesTheFirst) {
    WriteBytes(folder.File("report.txt"), "old content\r\n");
    Export(folder.File("report.txt"));
    EXPECT_EQ(ReadBytes(folder.File("report.txt")), "");
    AddRow("s", "t", "Found");
    Export(folder.File("report.txt"));
    AddRow("s2", "t", "Not Found");
    Export(folder.File("report.txt"));
    EXPECT_EQ(ReadBytes(folder.File("report.txt")), "s--t--Found\r\ns2--t--Not Found\r\n");
}

TEST_F(StatusReportTest, ACancelledDialogWritesNothing) {
    AddRow("s", "t", "Found");
    form->SpeedButton9.Click();  // nothing scripted: the user cancels
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(StatusReportTest, ExportsAnEditedCaptionAsEdited) {
    AddRow("typo.exmaple", "t", "Found");
    form->ListView1.SetCaption(0, "typo.example");
    Export(folder.File("report.txt"));
    EXPECT_EQ(ReadBytes(folder.File("report.txt")), "typo.example--t--Found\r\n");
}

TEST_F(StatusReportTest, EditingTheSiteCellInPlaceChangesTheRow) {
    AddRow("old.example", "t", "Found");
    form->show();
    Gtk::TreeView& view = form->ListView1.View();
    // The cell's editor needs a view that is on the screen, so the test waits until the view is
    // mapped.
    ASSERT_TRUE(RunUntil([&] { return view.get_mapped(); }));
    view.set_cursor(Gtk::TreePath("0"), *view.get_column(0), true);  // opens the editor
    // While a cell is being edited, the entry is the view's focused child; a null pointer here
    // means that editing never began.
    auto* editor = dynamic_cast<Gtk::Entry*>(view.get_focus_child());
    ASSERT_NE(editor, nullptr);
    editor->set_text("new.example");
    editor->activate();  // Enter keeps the text
    EXPECT_EQ(form->ListView1.Item(0).Caption(), "new.example");
    EXPECT_EQ(form->ListView1.Item(0).SubItems(), (std::vector<std::string>{"t", "Found"}));
    EXPECT_FALSE(view.get_column(1)->get_clickable()) << "headers sort nothing";
}

// A row needs two sub-items, and the message gives the index of the first one missing: 0 for none,
// 1 for a lone term. A complete row stands before the short one, so a file written row by row
// would already have lost its old content.
TEST_F(StatusReportTest, AShortRowStopsTheExportBeforeTheFileIsTouched) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "List index out of bounds (0)"}, {{"term"}, "List index out of bounds (1)"}};
    WriteBytes(folder.File("report.txt"), "kept\r\n");
    for (const auto& [subItems, message] : cases) {
        form->ListView1.Clear();
        AddRow("s", "t", "Found");
        form->ListView1.Add({"short", subItems});
        // The reports would otherwise add up over the cases, and the comparison expects exactly
        // one.
        dialogs.errorReports.clear();
        Export(folder.File("report.txt"));
        EXPECT_EQ(dialogs.errorReports, (std::vector<std::string>{message}));
        EXPECT_EQ(ReadBytes(folder.File("report.txt")), "kept\r\n");
    }
}

TEST_F(StatusReportTest, TheSaveDialogProposesThePathLastConfirmedByAnyOfItsUsers) {
    form->ListBox1.Add("site");
    dialogs.fileAnswers = {folder.File("shared.txt")};
    form->SaveListofSites1.Click();
    Export(folder.File("shared.txt"));  // replaces the list file without a question
    dialogs.fileAnswers = {folder.File("other.txt")};
    form->SaveSearchTerms1.Click();
    // Nothing was confirmed before the first dialog, so it offers an empty name. The other two
    // offer "shared.txt", confirmed first for the site list and then for the export.
    EXPECT_EQ(dialogs.offeredNames,
              (std::vector<std::string>{"", folder.File("shared.txt"), folder.File("shared.txt")}));
    // The table has no rows, so the export left the file empty and the saved site is gone from it.
    EXPECT_EQ(ReadBytes(folder.File("shared.txt")), "");
}

TEST_F(StatusReportTest, ClearStatusEmptiesTheTableAndNothingElse) {
    form->SpeedButton8.Click();  // empty already: nothing shown
    AddRow("s", "t", "Found");
    form->ListBox1.Add("kept");
    // An arbitrary position in the site list, set so that a reset by the button would be noticed.
    SiteIndex = 3;
    form->SpeedButton8.Click();
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_EQ(form->ListBox1.Count(), 1);
    EXPECT_EQ(SiteIndex, 3);
    EXPECT_TRUE(dialogs.errorReports.empty());
}
