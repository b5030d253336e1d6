// A web process that ends while a page of ours is in it, whatever the page's stage, whoever ends
// it and whether the run waits on the page or it loads ahead: the site is a failed fetch, and the
// run goes on to the sites after it.

#include <signal.h>
#include <webkit2/webkit2.h>

#include <gtkmm/container.h>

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

    // Ends the web process of the view that shows `url`, as the engine's API does.
    void EndProcessOfViewAt(const std::string& url) {
        for (Gtk::Widget* widget :
             dynamic_cast<Gtk::Container&>(form->WebBrowser1.Widget()).get_children()) {
            auto* view = WEBKIT_WEB_VIEW(widget->gobj());
            const char* uri = webkit_web_view_get_uri(view);
            if (uri != nullptr && url == uri) webkit_web_view_terminate_web_process(view);
        }
    }
};

}  // namespace

TEST_F(ProcessEndTest, TheSiteIsAFailedFetchAndTheRunGoesOn) {
    struct Case {
        const char* name;
        const char* path;        // the page whose web process ends
        const char* reached;     // the request that shows the page is in its stage
        int afterMs;             // and how long after it the process ends
        bool ahead;              // loading ahead (ended through the API) or awaited (killed)
        const char* foundThere;  // what its site gives
    };
    const Case cases[] = {
        {"awaited, started", "/started", "/started", 0, false, ""},
        {"awaited, committed", "/committed", "/never", 0, false, ""},
        {"awaited, settling", "/settling", "/never", 0, false, ""},
        {"ahead, started", "/started", "/started", 0, true, ""},
        {"ahead, committed", "/committed", "/never", 0, true, ""},
        {"ahead, settling", "/settling", "/never", 0, true, ""},
        {"ahead, read and held for its turn", "/held", "/held", 1200, true, " page-held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ahead) {
            UseEngine({});
        } else {
            UseEngine({0, kestrova::kSandboxLauncher, 1});  // one web process: the awaited page's
        }
        const std::string target = server.Url(c.path);
        std::vector<std::string> sites = {target, server.Url("/a")};
        if (c.ahead) sites.insert(sites.begin(), server.Url("/slow"));
        SetLists(sites, {"token-a", "token-slow", "page-held", "page-committed", "page-settling"});
        const int before = server.Requests(c.reached);
        form->SpeedButton10.Click();
        ASSERT_TRUE(RunUntil([&] { return server.Requests(c.reached) > before; }));
        RunFor(c.afterMs);
        if (c.ahead) {
            EndProcessOfViewAt(target);
        } else {
            for (const pid_t pid : kestrova::OurWebProcesses()) ::kill(pid, SIGKILL);
        }
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, 20000)) << "the run went on";
        std::vector<std::string> expected = {target + ":" + c.foundThere,
                                             server.Url("/a") + ": token-a"};
        if (c.ahead) expected.insert(expected.begin(), server.Url("/slow") + ": token-slow");
        EXPECT_EQ(FoundBySite(), expected);
        EXPECT_TRUE(dialogs.errorReports.empty());
        form->SpeedButton8.Click();
    }
}

TEST_F(ProcessEndTest, APageThatNeverYieldsWhileLoadingIsEndedAndTheRunGoesOn) {
    // Loaded ahead while the first page is slow to come; at its turn the run waits on it until
    // the watchdog ends it.
    SetLists({server.Url("/slow"), server.Url("/loop"), server.Url("/a")},
             {"token-slow", "page-loop", "token-a"});
    RunToEnd(90000);
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/slow") + ": token-slow",
                                                       server.Url("/loop") + ":",
                                                       server.Url("/a") + ": token-a"}));
    EXPECT_EQ(server.Requests("/loop"), 1) << "a failed fetch, not asked again";
    EXPECT_TRUE(dialogs.errorReports.empty());
}
