// Check runs with the real engine against pages served by the test itself on 127.0.0.1.

#include <gio/gio.h>
#include <sched.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glibmm/main.h>

#include "platform/GObjectPtr.h"
#include "support/TestFiles.h"
#include "support/WebKitFixture.h"

// Plain pages stand between the traps, each with a token of its own. A result left over from a
// trap, or one that arrives late, would put the wrong token into a neighbouring row.
TEST_F(WebKitRunTest, EveryPageIsSearchedInItsOwnBodyWhateverTheTrapsBeforeIt) {
    server.AddHtml("/a", "<p>token-a</p>");
    server.AddHtml("/b", "<p>token-b</p>");
    server.AddHtml("/c", "<p>token-c</p>");
    server.AddHtml("/d", "<p>token-d</p>");
    server.AddHtml("/e", "<p>token-e</p>");
    server.AddHtml("/f", "<p>token-f</p>");
    server.AddHtml("/g", "<p>token-g</p>");
    // The three kinds of redirect differ in when they act: this one before any page exists, the
    // script while its page is parsed, the timer and the refresh once their page is under way. In
    // each case the row must show the target's token and not the text of the page left behind.
    server.Add("/moved", {"", "text/html", 302, {{"Location", "/b"}}, false});
    server.AddHtml("/script-redirect", "page-script<script>location.replace('/a')</script>");
    server.AddHtml("/timer-redirect",
                   "page-timer<script>setTimeout(() => location = '/a', 0)</script>");
    server.AddHtml("/refresh", "page-refresh",
                   "<meta http-equiv=\"refresh\" content=\"0;url=/a\">");
    // Each of these calls normally waits for a user's answer, so the run gets to the next site
    // only if they are answered without one.
    server.AddHtml("/alert",
                   "page-alert<script>alert('hi'); confirm('sure?'); prompt('name')</script>");
    // The listener asks to stay on the page; the entry after it must load all the same.
    server.AddHtml("/unload",
                   "page-unload<script>addEventListener('beforeunload', e => { e.preventDefault();"
                   " e.returnValue = 'stay'; })</script>");
    // The body holds "page-download", which is also a search term, so the empty row expected below
    // shows that an attachment's content is not searched.
    server.Add("/download", {"page-download",
                             "application/octet-stream",
                             200,
                             {{"Content-Disposition", "attachment; filename=\"kestrova-dl.bin\""}},
                             false});
    // The word is put together from two pieces, so "added-by-script" is nowhere in the source and
    // is found only if the script has run before the markup is read.
    server.AddHtml("/scripted",
                   "<div id=\"d\"></div><script>document.getElementById('d')"
                   ".textContent = 'added-' + 'by-script'</script>");

    // Taken before the run, so that a file saved by the download shows up as a difference at the
    // end.
    const std::set<std::string> homeBefore = FilesIn(g_get_home_dir());
    const std::string refused = LocalServer::RefusingUrl();
    // The terms "refused", "Could not connect" and "kestrova-unknown" are words an error page
    // could show; they must match nothing for the two addresses that cannot be loaded.
    SetLists(
        {server.Url("/moved"), server.Url("/c"), server.Url("/script-redirect"), server.Url("/d"),
         server.Url("/timer-redirect"), server.Url("/e"), server.Url("/refresh"), server.Url("/f"),
         refused, server.Url("/g"), "kestrova-unknown://nowhere", server.Url("/a"),
         server.Url("/alert"), server.Url("/unload"), server.Url("/c"), server.Url("/download"),
         server.Url("/d"), server.Url("/scripted")},
        {"token-a", "token-b", "token-c", "token-d", "token-e", "token-f", "token-g", "page-script",
         "page-timer", "page-refresh", "page-alert", "page-unload", "page-download",
         "added-by-script", "refused", "Could not connect", "kestrova-unknown"});
    RunToEnd();

    // The rows are expected in the order of the site list, and "/c" and "/d", listed twice, get a
    // row each time.
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{
                                 server.Url("/moved") + ": token-b",  // labelled with the entry
                                 server.Url("/c") + ": token-c",
                                 server.Url("/script-redirect") + ": token-a",
                                 server.Url("/d") + ": token-d",
                                 server.Url("/timer-redirect") + ": token-a",
                                 server.Url("/e") + ": token-e",
                                 server.Url("/refresh") + ": token-a",
                                 server.Url("/f") + ": token-f",
                                 refused + ":",  // an empty document, not an error page
                                 server.Url("/g") + ": token-g",
                                 "kestrova-unknown://nowhere:",
                                 server.Url("/a") + ": token-a",
                                 server.Url("/alert") + ": page-alert",
                                 server.Url("/unload") + ": page-unload",
                                 server.Url("/c") + ": token-c",
                                 server.Url("/download") + ":",
                                 server.Url("/d") + ": token-d",
                                 server.Url("/scripted") + ": added-by-script",
                             }));
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs.errorReports.empty()) << dialogs.errorReports.front();
    EXPECT_EQ(FilesIn(g_get_home_dir()), homeBefore) << "nothing is downloaded";
}

