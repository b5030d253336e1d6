// Every site is either fetched or failed for a reason of its own: the reason a user reads beside
// a site is what happened to that site.

#include <set>

#include "support/WebKitFixture.h"

namespace {

class TrueReasonsTest : public WebKitRunTest {};

// A web process so slow to start that its new tab's empty page is not in when the view's
// patience with it ends: the page is still asked for, fetched and read, not taken for a page the
// engine refused.
TEST_F(TrueReasonsTest, APageWhoseWebProcessStartsSlowlyIsFetchedAndRead) {
    UseEngine({0, kestrova::kSandboxLauncher, 1});
    server.AddHtml("/a", "token-a");
    server.AddHtml("/b", "token-b");
    SetLists({server.Url("/a"), server.Url("/b")}, {"token-a", "token-b"});
    std::set<pid_t> seen;
    sigc::connection starver = StarveNewWebProcesses(seen, 12000);
    RunToEnd(120000);
    starver.disconnect();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a",
                                                       server.Url("/b") + ": token-b"}));
    for (int row = 0; row < form->ListView1.Count(); ++row)
        EXPECT_EQ(form->ListView1.Item(row).Problem(), "") << row;
    EXPECT_EQ(server.Requests("/a"), 1);
    EXPECT_EQ(server.Requests("/b"), 1);
    EXPECT_FALSE(seen.empty());
}

// A web process that never shows its new tab's empty page (stopped for good): once the patience
// a process has to start a page is over, the view lets go of it and the page loads in a fresh
// one.
TEST_F(TrueReasonsTest, APageWhoseWebProcessNeverStartsIsFetchedInAFreshOne) {
    UseEngine({0, kestrova::kSandboxLauncher, 1});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    std::set<pid_t> stopped;
    sigc::connection stopper = Glib::signal_timeout().connect(
        [&stopped] {
            for (const pid_t pid : kestrova::OurWebProcesses()) {
                if (!stopped.empty()) return false;
                stopped.insert(pid);
                ::kill(pid, SIGSTOP);
            }
            return true;
        },
        5);
    RunToEnd(120000);
    stopper.disconnect();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a"}));
    EXPECT_EQ(form->ListView1.Item(0).Problem(), "");
    EXPECT_EQ(server.Requests("/a"), 1);
    ASSERT_EQ(stopped.size(), 1u);
    // Stopped before it could tell the engine it had started, it is not the engine's to end.
    ::kill(*stopped.begin(), SIGKILL);
}

}  // namespace
