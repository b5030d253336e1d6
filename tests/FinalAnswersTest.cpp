// Every site whose server has given its final answer moves the run on, whatever that answer is,
// and a stuck or greedy page never outlives Stop Check.

#include <glib/gstdio.h>

#include "support/WebKitFixture.h"

namespace {

// Builds on WebKitRunTest, whose form, server and dialogs the tests share, and adds only a count
// of shown windows. The usual path is to register replies on the server, fill the site and word
// lists with SetLists, drive the run with RunToEnd and compare the resulting rows as text.
class FinalAnswersTest : public WebKitRunTest {
protected:
    // Adds get_visible() as 0 or 1 for each toplevel GTK knows. The main window is counted too, so
    // a test that expects nothing else on screen compares with 1; one prompt or print dialog would
    // make it 2.
    int VisibleWindows() const {
        int shown = 0;
        for (const Gtk::Window* window : Gtk::Window::list_toplevels())
            shown += window->get_visible();
        return shown;
    }
};

}  // namespace

TEST_F(FinalAnswersTest, AddressesThatDifferOnlyByFragmentEachGiveTheirRows) {
    server.AddHtml("/p1.html", "<p>token-p1</p><p id=\"part\">part</p>");
    server.AddHtml("/p2.html", "<p>token-p2</p>");
    const std::string p1 = server.Url("/p1.html");
    // The lists run in this order on one form, so each run begins with the page that the run
    // before it ended on.
    const std::vector<std::vector<std::string>> runs = {
        {p1, p1 + "#part", server.Url("/p2.html")},
        {p1 + "#a", p1 + "#b", p1 + "#b"},
        {p1 + "#c"},  // the previous run ended on this page
        {p1},         // and back to the same address without a fragment
    };
    for (const auto& sites : runs) {
        // Without this click the rows of the previous run would stay and the count below would be
        // too high.
        form->SpeedButton8.Click();
        SetLists(sites, {"token-p1"});
        RunToEnd(20000);
        ASSERT_EQ(form->ListView1.Count(), static_cast<int>(sites.size())) << sites.front();
        // One search word gives one row per site, duplicates included, so row i belongs to
        // sites[i]; the second list names "#b" twice and still needs three rows.
        for (int i = 0; i < form->ListView1.Count(); ++i) {
            EXPECT_EQ(form->ListView1.Item(i).Caption(), sites[i]);
            // Only /p2.html lacks token-p1, so the first list expects Found, Found, Not Found and
            // the others expect Found throughout.
            EXPECT_EQ(form->ListView1.Item(i).SubItem(1),
                      sites[i].find("p2") == std::string::npos ? "Found" : "Not Found");
        }
    }
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(FinalAnswersTest, APageThatChangesItsOwnFragmentAddsNoCompletion) {
    server.AddHtml("/hash",
                   "page-hash<script>setTimeout(() => { location.hash = 'x'; "
                   "history.pushState({}, '', '#y'); }, 100)</script>");
    SetLists({server.Url("/hash")}, {"page-hash"});
    RunToEnd(20000);
    // The script changes the address twice, 100 ms after it runs. Waiting 600 ms covers that even
    // if the run ended sooner, so a fragment change taken for a completed load would show up as a
    // second row.
    RunFor(600);
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/hash") + "|page-hash|Found"}));
}

TEST_F(FinalAnswersTest, AnswersThatShowNoPageCompleteAsAnEmptyDocument) {
    server.Add("/204", {"", "text/html", 204, {}, false});
    server.Add("/to-file", {"", "text/html", 302, {{"Location", "file:///etc/hostname"}}, false});
    server.Add("/to-engine-page", {"", "text/html", 302, {{"Location", "webkit://gpu"}}, false});
    server.AddHtml("/a", "token-a");
    // Each between two pages that load; a list entry of a local file comes first where the
    // engine then treats a redirect to a local file differently.
    const std::vector<std::vector<std::string>> lists = {
        {server.Url("/204")},
        {server.Url("/to-file")},
        {"file:///etc/hostname", server.Url("/to-file")},
        {server.Url("/to-engine-page")},
        {"webkit-pdfjs-viewer://pdfjs/web/viewer.html"},
        {"webkit://gpu"},
        {"javascript:document.body.innerHTML='token-a'"},
    };
    for (const auto& answers : lists) {
        SCOPED_TRACE(answers.back());
        form->SpeedButton8.Click();
        // The same page stands first and last. The first leaves token-a on show, so text wrongly
        // kept from it would make the next site read Found; the last proves that the run got past
        // the odd answer.
        std::vector<std::string> sites = {server.Url("/a")};
        sites.insert(sites.end(), answers.begin(), answers.end());
        sites.push_back(server.Url("/a"));
        SetLists(sites, {"token-a"});
        RunToEnd(20000);
        std::vector<std::string> expected;
        // Sites are compared by value. For the /204 list the rows are Found, Not Found, Found.
        for (const std::string& site : sites)
            expected.push_back(site + "|token-a|" + (site == sites[0] ? "Found" : "Not Found"));
        expected.back() = sites.back() + "|token-a|Found";
        EXPECT_EQ(Rows(), expected);
    }
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(FinalAnswersTest, ADeniedPageShowsItsOwnBodyAndNeverAsksForCredentials) {
    // A 401 reply with this header is what makes a browser ask for a name and password. The body
    // sent with it has to be searched like that of any other page.
    server.Add("/401", {"<!DOCTYPE html><html><body>page-401</body></html>",
                        "text/html",
                        401,
                        {{"WWW-Authenticate", "Basic realm=\"k\""}},
                        false});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/401"), server.Url("/a")}, {"page-401", "token-a"});
    RunToEnd(20000);
    // FoundBySite puts the words found on a site behind one colon, so each site has one entry here
    // although two words are searched.
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/401") + ": page-401",
                                                       server.Url("/a") + ": token-a"}));
    EXPECT_EQ(VisibleWindows(), 1) << "no prompt for credentials";
}

