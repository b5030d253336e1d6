// Add, Delete, Clear All and the echo, on both columns.

#include "support/FormFixture.h"

namespace {

// The controls of one column and the words of its messages.
struct Column {
    const char* name;
    // Member pointers, so the table can be built before there is any form. A test binds them to
    // its own form with `(*form).*`, as in `(*form).*GetParam().input`.
    TEdit TForm1::*input;
    TEdit TForm1::*echo;
    TListBox TForm1::*list;
    TSpeedButton TForm1::*add;
    TSpeedButton TForm1::*remove;
    TSpeedButton TForm1::*clear;
    std::string startText, emptyMessage, duplicatePrefix;
};

// The initialisers follow the field order of Column. Two edits swapped here would still compile,
// since input and echo have the same type.
const Column kColumns[] = {
    {"sites", &TForm1::Edit5, &TForm1::Edit3, &TForm1::ListBox1, &TForm1::SpeedButton2,
     &TForm1::SpeedButton3, &TForm1::SpeedButton4, "Site Url", "Please type in a url to add",
     "The site "},
    {"terms", &TForm1::Edit6, &TForm1::Edit4, &TForm1::ListBox2, &TForm1::SpeedButton5,
     &TForm1::SpeedButton6, &TForm1::SpeedButton7, "Search Term", "Please type Search Term to add",
     "The search term "},
};

// googletest finds this overload through the argument's namespace and prints the short name in
// failures instead of the bytes of the struct.
void PrintTo(const Column& column, std::ostream* out) { *out << column.name; }

class ListEditingTest : public FormTest, public ::testing::WithParamInterface<Column> {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // Comes after the base set-up and before any helper below, since each of them dereferences
        // `form`.
        MakeForm();
    }
    TEdit& Input() { return (*form).*GetParam().input; }
    TEdit& Echo() { return (*form).*GetParam().echo; }
    TListBox& List() { return (*form).*GetParam().list; }
    void Add(const std::string& text) {
        Input().SetText(text);
        ((*form).*GetParam().add).Click();
    }
    void Delete() { ((*form).*GetParam().remove).Click(); }
    void ClearAll() { ((*form).*GetParam().clear).Click(); }
};

}  // namespace

TEST_P(ListEditingTest, AddTakesTheInputAsTypedAndKeepsSelectionAndEcho) {
    ((*form).*GetParam().add).Click();  // the start text is ordinary text
    // These entries differ only in spaces. If Add trimmed its input, the third would be empty and
    // the fourth a duplicate, and both would be refused.
    Add("  padded ");
    Add("   ");
    Add("padded");
    EXPECT_EQ(List().Items(),
              (std::vector<std::string>{GetParam().startText, "  padded ", "   ", "padded"}));
    EXPECT_TRUE(dialogs.errorBoxes.empty());

    List().SelectAsUser(1);
    EXPECT_EQ(Echo().Text(), "  padded ");
    // An entry appended at the end must not move the selection, so index 1 still means "  padded
    // ".
    Add("another");
    EXPECT_EQ(List().ItemIndex(), 1);
    EXPECT_EQ(Echo().Text(), "  padded ");
    EXPECT_EQ(Input().Text(), "another");
}

TEST_P(ListEditingTest, AddRefusesAnEmptyInputAndAnEntryThatExistsInAnyCase) {
    Add("abc");
    Add("");
    // Refused because of "abc", but the message must quote the text as typed, "ABC", not the entry
    // it collided with.
    Add("ABC");
    Add("abc");
    EXPECT_EQ(List().Items(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(dialogs.errorBoxes,
              (std::vector<std::string>{GetParam().emptyMessage,
                                        GetParam().duplicatePrefix + "ABC already exists",
                                        GetParam().duplicatePrefix + "abc already exists"}));
    // A refused text stays in the input, where the user can correct it.
    EXPECT_EQ(Input().Text(), "abc");
}

TEST_P(ListEditingTest, AddComparesWithRepeatedAndEmptyEntriesFromAFile) {
    // Assign puts in entries that Add would refuse, as a list file can: an empty one and a
    // repeated one.
    List().Assign({"", "x", "dup", "dup"});
    Add("DUP");
    Add("y");
    EXPECT_EQ(List().Items(), (std::vector<std::string>{"", "x", "dup", "dup", "y"}));
    // "DUP" matches two entries but gives one message, and "y" gives none.
    EXPECT_EQ(dialogs.errorBoxes.size(), 1u);
}

TEST_P(ListEditingTest, DeleteRemovesOnlyTheSelectedEntryAndEmptiesTheEcho) {
    List().Assign({"a", "same", "same", "b"});
    // The second of two equal entries: a removal by text instead of by index could take both.
    List().SelectAsUser(2);
    EXPECT_EQ(Echo().Text(), "same");
    Delete();
    EXPECT_EQ(List().Items(), (std::vector<std::string>{"a", "same", "b"}));
    EXPECT_EQ(List().ItemIndex(), -1) << "the entry that moved up is not selected";
    EXPECT_EQ(Echo().Text(), "");
    EXPECT_TRUE(dialogs.errorBoxes.empty());
}

TEST_P(ListEditingTest, DeleteWithoutSelectionComplainsThenEmptiesTheEcho) {
    List().Assign({"a"});
    // Text with no selection behind it shows that the echo is emptied on the failing path too.
    Echo().SetText("typed by the user");
    Delete();
    // Both columns expect this same wording, so it is not a field of Column.
    EXPECT_EQ(dialogs.errorBoxes, (std::vector<std::string>{"Select a site to remove"}));
    EXPECT_EQ(Echo().Text(), "");
    EXPECT_EQ(List().Count(), 1);
}

TEST_P(ListEditingTest, ClearAllEmptiesListAndEchoWithoutAsking) {
    ClearAll();  // an empty list: nothing shown
    List().Assign({"a", "b"});
    List().SelectAsUser(0);
    ClearAll();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(Echo().Text(), "");
    EXPECT_TRUE(dialogs.errorBoxes.empty());
}

TEST_P(ListEditingTest, EchoShowsTheSelectedEntryAndAnEmptyEntryEmptiesIt) {
    List().Assign({"first", "", "caf\xc3\xa9"});
    // The non-empty entry is selected first. Otherwise the echo would be empty from the start and
    // the last check would prove nothing.
    List().SelectAsUser(2);
    EXPECT_EQ(Echo().Text(), "caf\xc3\xa9");
    List().SelectAsUser(1);
    EXPECT_EQ(Echo().Text(), "");
}

// Each test runs once per column, and the name generator ends its name in "sites" or "terms"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(BothColumns, ListEditingTest, ::testing::ValuesIn(kColumns),
                         [](const auto& info) { return std::string(info.param.name); });
