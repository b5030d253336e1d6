// The engine's D-Bus proxy, which WebKit starts for every web process and without which it ends
// the whole program: a bus whose folder is gone refuses the run with its reason, and the
// program goes on; inside the runtime folder the folder is made again and the run goes ahead.
// The proxies of web processes that have ended do not outlive them.

#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "support/WebKitFixture.h"

namespace {

class SessionBusTest : public WebKitRunTest {
protected:
    void TearDown() override {
        g_unsetenv("AT_SPI_BUS_ADDRESS");
        WebKitRunTest::TearDown();
    }
};

TEST_F(SessionBusTest, ABusWhoseFolderIsGoneRefusesTheRunInsteadOfEndingTheProgram) {
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    const TempFolder temp;
    const std::string gone = (temp.path() / "gone").string();
    g_setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + gone + "/bus,guid=1").c_str(), TRUE);
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return dialogs.errorReports.size() == 1; }));
    EXPECT_NE(dialogs.errorReports[0].find("the folder " + gone + " is gone"), std::string::npos)
        << dialogs.errorReports[0];
    EXPECT_EQ(server.Requests("/a"), 0);
    EXPECT_TRUE(form->SpeedButton10.Enabled()) << "no run started";

    // A bus folder inside the runtime folder is made again: the proxy starts, the page loads.
    const std::string inside =
        std::string(g_get_user_runtime_dir()) + "/kestrova-test-bus-" + std::to_string(::getpid());
    g_setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + inside + "/bus").c_str(), TRUE);
    UseEngine({});
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd();
    std::filesystem::remove_all(inside);
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));
    EXPECT_EQ(dialogs.errorReports.size(), 1u);
}

// The program's descendants named `name` (as /proc shows the first 15 characters).
int DescendantsNamed(const std::string& name) {
    int count = 0;
    std::vector<std::string> pending = {std::to_string(::getpid())};
    while (!pending.empty()) {
        const std::string pid = pending.back();
        pending.pop_back();
        std::error_code ignored;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + pid + "/task", ignored)) {
            std::istringstream children(ReadBytes((task.path() / "children").string()));
            for (std::string child; children >> child;) {
                pending.push_back(child);
                count += ReadBytes("/proc/" + child + "/comm") == name + "\n";
            }
        }
    }
    return count;
}

// WebKit keeps each web process's proxy running after the process has ended; a page that
// registers a service worker is never given another page, so each visit ends a process.
TEST_F(SessionBusTest, TheProxiesOfEndedWebProcessesDoNotPileUp) {
    const std::string inside =
        std::string(g_get_user_runtime_dir()) + "/kestrova-test-bus-" + std::to_string(::getpid());
    g_setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + inside + "/bus").c_str(), TRUE);
    UseEngine({});
    ServeVisitPage();
    std::vector<std::string> sites;
    for (int visit = 1; visit <= 12; ++visit)
        sites.push_back(server.Url("/visit?" + std::to_string(visit)));
    SetLists(sites, {"first-visit"});
    int mostProxies = 0;
    sigc::connection watch = Glib::signal_timeout().connect(
        [&] {
            mostProxies = std::max(mostProxies, DescendantsNamed("xdg-dbus-proxy"));
            return true;
        },
        10);
    RunToEnd();
    watch.disconnect();
    ASSERT_EQ(Rows().size(), sites.size());
    EXPECT_GE(mostProxies, 1) << "no proxy ran beside the web processes";
    // The processes ended with the run are looked at within a second; their proxies go then.
    EXPECT_TRUE(RunUntil([] {
        return DescendantsNamed("xdg-dbus-proxy") <= DescendantsNamed("WebKitWebProces");
    })) << DescendantsNamed("xdg-dbus-proxy")
        << " proxies";
    std::filesystem::remove_all(inside);
}

}  // namespace