TEST_F(FinalAnswersTest, ASiteEntryIsReadAsAnAddressBarReadsItAndKeptAsTyped) {
    server.AddHtml("/page", "token-page");
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string sites[] = {" ", "\t"};
    sites[0] += server.Url("/page");
    sites[1] += server.Url("/page") + " \n";
    SetLists({sites[0], sites[1]}, {"token-page"});
    RunToEnd(20000);
    // The first column must carry the entry with its blanks, tab and line feed, while Found shows
    // that the address was still understood and the page loaded.
    EXPECT_EQ(Rows(), (std::vector<std::string>{sites[0] + "|token-page|Found",
                                                sites[1] + "|token-page|Found"}));
}

TEST_F(FinalAnswersTest, AScriptThatNeverYieldsIsEndedSoTheNextRunWorks) {
    server.AddHtml("/loop-while-loading", "page-loop<script>while (true) {}</script>");
    server.AddHtml("/loop-while-settling",
                   "page-loop<script>setTimeout(() => { while (true) {} }, 100)</script>");
    server.AddHtml("/loop-after-read",
                   "page-loop<script>setTimeout(() => { while (true) {} }, 1500)</script>");
    server.AddHtml("/a", "token-a");

    // A page that loops while it loads leaves the run waiting until Stop.
    SetLists({server.Url("/loop-while-loading"), server.Url("/a")}, {"token-a"});
    // The run is started by its button and not through RunToEnd, because this page never lets it
    // end. Waiting for the request makes sure that the page has been asked for before the state is
    // judged.
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/loop-while-loading") > 0; }));
    RunFor(1000);
    EXPECT_TRUE(Running());
    // No row yet for either site: the run has neither given up on the looping page nor gone on to
    // /a.
    EXPECT_EQ(form->ListView1.Count(), 0);
    form->SpeedButton11.Click();
    // A data address needs no server, so this row depends only on the engine working again after
    // the stuck script.
    SetLists({"data:text/html,token-a"}, {"token-a"});
    RunToEnd(30000);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"data:text/html,token-a|token-a|Found"}));

    // A page that has loaded and then never yields, so it cannot be read: a failed fetch.
    form->SpeedButton8.Click();
    SetLists({server.Url("/loop-while-settling"), server.Url("/a")}, {"page-loop", "token-a"});
    RunToEnd(30000);
    // The word page-loop is in the markup that was served, yet nothing follows the colon: a page
    // that cannot be read yields no found words, and the run still goes on to /a.
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/loop-while-settling") + ":",
                                                       server.Url("/a") + ": token-a"}));

    // A page that starts looping after its rows are made.
    form->SpeedButton8.Click();
    SetLists({server.Url("/loop-after-read")}, {"page-loop"});
    RunToEnd(30000);
    // The loop starts 1500 ms after the script runs, so after these 2000 ms the page is stuck, and
    // the next run has to begin from that state.
    RunFor(2000);
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd(30000);
    // The list was not cleared between the two runs, so the rows of both are expected, in order.
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/loop-after-read") + "|page-loop|Found",
                                                server.Url("/a") + "|token-a|Found"}));
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(FinalAnswersTest, APageCannotOpenAPrintDialog) {
    server.AddHtml("/print",
                   "page-print<script>window.print();"
                   "setInterval(() => window.print(), 200)</script>");
    server.AddHtml("/a", "token-a");
    // /print is also the last site, so its page stays loaded after the run and its timer keeps
    // calling print.
    SetLists({server.Url("/print"), server.Url("/a"), server.Url("/print")}, {"token-a"});
    RunToEnd(20000);
    // Long enough for three of the 200 ms timer ticks, so a dialog opened late is counted as well.
    RunFor(700);
    EXPECT_EQ(form->ListView1.Count(), 3);
    EXPECT_EQ(VisibleWindows(), 1);
}

