// A web process that ends while a page of ours is in it, whatever the page's stage, whoever ends
// it and whether the run waits on the page or it loads ahead: the site is a failed fetch, and the
// run goes on to the sites after it.

#include <glibmm/main.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/Confinement.h"
#include "support/WebKitFixture.h"

namespace {

class ProcessEndTest : public WebKitRunTest {
protected:
    void SetUp() override {
        WebKitRunTest::SetUp();
        server.Add("/never", {"", "text/plain", 200, {}, true});
        server.Add("/started", {"", "text/html", 200, {}, true});
        server.AddHtml("/committed", "page-committed<script src=\"/never\"></script>");
        server.AddHtml("/settling",
                       "page-settling<script>addEventListener('load', () => fetch('/never'))"
                       "</script>");
        server.AddHtml("/loop", "page-loop<script>while (true) {}</script>");
        server.AddHtml("/held", "page-held");
        server.AddHtml("/a", "token-a");
        server.Add("/slow", {"<!DOCTYPE html><html><body>token-slow</body></html>",
                             "text/html",
                             200,
                             {},
                             false,
                             2000});
    }

    // The addresses whose load the engine told a view it started. A view is only sure to know
    // its load started once this signal came: before, it is already "loading" (the load is
    // asked for) and its request may even have reached the server.
    class LoadsStarted {
    public:
        LoadsStarted()
            : viewClass_(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW)),  // its signals exist
              signal_(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW)),
              hook_(g_signal_add_emission_hook(signal_, 0, &LoadsStarted::Seen, this, nullptr)) {}
        LoadsStarted(const LoadsStarted&) = delete;
        LoadsStarted& operator=(const LoadsStarted&) = delete;
        ~LoadsStarted() {
            g_signal_remove_emission_hook(signal_, hook_);
            g_type_class_unref(viewClass_);
        }
        bool Include(const std::string& uri) const { return started_.contains(uri); }

    private:
        // A wait on it looks between turns of the main loop: after the views' own handlers of
        // the same emission have seen the start too.
        static gboolean Seen(GSignalInvocationHint*, guint count, const GValue* values,
                             gpointer self) {
            if (count < 2) return TRUE;
            auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
            const char* uri = webkit_web_view_get_uri(view);
            if (g_value_get_enum(&values[1]) == WEBKIT_LOAD_STARTED && uri != nullptr) {
                static_cast<LoadsStarted*>(self)->started_.insert(uri);
            }
            return TRUE;
        }
        gpointer const viewClass_;
        const guint signal_;
        const gulong hook_;
        std::set<std::string> started_;
    };

    // The view that shows `url`, if any.
    WebKitWebView* ViewAt(const std::string& url) {
        for (Gtk::Widget* widget : Views()) {
            auto* view = WEBKIT_WEB_VIEW(widget->gobj());
            const char* uri = webkit_web_view_get_uri(view);
            if (uri != nullptr && url == uri) return view;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(ProcessEndTest, TheSiteIsAFailedFetchAndTheRunGoesOn) {
    struct Case {
        const char* name;
        const char* path;        // the page whose web process ends
        const char* reached;     // the request that shows the page is in its stage
        bool read;               // the process ends once the page has been read, not before
        bool ahead;              // loading ahead of its turn, or awaited
        bool byApi;              // ended through the engine's API, or killed
        const char* foundThere;  // what its site gives
    };
    const Case cases[] = {
        {"awaited, started, killed", "/started", "/started", false, false, false, ""},
        {"awaited, committed, ended by the API", "/committed", "/never", false, false, true, ""},
        {"awaited, settling, killed", "/settling", "/never", false, false, false, ""},
        {"ahead, started", "/started", "/started", false, true, false, ""},
        {"ahead, committed", "/committed", "/never", false, true, false, ""},
        {"ahead, settling", "/settling", "/never", false, true, false, ""},
        {"ahead, read and held for its turn", "/held", "/held", true, true, false, " page-held"},
    };
    LocalServer::Page held;
    held.neverAnswers = true;
    LocalServer::Page slow;
    slow.body = "<!DOCTYPE html><html><body>token-slow</body></html>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Awaited: one view. Ahead: the page the run waits for (its answer held until the
        // process has ended) and this one, and no other entry loaded ahead; every web process is
        // killed, the awaited page's too.
        UseEngine({0, kestrova::kSandboxLauncher, c.ahead ? 2 : 1, 1});
        server.Add("/slow", held);
        const std::string target = server.Url(c.path);
        std::vector<std::string> sites = {target, server.Url("/a")};
        if (c.ahead) sites.insert(sites.begin(), server.Url("/slow"));
        SetLists(sites, {"token-a", "token-slow", "page-held", "page-committed", "page-settling"});
        const int before = server.Requests(c.reached);
        const LoadsStarted loadsStarted;
        form->SpeedButton10.Click();
        // The request has come; for a page still to answer, the engine has also told the view
        // that its load started (a process that ends before that ends before our page was in
        // it: the page is asked again, and this one never answers). A page to be read first has
        // been read once no view shows it: read ahead, it leaves its view at once.
        const bool toAnswer = std::string(c.reached) == c.path && !c.read;
        ASSERT_TRUE(RunUntil([&] {
            return server.Requests(c.reached) > before &&
                   (c.read
                        ? ViewAt(target) == nullptr
                        : ViewAt(target) != nullptr && (!toAnswer || loadsStarted.Include(target)));
        }));
        if (c.byApi) {
            webkit_web_view_terminate_web_process(ViewAt(target));
        } else {
            for (const pid_t pid : kestrova::OurWebProcesses()) ::kill(pid, SIGKILL);
        }
        // Well within the patience for a process slow to make ready (10 s): a view whose process
        // ended while it made a new tab for its page goes on at once.
        server.AnswerHeld("/slow", slow);
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, 8000)) << "the run went on";
        std::vector<std::string> rows = FoundBySite();
        if (c.ahead && !rows.empty()) {
            // The awaited page was killed too: a failed fetch, or asked again if its load had
            // not yet started in the process (either is right; its timing is the engine's).
            EXPECT_EQ(rows.front().rfind(server.Url("/slow") + ":", 0), 0u);
            rows.erase(rows.begin());
        }
        EXPECT_EQ(rows, (std::vector<std::string>{target + ":" + c.foundThere,
                                                  server.Url("/a") + ": token-a"}));
        EXPECT_TRUE(dialogs.errorReports.empty());
        form->SpeedButton8.Click();
    }
}