TEST_F(WebKitRunTest, ADocumentWithoutBodyIsReportedAndTheRunWaitsForStop) {
    // The root element is svg, so the document has no body, and "page-svg" gives no row although
    // the text contains it.
    server.Add("/image.svg",
               {"<svg xmlns=\"http://www.w3.org/2000/svg\"><text>page-svg</text></svg>",
                "image/svg+xml",
                200,
                {},
                false});
    server.AddHtml("/a", "page-a");
    SetLists({server.Url("/image.svg"), server.Url("/a")}, {"page-svg"});
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return !dialogs.errorReports.empty(); }));
    EXPECT_EQ(dialogs.errorReports,
              (std::vector<std::string>{"Method 'body' not supported by automation object."}));
    // The second site would have matched nothing either way, but a run that moved on would show in
    // SiteIndex.
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_TRUE(Running());
    EXPECT_EQ(SiteIndex, 0) << "the run does not move on";
    form->SpeedButton11.Click();
    EXPECT_TRUE(Idle());
}

TEST_F(WebKitRunTest, StopCheckEndsTheWaitForAServerThatDoesNotAnswerAndTheNextRunWorks) {
    server.Add("/hang", {"", "text/html", 200, {}, true});
    server.AddHtml("/a", "page-a");
    SetLists({server.Url("/hang"), server.Url("/a")}, {"page-a"});
    form->SpeedButton10.Click();
    // The server counts a request before it holds it back, so a count above zero means that the
    // load is under way and unanswered.
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/hang") > 0; }));
    RunFor(300);  // nothing is to happen: no condition to wait on
    EXPECT_TRUE(Running());
    EXPECT_EQ(form->ListView1.Count(), 0);
    // The state is checked without turning the main loop in between: Stop Check has to take effect
    // within the click.
    form->SpeedButton11.Click();
    EXPECT_TRUE(Idle());

    // The server still holds the first request during this run, so the abandoned load must not
    // disturb the new one.
    SetLists({server.Url("/a")}, {"page-a"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": page-a"}));
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(WebKitRunTest, TakesTheMarkupAsTheEngineSerialisesItUpToTheFirstNul) {
    server.AddHtml("/markup",
                   "<a href=\"/shop/cart\">Buy</a>caf\xc3\xa9<!-- note -->x\xef\xbf\xbdy");
    // "buy" is missing from the expected row because the page has "Buy"; the terms that are found
    // follow the address, separated by spaces.
    SetLists({server.Url("/markup")},
             {"href=\"/shop/cart\"", "caf\xc3\xa9", "<!-- note -->", "buy"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{server.Url("/markup") +
                                        ": href=\"/shop/cart\" caf\xc3\xa9 <!-- note -->"}));
    // The memo holds what stands inside the body element, without the body tag or the head that
    // AddHtml puts round it.
    EXPECT_EQ(form->Memo1.Text(),
              "<a href=\"/shop/cart\">Buy</a>caf\xc3\xa9<!-- note -->x\xef\xbf\xbdy");
}

