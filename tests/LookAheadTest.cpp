// Pages in flight: while the run waits for one site, the next ones load in further views. Nothing
// a user sees changes but the speed: the rows are those of one page at a time, whatever the run
// meets and however the lists are edited meanwhile.

#include <glibmm/main.h>
#include <signal.h>

#include <set>

#include "engine/Confinement.h"
#include "support/WebKitFixture.h"

namespace {

class LookAheadTest : public WebKitRunTest {
protected:
    // Runs the sites to their end with `edit` applied to the lists right after the first
    // completion (inside it, as a user's edit lands between two pages), and gives the terms
    // found for each row's site.
    std::vector<std::string> FoundInARun(const std::vector<std::string>& sites,
                                         const std::vector<std::string>& terms,
                                         const std::function<void(TForm1&)>& edit) {
        form->SpeedButton8.Click();
        SetLists(sites, terms);
        const auto handler = form->WebBrowser1.OnDocumentComplete;
        int completions = 0;
        form->WebBrowser1.OnDocumentComplete = [&](TObject* sender, const std::string& url) {
            handler(sender, url);
            if (++completions == 1) edit(*form);
        };
        RunToEnd(60000);
        form->WebBrowser1.OnDocumentComplete = handler;
        return FoundBySite();
    }
};

}  // namespace

TEST_F(LookAheadTest, ListsEditedDuringARunGiveTheRowsOfOnePageAtATime) {
    // Each page holds its own word; a row is labelled with the entry at the run's place as the
    // list holds it when the page completes, whichever page that is.
    const char* const pages[] = {"a", "b", "c", "c2", "d", "e"};
    std::vector<std::string> terms;
    for (const char* page : pages) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string at -O3.
        server.AddHtml(std::string("/").append(page), std::string(page).append("-token"));
        terms.push_back(std::string(page).append("-token"));
    }
    const auto url = [&](const char* page) { return server.Url(std::string("/").append(page)); };
    const auto found = [&](const char* site, const char* page) {
        return url(site) + ": " + std::string(page).append("-token");
    };
    struct Case {
        const char* name;
        std::vector<std::string> sites;
        std::function<void(TForm1&)> edit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"an entry changed after its preload started",
         {url("a"), url("b"), url("c"), url("d")},
         [&](TForm1& f) {
             f.ListBox1.Delete(2);
             f.ListBox1.Add(url("c2"));
         },
         {found("a", "a"), found("b", "b"), found("d", "d"), found("c2", "c2")}},
        {"entries removed and inserted ahead",
         {url("a"), url("b"), url("c"), url("d"), url("e")},
         [&](TForm1& f) {
             f.ListBox1.Delete(2);
             f.ListBox1.Delete(2);
             f.ListBox1.Add(url("c"));
         },
         {found("a", "a"), found("b", "b"), found("e", "e"), found("c", "c")}},
        // b was asked for; its rows take the entry now at its place.
        {"an entry before the current one removed",
         {url("a"), url("b"), url("c"), url("d")},
         [&](TForm1& f) { f.ListBox1.Delete(0); },
         {found("a", "a"), found("c", "b"), found("d", "d")}},
        {"repeated entries",
         {url("a"), url("b"), url("a"), url("b"), url("a")},
         [](TForm1&) {},
         {found("a", "a"), found("b", "b"), found("a", "a"), found("b", "b"), found("a", "a")}},
        {"sites appended",
         {url("a"), url("b")},
         [&](TForm1& f) {
             f.ListBox1.Add(url("e"));
             f.ListBox1.Add(url("e"));
         },
         {found("a", "a"), found("b", "b"), found("e", "e"), found("e", "e")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseEngine({0, kestrova::kSandboxLauncher, 1});
        EXPECT_EQ(FoundInARun(c.sites, terms, c.edit), c.expected) << "one page at a time";
        UseEngine({});
        EXPECT_EQ(FoundInARun(c.sites, terms, c.edit), c.expected) << "pages in flight";
        EXPECT_TRUE(dialogs.errorReports.empty());
    }
}

