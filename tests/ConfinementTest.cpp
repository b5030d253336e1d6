// Web content runs confined: in WebKit's sandbox, which sees none of the user's files, and with
// its memory bounded while a page loads as well as after. Where the sandbox cannot start, no
// page is loaded and the user is told why.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include "engine/Confinement.h"
#include "engine/LauncherCheck.h"
#include "platform/GObjectPtr.h"
#include "support/WebKitFixture.h"

namespace {

class ConfinementTest : public WebKitRunTest {};

std::string Link(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::read_symlink(path, ignored).string();
}

// A process's resident bytes, and those of them it shares with none (libraries aside).
struct Resident {
    unsigned long long all = 0;
    unsigned long long own = 0;
};

Resident ResidentOf(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long long size = 0, resident = 0, shared = 0;
    statm >> size >> resident >> shared;
    const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    return {resident * page, (resident - std::min(resident, shared)) * page};
}

// The most the web and network processes hold together above what they held when it was made,
// sampled more often than the guard looks, while it lives.
class EngineMemorySampler {
public:
    EngineMemorySampler()
        : before_(Together()),
          sampler_(Glib::signal_timeout().connect(
              [this] {
                  const unsigned long long now = Together();
                  peak_ = std::max(peak_, now - std::min(before_, now));
                  return true;
              },
              10)) {}
    EngineMemorySampler(const EngineMemorySampler&) = delete;
    EngineMemorySampler& operator=(const EngineMemorySampler&) = delete;
    ~EngineMemorySampler() { sampler_.disconnect(); }
    unsigned long long Peak() const { return peak_; }

private:
    static unsigned long long Together() {
        unsigned long long total = 0;
        for (const pid_t pid : kestrova::OurEngineProcesses()) total += ResidentOf(pid).own;
        return total;
    }

    const unsigned long long before_;
    unsigned long long peak_ = 0;
    sigc::connection sampler_;
};

}  // namespace

TEST_F(ConfinementTest, AWebProcessSeesNoneOfTheProgramsFiles) {
    WriteBytes(folder.File("sites.txt"), "secret.example\r\n");
    server.AddHtml("/a", "token-a<img src=\"/hang\">");
    server.Add("/hang", {"", "image/png", 200, {}, true});
    SetLists({server.Url("/a")}, {"token-a"});
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/hang") > 0; }));

    // While the page loads.
    const std::vector<pid_t> processes = kestrova::OurWebProcesses();
    ASSERT_FALSE(processes.empty());
    for (const pid_t pid : processes) {
        const std::string proc = "/proc/" + std::to_string(pid);
        EXPECT_NE(Link(proc + "/ns/mnt"), Link("/proc/self/ns/mnt")) << "its own mounts";
        EXPECT_NE(Link(proc + "/ns/pid"), Link("/proc/self/ns/pid")) << "its own processes";
        // Run as root as well: no capability of root's.
        std::ifstream status(proc + "/status");
        std::string line;
        std::string capabilities;
        while (std::getline(status, line))
            if (line.rfind("CapEff:", 0) == 0) capabilities = line.substr(7);
        EXPECT_EQ(capabilities.find_first_not_of("0\t "), std::string::npos)
            << "CapEff" << capabilities;
        struct stat seen {};
        EXPECT_NE(::stat((proc + "/root" + folder.File("sites.txt")).c_str(), &seen), 0)
            << "the program folder's sites.txt is out of its sight";
    }
    EXPECT_TRUE(std::filesystem::exists(folder.File("sites.txt")));
    form->SpeedButton11.Click();
}

TEST_F(ConfinementTest, WhereTheSandboxCannotStartNoPageIsLoadedAndTheUserIsTold) {
    UseEngine({0, "/nonexistent/bwrap"});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        form->SpeedButton10.Click();
        // The launcher is tried in the background: wait for its answer, then a little longer.
        ASSERT_TRUE(RunUntil([&] { return dialogs.errorReports.size() == attempt + 1; }));
        RunFor(300);
        EXPECT_EQ(server.Requests("/a"), 0);
        EXPECT_EQ(form->ListView1.Count(), 0);
        EXPECT_EQ(SiteIndex, 0);
        EXPECT_TRUE(form->SpeedButton10.Enabled()) << "no run started";
    }
    ASSERT_EQ(dialogs.errorReports.size(), 2u);
    EXPECT_EQ(dialogs.errorReports[0].rfind("Web pages cannot be confined on this machine, so none "
                                            "is loaded: ",
                                            0),
              0u)
        << dialogs.errorReports[0];
    EXPECT_NE(dialogs.errorReports[0].find("/nonexistent/bwrap"), std::string::npos);

    // The engine's own switch is the user's decision: the pages then load unconfined.
    g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    UseEngine({0, "/nonexistent/bwrap"});
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd();
    g_unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));
}

