// A site that could not be checked says so: its rows keep their texts and the export its lines,
// but they are marked in the Status column with the reason one hover (or Ctrl+F1) away, and the
// progress box counts the sites not loaded.

#include <gtkmm/label.h>
#include <webkit2/webkit2.h>

#include "support/UserInput.h"
#include "support/WebKitFixture.h"

namespace {

class FailuresShownTest : public WebKitRunTest {
protected:
    // The text of the tooltip the status table shows for a row, asked as a keyboard user asks
    // (the row under the cursor, Ctrl+F1), or empty when it shows none.
    std::string TooltipOfRow(int row) {
        Gtk::TreeView& table = form->ListView1.View();
        table.set_cursor(Gtk::TreePath(std::to_string(row)));
        table.grab_focus();
        user::PressKey(*form, GDK_KEY_F1, GDK_CONTROL_MASK);
        std::string text;
        user::Settle();
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (std::string(G_OBJECT_TYPE_NAME(window->gobj())) != "GtkTooltipWindow" ||
                !window->get_visible()) {
                continue;
            }
            text = LabelTextIn(*window);
        }
        user::PressKey(*form, GDK_KEY_F1, GDK_CONTROL_MASK);  // the same keys hide it
        user::Settle();
        return text;
    }

    static std::string LabelTextIn(Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label->get_text();
        auto* container = dynamic_cast<Gtk::Container*>(&widget);
        if (container == nullptr) return {};
        for (Gtk::Widget* child : container->get_children()) {
            const std::string text = LabelTextIn(*child);
            if (!text.empty()) return text;
        }
        return {};
    }
};

}  // namespace

TEST_F(FailuresShownTest, EachFailureKindMarksItsRowsWithItsReasonAndTheExportIsUnchanged) {
    UseEngine({512});
    server.AddHtml("/read", "token-read");
    server.Add(
        "/404",
        {"<html><body>token-read on an error page</body></html>", "text/html", 404, {}, false});
    server.Add("/500", {"<html><body>token-read</body></html>", "text/html", 500, {}, false});
    server.Add("/download", {"token-read",
                             "text/html",
                             200,
                             {{"Content-Disposition", "attachment; filename=x.html"}},
                             false});
    server.AddHtml("/greedy",
                   "token-read<script>const keep = []; for (;;)"
                   " keep.push(new Uint8Array(64 << 20).fill(1))</script>");
    struct Case {
        std::string site;
        const char* reason;  // the tooltip; empty for a page read as it should be
        bool found;          // whether "token-read" is Found there
    };
    const Case cases[] = {
        {LocalServer::RefusingUrl(), "Connection refused", false},
        {server.Url("/404"), "The server answered with error 404", true},
        {server.Url("/500"), "The server answered with error 500", true},
        {server.Url("/download"), "Answered with a download", false},
        {server.Url("/greedy"), "Used more than 512 MiB of memory and was stopped", false},
        {server.Url("/read"), "", true},
    };
    std::vector<std::string> sites;
    for (const Case& c : cases) sites.push_back(c.site);
    SetLists(sites, {"token-read", "absent"});
    RunToEnd(60000);

    ASSERT_EQ(form->ListView1.Count(), 2 * static_cast<int>(std::size(cases)));
    std::string expectedExport;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.site);
        const int first = 2 * static_cast<int>(i);
        const TListItem& found = form->ListView1.Item(first);
        const TListItem& absent = form->ListView1.Item(first + 1);
        EXPECT_EQ(found.SubItem(1), c.found ? "Found" : "Not Found");
        EXPECT_EQ(absent.SubItem(1), "Not Found");
        const bool failed = *c.reason != '\0';
        EXPECT_EQ(absent.GetMark(), failed ? TListItem::Mark::Problem : TListItem::Mark::None);
        EXPECT_EQ(found.GetMark(), failed    ? TListItem::Mark::Problem
                                   : c.found ? TListItem::Mark::Good
                                             : TListItem::Mark::None);
        EXPECT_EQ(TooltipOfRow(first), c.reason);
        EXPECT_EQ(TooltipOfRow(first + 1), c.reason);
        expectedExport += c.site + "--token-read--" + (c.found ? "Found" : "Not Found") + "\r\n";
        expectedExport += c.site + "--absent--Not Found\r\n";
    }
    // Every site whose rows carry the warning sign, and in full which is which.
    EXPECT_EQ(form->Bevel1.Text(), "6/6, 5 failed");
    EXPECT_EQ(form->Bevel1.Tooltip(),
              "6 of 6 sites done, 5 not checked: 3 could not be loaded, 2 answered with an error");

    dialogs.fileAnswers.push_back(folder.File("report.txt"));
    form->SpeedButton9.Click();
    EXPECT_EQ(ReadBytes(folder.File("report.txt")), expectedExport) << "the export as it was";
    EXPECT_TRUE(dialogs.errorReports.empty());

    form->SpeedButton8.Click();
    EXPECT_EQ(form->ListView1.Count(), 0) << "the marks go with their rows";
}

