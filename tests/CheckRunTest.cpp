// The check run's logic, driven by scripted page completions.

#include "support/FormFixture.h"

namespace {

// Start and Stop click the form's buttons, so a disabled one swallows the call. Pages complete
// only when a test says so, which fixes the order of edits, clicks and completions.
class CheckRunTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        MakeForm();
    }
    void Start() { form->SpeedButton10.Click(); }
    void Stop() { form->SpeedButton11.Click(); }
};

}  // namespace

TEST_F(CheckRunTest, RefusesToStartWithoutSitesOrTerms) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{}, {"t"}}, {{"s"}, {}}, {{}, {}}};
    for (const auto& [sites, terms] : cases) {
        SetLists(sites, terms);
        // Neither 0, where a run begins, nor a position in these lists, so a refused start that
        // reset the index would show.
        SiteIndex = 7;
        Start();
        EXPECT_EQ(SiteIndex, 7);
        EXPECT_TRUE(form->SpeedButton10.Enabled() && form->SpeedButton11.Enabled());
        EXPECT_TRUE(engine->navigations.empty());
    }
    EXPECT_EQ(dialogs.errorBoxes,
              std::vector<std::string>(3, "You must have a site or search term added"));
}

// Each site is loaded once and checked for all terms: 3 completions give 3 x 2 = 6 rows, site by
// site. Terms match as substrings, so "alphabeta" counts for both.
TEST_F(CheckRunTest, MakesOneRowPerSiteAndTermInOrderAndEndsByItself) {
    SetLists({"a.example", "b.example", "c.example"}, {"alpha", "beta"});
    Start();
    EXPECT_TRUE(Running());
    engine->Complete("<p>alpha</p>");
    engine->Complete("<p>beta</p>");
    EXPECT_TRUE(Running());
    engine->Complete("<p>alphabeta</p>");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(engine->navigations,
              (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a.example|alpha|Found", "a.example|beta|Not Found",
                                                "b.example|alpha|Not Found", "b.example|beta|Found",
                                                "c.example|alpha|Found", "c.example|beta|Found"}));
    EXPECT_EQ(form->Memo1.Text(), "<p>alphabeta</p>");
    // The site index stays on the last site, while the term index ends one past the last term.
    EXPECT_EQ(SiteIndex, 2);
    EXPECT_EQ(TermIndex, 2);

    Start();  // a second run appends
    engine->Complete("");
    EXPECT_EQ(form->ListView1.Count(), 8);
    EXPECT_EQ(Rows()[6], "a.example|alpha|Not Found");
}

// Stop is enabled before the first run and reaches the engine. After a stop, a completion still
// gets its row, but "two" is not loaded.
TEST_F(CheckRunTest, StopBeforeAnyRunAndCompletionsAfterStopMakeRowsButMoveNothing) {
    SetLists({"one", "two"}, {"x"});
    Stop();
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(Idle());

    Start();
    Stop();
    engine->Complete("x");  // a page that reloads itself after the stop
    EXPECT_EQ(Rows(), (std::vector<std::string>{"one|x|Found"}));
    EXPECT_EQ(engine->navigations.size(), 1u);
    EXPECT_TRUE(Idle());
}

// The lists are read when a page completes, not copied at the start. "y" is added while "one" is
// still loading, so even the first page gets a row for it.
TEST_F(CheckRunTest, ReadsTheListsAfreshAtEveryPage) {
    SetLists({"one", "two"}, {"x"});
    Start();
    form->ListBox1.Add("three");  // appended during the run: visited
    form->ListBox2.Add("y");      // added: rows from the next page on
    engine->Complete("x");
    engine->Complete("y");
    engine->Complete("");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(engine->navigations, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"one|x|Found", "one|y|Not Found", "two|x|Not Found",
                                        "two|y|Found", "three|x|Not Found", "three|y|Not Found"}));
}