TEST_F(ConfinementTest, APageThatAllocatesWithoutEndIsEndedAndItsSiteIsAFailedFetch) {
    // One page at a time: the last page is then the one the run ends on, never read ahead and
    // set aside (which would end its growth with it, and leave nothing for the guard to end).
    UseEngine({512, kestrova::kSandboxLauncher, 1});
    const std::string bomb = "keep.push(new Uint8Array(64 << 20).fill(1))";
    server.AddHtml("/while-loading",
                   "page-greedy<script>const keep = []; for (;;) " + bomb + "</script>");
    // Its request that never ends keeps it settling until the guard ends it.
    server.AddHtml("/while-settling",
                   "page-greedy<script>const keep = []; addEventListener('load', () => {"
                   " fetch('/hang'); setInterval(() => " +
                       bomb + ", 5); })</script>");
    server.Add("/hang", {"", "text/plain", 200, {}, true});
    server.AddHtml("/after-the-run",
                   "page-greedy<script>const keep = []; setTimeout(() =>"
                   " setInterval(() => " +
                       bomb + ", 5), 1500)</script>");
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/while-loading"), server.Url("/a"), server.Url("/while-settling"),
              server.Url("/a"), server.Url("/after-the-run")},
             {"page-greedy", "token-a"});
    // The most any web process held, sampled more often than the guard looks.
    unsigned long long peak = 0;
    sigc::connection sampler = Glib::signal_timeout().connect(
        [&peak] {
            for (const pid_t pid : kestrova::OurWebProcesses())
                peak = std::max(peak, ResidentOf(pid).all);
            return true;
        },
        10);
    RunToEnd(60000);
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{
                  server.Url("/while-loading") + ":", server.Url("/a") + ": token-a",
                  server.Url("/while-settling") + ":", server.Url("/a") + ": token-a",
                  server.Url("/after-the-run") + ": page-greedy"}));
    // The last page grows after its rows are made; it is ended all the same.
    int ended = 0;
    // Held while watched: the engine may let go of a view meanwhile.
    std::vector<kestrova::GObjectPtr<GtkWidget>> views;
    for (Gtk::Widget* view : Views()) {
        views.emplace_back(GTK_WIDGET(g_object_ref(view->gobj())));
        g_signal_connect_swapped(view->gobj(), "web-process-terminated",
                                 G_CALLBACK(+[](int* count) { ++*count; }), &ended);
    }
    EXPECT_TRUE(RunUntil([&] { return ended > 0; }, 20000));
    for (const auto& view : views) g_signal_handlers_disconnect_by_data(view.get(), &ended);
    sampler.disconnect();
    EXPECT_LT(peak, 512ull << 20) << "the limit holds";

    SetLists({server.Url("/a")}, {"token-a"});
    form->SpeedButton8.Click();
    RunToEnd();
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));
    EXPECT_TRUE(dialogs.errorReports.empty()) << dialogs.errorReports.front();
}