TEST_F(LookAheadTest, NothingLoadedAheadOutlivesStopCheckOrTheRun) {
    // Slow pages: when the run is stopped, the ones after the first are still on their way.
    server.AddHtml("/a", "token-a");
    for (const char* page : {"/b", "/c"}) {
        server.Add(page, {"<!DOCTYPE html><html><body>token-old</body></html>",
                          "text/html",
                          200,
                          {},
                          false,
                          1500});
    }
    SetLists({server.Url("/a"), server.Url("/b"), server.Url("/c")},
             {"token-a", "token-old", "token-new"});
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return form->ListView1.Count() == 3; }));
    form->SpeedButton11.Click();
    RunFor(2500);  // the slow answers arrive: nothing is made of them
    EXPECT_EQ(form->ListView1.Count(), 3);
    // At most the view the run waited on keeps a web process until the next run (none when its
    // page was read ahead), for half a second on end: the engine may start a short-lived one
    // meanwhile.
    gint64 oneSince = 0;
    const auto oneWebProcessLeft = [&] {
        if (kestrova::OurWebProcesses().size() > 1) {
            oneSince = 0;
            return false;
        }
        if (oneSince == 0) oneSince = g_get_monotonic_time();
        return g_get_monotonic_time() - oneSince >= 500'000;
    };
    EXPECT_TRUE(RunUntil(oneWebProcessLeft));

    // The sites change; the next run sees them as they are now.
    for (const char* page : {"/b", "/c"}) server.AddHtml(page, "token-new");
    form->SpeedButton8.Click();
    SetLists({server.Url("/b"), server.Url("/c")}, {"token-a", "token-old", "token-new"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/b") + ": token-new",
                                                       server.Url("/c") + ": token-new"}));
    oneSince = 0;
    EXPECT_TRUE(RunUntil(oneWebProcessLeft));
}

TEST_F(LookAheadTest, APageThatNeverSettlesHoldsUpOnlyItself) {
    // The first page changes its document on every animation frame: it is read at the cap, and
    // meanwhile the pages after it are loaded and read, more of them than load at once.
    server.AddHtml("/busy", "token-busy <span id=t></span>",
                   "<script>const tick = () => { t.textContent = performance.now();"
                   " requestAnimationFrame(tick); }; requestAnimationFrame(tick);</script>");
    std::vector<std::string> sites = {server.Url("/busy")};
    std::vector<std::string> expected = {server.Url("/busy") + ": token-busy"};
    std::vector<std::string> terms = {"token-busy"};
    for (int i = 0; i < 3 * kestrova::kPagesInFlight; ++i) {
        const std::string path = "/quiet" + std::to_string(i);
        const std::string token = "token-" + std::to_string(i) + "-";
        server.AddHtml(path, token);
        sites.push_back(server.Url(path));
        expected.push_back(server.Url(path) + ": " + token);
        terms.push_back(token);
    }
    SetLists(sites, terms);
    form->SpeedButton10.Click();
    const std::string last = "/quiet" + std::to_string(3 * kestrova::kPagesInFlight - 1);
    ASSERT_TRUE(RunUntil([&] { return server.Requests(last) > 0 || form->ListView1.Count() > 0; }));
    EXPECT_EQ(form->ListView1.Count(), 0) << "the pages after the busy one waited for it";
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 60000));
    EXPECT_EQ(FoundBySite(), expected);
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// Stop Check while the views are still being made ready (their processes slow to start, as on a
// busy machine): the empty pages they load to start as a new tab are none of the run's, and no
// row comes of them.
TEST_F(LookAheadTest, StopWhileViewsAreMadeReadyLeavesNoRow) {
    server.AddHtml("/a", "token-a");
    server.AddHtml("/b", "token-b");
    SetLists({server.Url("/a"), server.Url("/b"), server.Url("/a?again")}, {"token-a", "token-b"});
    std::set<pid_t> seen;
    sigc::connection starver = StarveNewWebProcesses(seen, 1500);
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }));
    form->SpeedButton11.Click();
    RunFor(3000);  // the processes go on, and their empty pages load
    starver.disconnect();
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_EQ(server.Requests("/a") + server.Requests("/b"), 0);
}