TEST_F(WebKitRunTest, ARunFetchesSharedFilesOnceAndTheNextRunSeesTheSiteAsItIsNow) {
    const std::string head = "<script src=\"/shared.js\"></script>";
    server.AddHtml("/one", "page-one<div id=\"s\"></div>", head);
    server.AddHtml("/two", "page-two<div id=\"s\"></div>", head);
    // A script the pages share, cacheable as a site's scripts are; its text names its version.
    const auto serveSharedScript = [&](const std::string& version) {
        // A script in the head runs before the div is parsed, so it waits for DOMContentLoaded.
        // With "v1" it writes "script-v1", a text that is not in the page's own source.
        server.Add("/shared.js", {"addEventListener('DOMContentLoaded', () => document"
                                  ".getElementById('s').textContent = 'script-' + '" +
                                      version + "');",
                                  "text/javascript",
                                  200,
                                  {{"Cache-Control", "max-age=3600"}},
                                  false});
    };
    serveSharedScript("v1");
    // Pages load in several views at once, each in a web process of its own with its own
    // memory; a view that has forgotten its site's data serves another page of the site, and
    // keeps the script in memory for it (not for the same page again: a new visitor fetches).
    std::vector<std::string> sites;
    // The query makes each address different, while the server looks pages up by path alone:
    // "/one?0", "/two?1" and "/one?2" need just two pages.
    for (int i = 0; i < 3 * kestrova::kPagesInFlight; ++i)
        sites.push_back(server.Url((i % 2 == 0 ? "/one?" : "/two?") + std::to_string(i)));
    SetLists(sites, {"page-one", "page-new", "script-v1", "script-v2"});
    RunToEnd(20000);
    EXPECT_GE(server.Requests("/shared.js"), 1);
    // One fetch for each site would make the two numbers equal, so a lower count proves that some
    // pages reused the script.
    EXPECT_LT(server.Requests("/shared.js"), static_cast<int>(sites.size())) << "kept in memory";

    // Changed between two runs: the second run sees the new page and the new script.
    server.AddHtml("/one", "page-new<div id=\"s\"></div>", head);
    // The first answer allowed reuse for 3600 seconds, so "script-v2" can appear only if the
    // second run does not rely on the stored copy.
    serveSharedScript("v2");
    // Empties the table, so that the rows compared below come from the second run alone.
    form->SpeedButton8.Click();
    SetLists({server.Url("/one")}, {"page-one", "page-new", "script-v1", "script-v2"});
    RunToEnd(20000);
    // The old texts are among the terms too, so a stale page or script would add its word to this
    // row.
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{server.Url("/one") + ": page-new script-v2"}));
}

// Whether a thread of this process can be raised to real-time priority as WebKit raises its
// own: by itself (as root, or within a real-time limit), or by RealtimeKit on the system bus.
static bool RealTimeWithinReach() {
    bool raised = false;
    std::thread([&raised] {
        const sched_param priority{1};
        raised = sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &priority) == 0;
    }).join();
    if (raised) return true;
    kestrova::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.RealtimeKit1"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Where WebKit may raise threads to real-time priority (run as root here, or granted by
// RealtimeKit), a thread of the program waiting for a lock at that priority kept the thread
// holding it from its core; no thread of the program runs above normal priority, at any time of
// a run.
TEST_F(WebKitRunTest, NoThreadOfTheProgramRunsAboveNormalPriority) {
    if (!RealTimeWithinReach())
        GTEST_SKIP() << "needs root or RealtimeKit: no thread can be raised to real-time here";
    std::vector<std::string> sites;
    for (int i = 0; i < 3 * kestrova::kPagesInFlight; ++i) {
        server.AddHtml("/p" + std::to_string(i), "page-" + std::to_string(i));
        sites.push_back(server.Url("/p" + std::to_string(i)));
    }
    std::set<std::string> raised;
    const auto look = [&raised] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // Raised with SCHED_RESET_ON_FORK, which the policy carries.
            const int policy = sched_getscheduler(std::stoi(task.path().filename().string())) &
                               ~SCHED_RESET_ON_FORK;
            if (policy == SCHED_FIFO || policy == SCHED_RR)
                raised.insert(ReadBytes((task.path() / "comm").string()));
        }
        return true;
    };
    sigc::connection looking = Glib::signal_timeout().connect(look, 5);
    SetLists(sites, {"page-1"});
    RunToEnd();
    looking.disconnect();
    look();
    ASSERT_EQ(Rows().size(), sites.size());
    EXPECT_TRUE(raised.empty()) << raised.size() << " threads, the first " << *raised.begin();
}