// The launcher stops working after a good run, hangs, or (run as root) would leave web
// processes root's user: the next Start Check says so (after a short wait at most, while the
// window answers), loads nothing and leaves the lists and the table as they were.
TEST_F(ConfinementTest, ALauncherThatBreaksOrHangsAfterAGoodRunIsFoundAtTheNextStart) {
    const std::string launcher = folder.File("bwrap");
    const std::string broken = folder.File("broken");
    const std::string hangs = folder.File("hangs");
    const std::string powers = folder.File("powers");
    const std::string hungPid = folder.File("hung-pid");  // the launcher's once it hangs
    // Run as itself (not by the program), the real launcher keeps root's user and powers unless
    // asked, as the program asks it (engine/RootPowers.h).
    WriteBytes(
        launcher,
        "#!/bin/bash\n[ -e '" + broken +
            "' ] && { echo 'bwrap: no namespaces' >&2; exit 1; }\n"
            "[ -e '" +
            hangs + "' ] && { echo $$ > '" + hungPid + "'; exec sleep 60; }\n[ -e '" + powers +
            "' ] && exec " + kestrova::kSandboxLauncher +
            " \"$@\"\n"
            "[ \"$(id -u)\" = 0 ] || exec " +
            kestrova::kSandboxLauncher +
            " --cap-drop ALL \"$@\"\n"
            "for a; do given+=(\"$a\"); [ \"$a\" = -- ] && given+=(/usr/bin/setpriv --reuid 65533"
            " --regid 65533 --clear-groups --); done\nexec " +
            kestrova::kSandboxLauncher +
            " --cap-drop ALL --cap-add CAP_SETUID --cap-add CAP_SETGID \"${given[@]}\"\n");
    // Whether the launcher that hangs is running: the process this test's launcher became.
    const auto hanging = [&hungPid] {
        const std::string pid = ReadBytes(hungPid);
        return !pid.empty() &&
               ReadBytes("/proc/" + pid.substr(0, pid.find('\n')) + "/comm") == "sleep\n";
    };
    ::chmod(launcher.c_str(), 0755);
    UseEngine({0, launcher});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd();
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));

    struct Case {
        const std::string& flag;
        const char* reason;
    };
    std::vector<Case> cases = {{broken, "bwrap: no namespaces"}, {hangs, "did not answer"}};
    if (::geteuid() == 0) cases.push_back({powers, "would run as root"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        WriteBytes(c.flag, "");
        dialogs.errorReports.clear();
        form->SpeedButton8.Click();
        std::filesystem::remove(hungPid);
        form->SpeedButton10.Click();
        // The answer comes from the main loop, which goes on turning while the launcher runs.
        EXPECT_TRUE(dialogs.errorReports.empty()) << "answered inside the click";
        if (&c.flag == &hangs) {
            ASSERT_TRUE(RunUntil(hanging));
            EXPECT_TRUE(dialogs.errorReports.empty());
            EXPECT_TRUE(form->SpeedButton11.Enabled()) << "Stop Check can be clicked meanwhile";
        }
        ASSERT_TRUE(RunUntil([&] { return !dialogs.errorReports.empty(); },
                             kestrova::kLauncherPatienceMs + 5000));
        RunFor(300);
        EXPECT_EQ(server.Requests("/a"), 1) << "nothing loaded";
        EXPECT_EQ(form->ListView1.Count(), 0);
        EXPECT_TRUE(form->SpeedButton10.Enabled()) << "no run started";
        EXPECT_FALSE(form->SpeedButton11.Enabled());
        EXPECT_EQ(form->ListBox1.Count(), 1);
        ASSERT_EQ(dialogs.errorReports.size(), 1u);
        EXPECT_NE(dialogs.errorReports[0].find(c.reason), std::string::npos)
            << dialogs.errorReports[0];
        std::filesystem::remove(c.flag);
    }

    // Stop Check while the launcher is tried: no run, no message, the launcher ended.
    WriteBytes(hangs, "");
    std::filesystem::remove(hungPid);
    dialogs.errorReports.clear();
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil(hanging));
    form->SpeedButton11.Click();
    EXPECT_TRUE(form->SpeedButton10.Enabled());
    std::filesystem::remove(hangs);
    RunFor(kestrova::kLauncherPatienceMs + 500);
    EXPECT_TRUE(dialogs.errorReports.empty()) << dialogs.errorReports.front();
    EXPECT_EQ(server.Requests("/a"), 1) << "nothing loaded";
    EXPECT_EQ(form->ListView1.Count(), 0);
    EXPECT_FALSE(hanging()) << "the launcher was ended";

    // And the next Start Check, with the launcher working again, runs.
    RunToEnd();
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/a") + "|token-a|Found"}));
}

// Memory a page makes the engine's network process hold (blobs) counts against the same bound:
// the tree as a whole stays within it, the page's site is a failed fetch, the next run works.
TEST_F(ConfinementTest, APageThatFillsTheNetworkProcessWithBlobsIsEndedAndTheNextRunWorks) {
    UseEngine({512});
    // An image that never comes keeps the page loading, so it is never read before it is ended,
    // however slowly a busy machine lets it grow.
    server.AddHtml("/blobs",
                   "page-blobs<p id=\"n\"></p><img src=\"/hang\"><script>const kept = [];"
                   " function more() { kept.push(new Blob([new Uint8Array(16 << 20).fill(1)]));"
                   " n.textContent = kept.length; setTimeout(more, 50); } more();</script>");
    server.Add("/hang", {"", "image/png", 200, {}, true});
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/blobs"), server.Url("/a")}, {"page-blobs", "token-a"});
    const EngineMemorySampler sampler;
    RunToEnd(60000);
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/blobs") + ":",
                                                       server.Url("/a") + ": token-a"}));
    EXPECT_LE(sampler.Peak(), 512ull << 20) << "what the pages made the engine hold";

    SetLists({server.Url("/a")}, {"token-a"});
    form->SpeedButton8.Click();
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a"}));
}