// A row takes its site name from the list position at completion, so the page loaded for "two" is
// labelled "three". Position 1 is by then the last, which ends the run.
TEST_F(CheckRunTest, ASiteRemovedBeforeTheCurrentOneShiftsTheLabels) {
    SetLists({"one", "two", "three"}, {"x"});
    Start();
    engine->Complete("");      // one; now loading two (SiteIndex 1)
    form->ListBox1.Delete(0);  // "three" moves up into position 1
    engine->Complete("");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"one|x|Not Found", "three|x|Not Found"}));
}

TEST_F(CheckRunTest, WithAllTermsRemovedTheRunStillVisitsEverySite) {
    SetLists({"one", "two"}, {"x"});
    Start();
    form->ListBox2.Clear();
    engine->Complete("x");
    engine->Complete("x");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(engine->navigations.size(), 2u);
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_EQ(form->Memo1.Text(), "x");
}

// The first page moves the site index to 1, which the emptied list no longer holds. The memo is
// filled before the site is looked up, and the failure comes before the run can end, so it takes
// Stop to end it.
TEST_F(CheckRunTest, AllSitesRemovedReportsTheIndexLeavesNoRowAndKeepsRunning) {
    SetLists({"one", "two"}, {"x"});
    Start();
    engine->Complete("");
    form->ListBox1.Clear();
    engine->Complete("x");
    EXPECT_EQ(dialogs.errorReports, (std::vector<std::string>{"List index out of bounds (1)"}));
    EXPECT_EQ(form->ListView1.Count(), 1) << "no half-made row";
    EXPECT_TRUE(Running());
    EXPECT_EQ(form->Memo1.Text(), "x");
    Stop();
    EXPECT_TRUE(Idle());
}

// Without terms no site name is looked up, so the emptied site list raises no index error, unlike
// in the test above.
TEST_F(CheckRunTest, BothListsEmptiedEndTheRunWithoutRows) {
    SetLists({"one", "two"}, {"x"});
    Start();
    form->ListBox1.Clear();
    form->ListBox2.Clear();
    engine->Complete("x");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// A plain substring search would find an empty term in any text, so the check has to treat it as a
// case of its own.
TEST_F(CheckRunTest, AnEmptyTermIsNeverFound) {
    SetLists({"one"}, {"", "a"});
    Start();
    engine->Complete("a");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"one||Not Found", "one|a|Found"}));
}

// The failure comes before the memo is written, so it keeps its initial text, and before the next
// site is loaded.
TEST_F(CheckRunTest, ADocumentWithoutBodyIsReportedAndLeavesTheRunWaiting) {
    SetLists({"one", "two"}, {"x"});
    Start();
    engine->CompleteWithoutBody();
    // The final stop is added by the report because the message ends in a letter; the index error
    // ends in ')', which sorts before '.', and gains none.
    EXPECT_EQ(dialogs.errorReports,
              (std::vector<std::string>{"Method 'body' not supported by automation object."}));
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_EQ(form->Memo1.Text(), "Memo1");
    EXPECT_EQ(engine->navigations.size(), 1u);
    EXPECT_TRUE(Running());
}

TEST_F(CheckRunTest, ClearStatusDuringARunLetsLaterRowsFillTheEmptiedTable) {
    SetLists({"one", "two"}, {"x"});
    Start();
    engine->Complete("");
    form->SpeedButton8.Click();
    engine->Complete("x");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"two|x|Found"}));
}