TEST_F(FailuresShownTest, TheProgressBoxCountsAPageReadAfterStopCheck) {
    // The second page has loaded but not settled when the run is stopped: it is read as it
    // stands, and its rows and its count come after Stop Check.
    server.AddHtml("/a", "token-a");
    server.AddHtml("/settling",
                   "token-a<script>addEventListener('load', () => fetch('/never'))"
                   "</script>");
    server.Add("/never", {"", "text/plain", 200, {}, true});
    SetLists({server.Url("/a"), server.Url("/settling"), server.Url("/a")}, {"token-a"});
    form->SpeedButton10.Click();
    // Its load has finished (the engine has said so, not only its request for /never come).
    ASSERT_TRUE(RunUntil([&] {
        return server.Requests("/never") > 0 && form->ListView1.Count() == 1 &&
               FrontView() != nullptr && !webkit_web_view_is_loading(FrontView());
    }));
    form->SpeedButton11.Click();
    ASSERT_TRUE(RunUntil([&] { return form->ListView1.Count() == 2; }));
    EXPECT_EQ(form->Bevel1.Text(), "2 / 3");
}

// Servers that hold a page: one that never answers, one that trickles its page without end, one
// that holds a part of the page open. Each site is a failed fetch with its reason once its
// deadline has passed (shortened here), while the pages after it load on: the run ends by
// itself. A site on a port that browsers never use, and a 304 to a first visit, are failed
// fetches too, not empty pages.
TEST_F(FailuresShownTest, HeldPagesAndRefusedAddressesAreFailedFetchesAndTheRunEndsByItself) {
    kestrova::WebKitEngine::Options options;
    options.deadlines = {2'000'000, 5'000'000};
    UseEngine(options);
    server.AddHtml("/a", "token-a");
    server.Add("/silent", {"", "text/html", 200, {}, true});
    // A page that keeps arriving: its first kilobyte at once (the engine looks at that much
    // before it takes an answer as one), then a byte every half second.
    LocalServer::Page trickles;
    trickles.body = "<html><body>token-a" + std::string(1024, ' ');
    trickles.trickleMs = 500;
    server.Add("/trickles", trickles);
    server.AddHtml("/held", "token-a<img src='/never.png'>");
    server.Add("/never.png", {"", "image/png", 200, {}, true});
    server.AddHtml("/b", "token-b");
    server.Add("/304", {"", "text/html", 304, {{"ETag", "\"1\""}}, false});
    // The start of an answer, less than the engine looks at before it takes it as one, then
    // nothing more.
    LocalServer::Page started;
    started.body = "<p>token-a</p>";
    started.trickleMs = 600000;
    server.Add("/started", started);
    server.Add("/to-data",
               {"", "text/html", 302, {{"Location", "data:text/html,<p>token-a</p>"}}, false});
    struct Case {
        std::string site;
        const char* reason;  // the tooltip; empty for a page read as it should be
        const char* found;   // the term found there, if any
    };
    const Case cases[] = {
        {server.Url("/a"), "", "token-a"},
        {server.Url("/silent"), "The page did not arrive in 2 s", nullptr},
        {server.Url("/started"), "The page did not arrive in 2 s", nullptr},
        {server.Url("/to-data"), "Sent on to a data: address, which browsers do not follow",
         nullptr},
        {server.Url("/trickles"), "The page did not finish loading in 5 s", nullptr},
        {server.Url("/held"), "The page did not finish loading in 5 s", nullptr},
        {"http://127.0.0.1:6000/", "Port 6000 is one that browsers never use", nullptr},
        {server.Url("/304"), "Answered 304 Not Modified to a first visit", nullptr},
        {server.Url("/b"), "", "token-b"},
    };
    std::vector<std::string> sites;
    for (const Case& c : cases) sites.push_back(c.site);
    SetLists(sites, {"token-a", "token-b"});
    RunToEnd(30000);

    ASSERT_EQ(form->ListView1.Count(), 2 * static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.site);
        for (int term = 0; term < 2; ++term) {
            const TListItem& row = form->ListView1.Item(2 * static_cast<int>(i) + term);
            const bool found = c.found != nullptr && row.SubItem(0) == c.found;
            EXPECT_EQ(row.SubItem(1), found ? "Found" : "Not Found");
            EXPECT_EQ(row.Problem(), c.reason);
        }
    }
    EXPECT_EQ(form->Bevel1.Text(), "9/9, 7 failed");
}