// Pages that each stay within the bound but not together: four grow at once, in four web
// processes. The tree stays within the bound, each hungry site is a failed fetch, the run goes
// on and the next run works.
TEST_F(ConfinementTest, FourHungryPagesAtOnceAreEndedWithinOneBoundForTheTree) {
    UseEngine({512});
    std::vector<std::string> sites;
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/hungry" + std::to_string(i);
        // An image that never comes keeps each one loading, however slow the machine, until
        // it is ended.
        server.AddHtml(path,
                       "page-hungry<img src=\"/hang\"><script>const keep = []; setInterval(() =>"
                       " keep.push(new Uint8Array(8 << 20).fill(1)), 50)</script>");
        sites.push_back(server.Url(path));
        expected.push_back(server.Url(path) + ":");
    }
    server.Add("/hang", {"", "text/plain", 200, {}, true});
    server.AddHtml("/a", "token-a");
    sites.push_back(server.Url("/a"));
    expected.push_back(server.Url("/a") + ": token-a");
    SetLists(sites, {"page-hungry", "token-a"});
    const EngineMemorySampler sampler;
    RunToEnd(60000);
    EXPECT_EQ(FoundBySite(), expected);
    EXPECT_LE(sampler.Peak(), 512ull << 20) << "what the pages made the engine hold";

    SetLists({server.Url("/a")}, {"token-a"});
    form->SpeedButton8.Click();
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/a") + ": token-a"}));
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// Pages that each hold much, but less than the bound, and more than it together: pages loaded
// ahead are let go of and loaded again in turn, so that every one is read and none is marked,
// and the tree stays within the bound.
TEST_F(ConfinementTest, LargePagesOverTheBoundTogetherAreEachReadInTurn) {
    UseEngine({512});
    std::vector<std::string> sites;
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/large" + std::to_string(i);
        server.AddHtml(path,
                       "page-large<script>window.kept = new Uint8Array(150 << 20).fill(1);"
                       "</script>");
        sites.push_back(server.Url(path));
        expected.push_back(server.Url(path) + ": page-large");
    }
    SetLists(sites, {"page-large"});
    const EngineMemorySampler sampler;
    RunToEnd(60000);
    EXPECT_EQ(FoundBySite(), expected);
    for (int row = 0; row < form->ListView1.Count(); ++row)
        EXPECT_EQ(form->ListView1.Item(row).Problem(), "") << row;
    EXPECT_LE(sampler.Peak(), 512ull << 20) << "what the pages made the engine hold";
}

// A page that leaves its web process holding much does not have that process serve another
// page: the view is ended once done with, while the run goes on in other processes. Here the
// web processes run without the program's library, so nothing is collected when a page is done
// with (what a page kept is collected then otherwise: ViewsEndTest) and none of them says what
// it holds: the process is judged by what the guard sees.
TEST_F(ConfinementTest, AWebProcessLeftHoldingMuchByItsPageServesNoOtherPage) {
    kestrova::WebKitEngine::Options options;
    options.followPendingWork = false;
    UseEngine(options);
    const unsigned long long heldMiB = (kestrova::kWebProcessesReusedBelowBytes >> 20) + 64;
    server.AddHtml("/fat", "token<script>window.kept = [];for (let i = 0; i < " +
                               std::to_string(heldMiB / 4) +
                               "; ++i) window.kept.push(new Uint8Array(4 << 20).fill(1));"
                               "</script>");
    // The run waits on this one until its 5 s cap, with entries after it read and held.
    server.AddHtml("/slow",
                   "token<script>addEventListener('load', () => fetch('/hang'));</script>");
    server.Add("/hang", {"", "text/plain", 200, {}, true});
    std::vector<std::string> sites = {server.Url("/fat")};
    for (const char* path : {"/b1", "/b2", "/b3", "/b4", "/b5", "/b6", "/slow", "/c1", "/c2"}) {
        if (path != std::string("/slow")) server.AddHtml(path, "token");
        sites.push_back(server.Url(path));
    }
    SetLists(sites, {"token"});
    form->SpeedButton10.Click();
    pid_t fatProcess = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (const pid_t pid : kestrova::OurWebProcesses())
            if (ResidentOf(pid).own > (heldMiB - 32) << 20) fatProcess = pid;
        return fatProcess != 0;
    }));
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/hang") > 0; }));
    EXPECT_TRUE(RunUntil(
        [&] {
            const std::vector<pid_t> now = kestrova::OurWebProcesses();
            return std::find(now.begin(), now.end(), fatProcess) == now.end();
        },
        3000))
        << "the page's process was kept for other pages";
    EXPECT_FALSE(Idle()) << "still waiting for the slow page";
    RunToEnd();
    std::vector<std::string> expected;
    for (const std::string& site : sites) expected.push_back(site + "|token|Found");
    EXPECT_EQ(Rows(), expected);
}
