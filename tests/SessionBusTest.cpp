// The engine's D-Bus proxy, which WebKit starts for every web process and without which it ends
// the whole program: a bus whose folder is gone refuses the run with its reason, and the
// program goes on; inside the runtime folder the folder is made again and the run goes ahead.

#include <glib.h>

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

}  // namespace