TEST_F(ProcessEndTest, APageThatNeverYieldsWhileLoadingIsEndedAndTheRunGoesOn) {
    // Loaded ahead while the first page is slow to come; at its turn the run waits on it until
    // the watchdog ends it.
    SetLists({server.Url("/slow"), server.Url("/loop"), server.Url("/a")},
             {"token-slow", "page-loop", "token-a"});
    RunToEnd(120000);
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/slow") + ": token-slow",
                                                       server.Url("/loop") + ":",
                                                       server.Url("/a") + ": token-a"}));
    EXPECT_EQ(form->ListView1.Item(3).Problem(),  // the first row of the second site
              "Stopped responding and was stopped");
    EXPECT_EQ(server.Requests("/loop"), 2) << "tried once more in a fresh process, then failed";
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// A machine so busy that a new web process does not answer for seconds: it is starved, not
// stuck. Every web process is stopped for 5 s as it starts: each page still loads, is read
// and is not marked, once.
TEST_F(ProcessEndTest, AWebProcessSlowToStartIsWaitedForNotEnded) {
    UseEngine({0, kestrova::kSandboxLauncher, 2});
    server.AddHtml("/b", "token-b");
    SetLists({server.Url("/a"), server.Url("/b"), server.Url("/a?again")}, {"token-a", "token-b"});
    std::set<pid_t> seen;
    sigc::connection starver = StarveNewWebProcesses(seen, 5000);
    RunToEnd(90000);
    starver.disconnect();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a",
                                                       server.Url("/b") + ": token-b",
                                                       server.Url("/a?again") + ": token-a"}));
    for (int row = 0; row < form->ListView1.Count(); ++row)
        EXPECT_EQ(form->ListView1.Item(row).Problem(), "") << row;
    EXPECT_EQ(server.Requests("/b"), 1);
    EXPECT_FALSE(seen.empty());
}

// Ordinary pages checked while busy threads hold every core: none is marked.
TEST_F(ProcessEndTest, OrdinaryPagesCheckedOnABusyMachineAreNotMarked) {
    std::atomic<bool> busy = true;
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
        hogs.emplace_back([&busy] {
            volatile unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    std::vector<std::string> sites;
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/ordinary" + std::to_string(i);
        server.AddHtml(path, "<h1>News</h1><p>token-" + std::to_string(i % 3) +
                                 "</p><script>document.querySelector('h1').textContent += '!';"
                                 "addEventListener('load', () => setTimeout(() => document.body"
                                 ".insertAdjacentHTML('beforeend', '<p>late</p>'), 100))</script>");
        sites.push_back(server.Url(path));
        expected.push_back(sites.back() + ": token-" + std::to_string(i % 3));
    }
    SetLists(sites, {"token-0", "token-1", "token-2"});
    RunToEnd(120000);
    busy = false;
    for (std::thread& hog : hogs) hog.join();
    EXPECT_EQ(FoundBySite(), expected);
    for (int row = 0; row < form->ListView1.Count(); ++row)
        EXPECT_EQ(form->ListView1.Item(row).Problem(), "") << row;
    EXPECT_EQ(form->Bevel1.Text(), "12 / 12");
}