TEST_F(FinalAnswersTest, AMediaPageKeepsItsMarkupAndWritesNoMediaRegistry) {
    // GStreamer would write its registry under the cache folder when a page starts it.
    const TempFolder cache;
    // The value is copied into a string because the pointer from g_getenv may not survive the next
    // g_setenv. Unset and empty both become "", and the variable is unset at the end in either
    // case.
    const std::string previous = g_getenv("XDG_CACHE_HOME") ? g_getenv("XDG_CACHE_HOME") : "";
    // This has to come before the engine is set up, since a process takes its environment as it
    // stands when it starts.
    g_setenv("XDG_CACHE_HOME", cache.path().c_str(), TRUE);
    UseEngine({});
    server.AddHtml("/video",
                   "<video src=\"/clip.webm\" autoplay=\"\" muted=\"\"></video>"
                   "<audio src=\"/tone.wav\" autoplay=\"\"></audio>");
    server.Add("/clip.webm", {std::string(4096, '\x1a'), "video/webm", 200, {}, false});
    server.Add("/tone.wav", {"RIFF", "audio/wav", 200, {}, false});
    // The search word is the markup itself, so Found means that the element kept its source and
    // attributes.
    SetLists({server.Url("/video")},
             {"<video src=\"/clip.webm\" autoplay=\"\" muted=\"\"></video>"});
    RunToEnd(20000);
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          server.Url("/video") +
                          "|<video src=\"/clip.webm\" autoplay=\"\" muted=\"\"></video>|Found"}));
    EXPECT_EQ(FilesIn(cache.path().string()).count("gstreamer-1.0"), 0u) << "no registry written";

    // A site that is itself a video shows nothing to search.
    SetLists({server.Url("/clip.webm")}, {"RIFF", "video"});
    RunToEnd(20000);
    if (previous.empty()) {
        g_unsetenv("XDG_CACHE_HOME");
    } else {
        g_setenv("XDG_CACHE_HOME", previous.c_str(), TRUE);
    }
    // Row 0 is still the one from /video, as the list was not cleared. One site with two words
    // adds rows 1 and 2.
    EXPECT_EQ(Rows()[1], server.Url("/clip.webm") + "|RIFF|Not Found");
    EXPECT_EQ(Rows()[2], server.Url("/clip.webm") + "|video|Not Found");
}