// A second start that got through would load "one" again and reset the index; a stop that got
// through would raise the engine's count.
TEST_F(CheckRunTest, ADisabledButtonIgnoresClicks) {
    SetLists({"one", "two"}, {"x"});
    Start();
    engine->Complete("x");
    Start();  // disabled while the run goes on
    EXPECT_EQ(engine->navigations, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(SiteIndex, 1);
    engine->Complete("x");
    ASSERT_TRUE(Idle());
    Stop();  // disabled once the run has ended
    EXPECT_EQ(engine->stops, 0);
    EXPECT_TRUE(Idle());
}

// A box runs its own event loop, so a page can complete before the click that opened the box
// returns. That completion must be handled at once: row made, index at 1, "b" loading.
TEST_F(CheckRunTest, APageCompletesBehindEveryKindOfBox) {
    struct Box {
        const char* name;
        std::function<void()> open;
    };
    const Box boxes[] = {
        {"the error box", [&] { form->SpeedButton3.Click(); }},
        {"the standard error report",
         [&] {
             std::filesystem::create_directory(folder.File("sites.txt"));
             form->Quit1.Click();  // the list files cannot be written
             std::filesystem::remove(folder.File("sites.txt"));
         }},
        {"the save dialog",
         [&] {
             dialogs.fileAnswers = {std::nullopt};
             form->SaveListofSites1.Click();
         }},
        {"the open dialog",
         [&] {
             dialogs.fileAnswers = {std::nullopt};
             form->LoadListofSites1.Click();
         }},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        form->SpeedButton8.Click();
        SetLists({"a", "b", "c"}, {"t"});
        Start();
        dialogs.whileBoxOpen = [&] {
            // Cleared first so that the hook runs once; finding it null afterwards proves that a
            // box did open.
            dialogs.whileBoxOpen = nullptr;
            engine->Complete("t");  // the box's own event loop handles the completion
        };
        box.open();
        EXPECT_EQ(dialogs.whileBoxOpen, nullptr) << "no box opened";
        EXPECT_EQ(Rows(), std::vector<std::string>{"a|t|Found"});
        EXPECT_EQ(SiteIndex, 1);
        EXPECT_EQ(engine->navigations.back(), "b");
        EXPECT_TRUE(Running());
        Stop();
    }
}

TEST_F(CheckRunTest, EachNavigationSaysWhichEntriesFollowAsTheListNowStands) {
    SetLists({"a", "b", "c", "d"}, {"t"});
    Start();
    engine->Complete("");
    form->ListBox1.Delete(3);  // edited during the run: what follows is read afresh
    form->ListBox1.Add("e");
    engine->Complete("");
    engine->Complete("");
    engine->Complete("");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(engine->navigations, (std::vector<std::string>{"a", "b", "c", "e"}));
    // At most two entries are announced. At "b" the list still ends in "d", so "c" and "d" follow;
    // by "c" the edit has put "e" in place of "d", and nothing follows "e".
    EXPECT_EQ(engine->following,
              (std::vector<std::vector<std::string>>{{"b", "c"}, {"c", "d"}, {"e"}, {}}));
}

// The box shows pages done out of the sites now listed; a page counts once, however often it
// completes.
TEST_F(CheckRunTest, TheBoxBesideStopCheckShowsHowFarTheRunIs) {
    SetLists({"a", "b", "c"}, {"t"});
    EXPECT_EQ(form->Bevel1.Text(), "");
    Start();
    EXPECT_EQ(form->Bevel1.Text(), "0 / 3");
    engine->Complete("");
    EXPECT_EQ(form->Bevel1.Text(), "1 / 3");
    form->ListBox1.Add("d");  // of the list as it is now
    engine->Complete("");
    EXPECT_EQ(form->Bevel1.Text(), "2 / 4");
    Stop();
    engine->Complete("");  // the page awaited at Stop: its rows come, and so does its count
    EXPECT_EQ(form->Bevel1.Text(), "3 / 4");
    EXPECT_EQ(form->ListView1.Count(), 3);
    engine->Complete("");  // the same page reloading itself: more rows, no more sites
    EXPECT_EQ(form->Bevel1.Text(), "3 / 4");
    Start();
    EXPECT_EQ(form->Bevel1.Text(), "0 / 4");
    for (int i = 0; i < 4; ++i) {
        kestrova::DocumentSnapshot page;
        // Pages 1 and 3 fail, which gives 2 failures in 4; a failed page still counts as done.
        if (i % 2 == 1) page.notLoaded = "Connection refused";
        engine->CompleteWith(page);
    }
    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->Bevel1.Text(), "4/4, 2 failed");
    Start();
    EXPECT_EQ(form->Bevel1.Text(), "0 / 4") << "a new run counts afresh";
}