// One page at a time: the view done with a page forgets its site while the next page loads in
// another, and serves the page after, however long each page takes. No web process is started
// per page.
TEST_F(LookAheadTest, OnePageAtATimeTakesTurnsInTwoViews) {
    LocalServer::Page slow;
    slow.body = "<!DOCTYPE html><html><body>token</body></html>";
    slow.delayMs = 1100;  // longer than a moment between two pages
    server.Add("/page", slow);
    kestrova::WebKitEngine::Options options;
    options.pagesInFlight = 1;
    UseEngine(options);
    std::vector<std::string> sites;
    for (int i = 0; i < 5; ++i) sites.push_back(server.Url("/page?" + std::to_string(i)));
    SetLists(sites, {"token"});
    RunToEnd();
    EXPECT_EQ(form->ListView1.Count(), 5);
    EXPECT_LE(webkit->Reads().times.viewsMade, 3) << "a view forgets its site in one page's time";
    // Once the run is over, the spare view goes: one web process is left, the last page's.
    EXPECT_TRUE(RunUntil([] { return kestrova::OurWebProcesses().size() <= 1; }));
}

// Pages in flight share the machine's cores only while they work: a page whose scripts still run
// after its load holds its core until it is read, and the next page waits for it; a page left to
// the settle rule only waits, and the next page loads meanwhile. One core here, whatever the
// machine's.
TEST_F(LookAheadTest, OnlyAPageLeftToTheSettleRuleLetsTheNextOneLoad) {
    struct Case {
        const char* name;
        const char* script;
        bool nextLoadsMeanwhile;
    };
    const Case cases[] = {
        // Longer than a web process takes to start for the next page.
        {"scripts busy after the load",
         "<script>onload = () => setTimeout(() => { const end = performance.now() + 2000;"
         " while (performance.now() < end); t.textContent = 'token-late'; });</script>",
         false},
        // A timer given code as text is not followed: only the settle rule reads the page, once
        // the request the timer sends has its answer, held until the next page is asked for
        // (however long its web process takes to start).
        {"scripts not followed",
         "<script>setTimeout(\"t.textContent = 'token-late'; fetch('/gate')\", 50);</script>",
         true},
    };
    LocalServer::Page held;
    held.neverAnswers = true;
    LocalServer::Page opened;
    opened.contentType = "text/plain";
    kestrova::WebKitEngine::Options options;
    options.pagesInFlight = 4;
    options.pagesAtWork = 1;
    UseEngine(options);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = "/first" + std::to_string(round);
        const std::string next = "/next" + std::to_string(round++);
        server.AddHtml(first, "<span id=t></span>", c.script);
        server.AddHtml(next, "token-next");
        server.Add("/gate", held);
        SetLists({server.Url(first), server.Url(next)}, {"token-late", "token-next"});
        const auto handler = form->WebBrowser1.OnDocumentComplete;
        std::optional<int> nextAskedBeforeFirstRead;
        form->WebBrowser1.OnDocumentComplete = [&](TObject* sender, const std::string& url) {
            if (!nextAskedBeforeFirstRead) nextAskedBeforeFirstRead = server.Requests(next);
            handler(sender, url);
        };
        form->SpeedButton10.Click();
        // Without its answer the first page is read at the settle rule's cap at the latest.
        ASSERT_TRUE(RunUntil([&] { return server.Requests(next) > 0 || Idle(); }, 30000));
        server.AnswerHeld("/gate", opened);
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, 30000)) << "the run did not end";
        form->WebBrowser1.OnDocumentComplete = handler;
        EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url(first) + ": token-late",
                                                           server.Url(next) + ": token-next"}));
        ASSERT_TRUE(nextAskedBeforeFirstRead.has_value());
        EXPECT_EQ(*nextAskedBeforeFirstRead > 0, c.nextLoadsMeanwhile);
        form->SpeedButton8.Click();
    }
}
