// kestrova-batch run as a user runs it, against pages of this test's own server: the window's
// rows without a display and on one, a stop signal and --resume, a task that dies on a page,
// and bad input refused by name with no whole output replaced.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BatchProgram.h"
#include "support/WebKitFixture.h"

namespace {

class BatchProgramTest : public WebKitRunTest {
protected:
    // The window's rows for the lists, as its export writes them.
    std::string WindowExport(const std::vector<std::string>& sites,
                             const std::vector<std::string>& terms) {
        SetLists(sites, terms);
        RunToEnd();
        dialogs.fileAnswers.push_back(folder.File("window-export.txt"));
        form->SpeedButton9.Click();
        return ReadBytes(folder.File("window-export.txt"));
    }
    // The lists as line files, for the program.
    void WriteLists(const std::vector<std::string>& sites, const std::vector<std::string>& terms) {
        std::string bytes;
        for (const std::string& site : sites) bytes += site + "\r\n";
        WriteBytes(Sites(), bytes);
        bytes.clear();
        for (const std::string& term : terms) bytes += term + "\r\n";
        WriteBytes(Terms(), bytes);
    }
    std::string Sites() const { return folder.File("sites.txt"); }
    std::string Terms() const { return folder.File("terms.txt"); }
    static std::vector<std::string> Batch(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KESTROVA_BATCH_PROGRAM);
        return arguments;
    }
    // The lines of a task's journal that tell a site's rows are whole.
    static int SitesDone(const std::string& output) {
        std::error_code absent;
        if (!std::filesystem::exists(output + ".journal", absent)) return 0;
        const std::string journal = ReadBytes(output + ".journal");
        int done = 0;
        for (size_t at = 0; (at = journal.find("\ndone ", at)) != std::string::npos; ++at) ++done;
        return done;
    }
    // Pages told apart by their number, some slow, each with its own word.
    std::vector<std::string> NumberedPages(int count, unsigned delayMs) {
        std::vector<std::string> sites;
        for (int i = 0; i < count; ++i) {
            LocalServer::Page page;
            page.body = "<html><body><p>word-" + std::to_string(i % 3) + "</p></body></html>";
            page.delayMs = delayMs;
            server.Add("/n" + std::to_string(i), page);
            sites.push_back(server.Url("/n" + std::to_string(i)));
        }
        return sites;
    }
};

TEST_F(BatchProgramTest, GivesTheWindowsRowsWithoutADisplayAndOnOne) {
    kestrova::WebKitEngine::Options options;
    options.deadlines.answer = 3'000'000;
    UseEngine(options);
    server.AddHtml("/static", "<p>token-a</p>");
    server.AddHtml("/scripted",
                   "<div id=x></div><script>document.addEventListener('DOMContentLoaded', () => "
                   "setTimeout(() => { x.textContent = 'token-b'; }, 50));</script>");
    // Found only by a page that sees itself shown: animation frames run, the document visible
    // (the word is made by the script, so that its source does not hold it).
    server.AddHtml("/visible",
                   "<script>let frames = 0; const count = () => { ++frames; "
                   "requestAnimationFrame(count); }; requestAnimationFrame(count); "
                   "setTimeout(() => document.body.append(frames > 5 && "
                   "document.visibilityState === 'visible' ? ['seen', 'visible'].join('-') : "
                   "'unseen'), 300);</script>");
    server.Add("/missing", {"<html><body>token-a</body></html>", "text/html", 404, {}, false});
    LocalServer::Page slow;
    slow.body = "<html><body>token-b</body></html>";
    slow.delayMs = 300;
    server.Add("/slow", slow);
    LocalServer::Page never;
    never.neverAnswers = true;
    server.Add("/never", never);
    const std::vector<std::string> sites = {
        server.Url("/static"),  server.Url("/scripted"),
        server.Url("/visible"), server.Url("/missing"),
        server.Url("/slow"),    LocalServer::RefusingUrl(),
        server.Url("/never"),   "data:text/html,<p>token-a token-b</p>"};
    const std::vector<std::string> terms = {"token-a", "token-b", "seen-visible", "absent"};
    const std::string window = WindowExport(sites, terms);
    WriteLists(sites, terms);

    // No display at all: the program starts its own.
    const ProgramEnd headless =
        RunProgram(Batch({"--format", "export", "--answer-timeout", "3", Sites(), Terms()}),
                   {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"XAUTHORITY", {}}});
    ASSERT_TRUE(headless.exited) << headless.err;
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_TRUE(SameBytes(headless.out, window));
    EXPECT_NE(window.find(sites[2] + "--seen-visible--Found\r\n"), std::string::npos);

    // On this test's display, in a window shown on none of its screens; the rows say which
    // sites could not be checked, and why.
    const ProgramEnd shown = RunProgram(
        Batch({"-q", "--answer-timeout", "3", "--out", folder.File("rows.tsv"), Sites(), Terms()}));
    ASSERT_TRUE(shown.exited) << shown.err;
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::string rows = ReadBytes(folder.File("rows.tsv"));
    for (const std::string& line :
         {"2\t" + sites[2] + "\tseen-visible\tFound\tyes\t\n",
          "3\t" + sites[3] + "\ttoken-a\tFound\tno\tThe server answered with error 404\n",
          "5\t" + sites[5] + "\ttoken-a\tNot Found\tno\tConnection refused\n",
          "6\t" + sites[6] + "\tabsent\tNot Found\tno\tThe page did not arrive in 3 s\n",
          "7\t" + sites[7] + "\ttoken-b\tFound\tyes\t\n"}) {
        EXPECT_NE(rows.find(line), std::string::npos) << line << "\nin\n" << rows;
    }
    EXPECT_TRUE(std::filesystem::exists(folder.File("rows.tsv.summary")));
    // --strict tells that some site could not be checked.
    EXPECT_EQ(RunProgram(Batch({"-q", "--strict", "--answer-timeout", "3", "--out",
                                folder.File("strict.tsv"), Sites(), Terms()}))
                  .status,
              1);
}

TEST_F(BatchProgramTest, AStopSignalKeepsTheRowsDoneAndResumeGivesTheSameRows) {
    const std::vector<std::string> sites = NumberedPages(24, 150);
    WriteLists(sites, {"word-0", "word-2"});
    const std::string whole = folder.File("whole.csv");
    ASSERT_EQ(RunProgram(Batch({"-q", "--format", "csv", "--out", whole, Sites(), Terms()})).status,
              0);

    const std::string out = folder.File("rows.csv");
    WriteBytes(out, "last night's rows");
    for (const int stop : {SIGTERM, SIGINT}) {
        RunningProgram run(
            Batch({"-q", "--format", "csv", "--resume", "--out", out, Sites(), Terms()}));
        ASSERT_TRUE(RunUntil(
            [&] { return SitesDone(out) >= 4 + (stop == SIGINT ? 8 : 0) || run.Ended(); }, 120000));
        run.Signal(stop);
        const ProgramEnd stopped = run.Wait();
        ASSERT_TRUE(stopped.exited) << stopped.err;
        EXPECT_EQ(stopped.status, 4) << stopped.err;
        EXPECT_EQ(ReadBytes(out), "last night's rows");  // the whole output is left as it was
        EXPECT_TRUE(std::filesystem::exists(out + ".part"));
    }
    const ProgramEnd resumed =
        RunProgram(Batch({"-q", "--format", "csv", "--resume", "--out", out, Sites(), Terms()}));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(SameBytes(ReadBytes(out), ReadBytes(whole)));
    EXPECT_EQ(ReadBytes(out + ".summary"), ReadBytes(whole + ".summary"));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_FALSE(std::filesystem::exists(out + ".journal"));
    // What was done before a stop is not fetched again (once for the whole run, once here).
    for (int i = 0; i < 4; ++i) EXPECT_EQ(server.Requests("/n" + std::to_string(i)), 2) << i;
    // Whole now: run again, it is left as it is.
    EXPECT_EQ(
        RunProgram(Batch({"-q", "--format", "csv", "--resume", "--out", out, Sites(), Terms()}),
                   {{"DISPLAY", ":99999"}})
            .status,
        0);
}

// The web processes a program started, through the sandbox's launcher.
std::vector<pid_t> WebProcessesOf(pid_t program) {
    std::vector<pid_t> found;
    std::vector<pid_t> pending = {program};
    while (!pending.empty()) {
        const std::string tasks = "/proc/" + std::to_string(pending.back()) + "/task";
        pending.pop_back();
        std::error_code gone;
        for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
            std::istringstream children(ReadBytes(task.path().string() + "/children"));
            for (pid_t child = 0; children >> child;) {
                pending.push_back(child);
                const std::string comm = ReadBytes("/proc/" + std::to_string(child) + "/comm");
                if (comm.rfind("WebKitWebProces", 0) == 0) found.push_back(child);
            }
        }
    }
    return found;
}

// A batch engine stops a task by signalling each of its processes in turn: a web process can
// end before the program hears of its own stop. The page it held is not marked as failed: the
// task run again checks it.
TEST_F(BatchProgramTest, APageEndedByTheStopThatEndsTheTaskIsCheckedAgainOnResume) {
    std::vector<std::string> sites = NumberedPages(5, 0);
    LocalServer::Page never;
    never.neverAnswers = true;
    server.Add("/never", never);
    sites[2] = server.Url("/never");
    WriteLists(sites, {"word-0"});
    const auto command = [&](const std::string& out) {
        return Batch({"-q", "--in-flight", "1", "--answer-timeout", "2", "--resume", "--out", out,
                      Sites(), Terms()});
    };
    const std::string whole = folder.File("whole.tsv");
    ASSERT_EQ(RunProgram(command(whole)).status, 0);

    const std::string out = folder.File("rows.tsv");
    const int neverAsked = server.Requests("/never");
    const int nextAsked = server.Requests("/n3");
    RunningProgram run(command(out));
    ASSERT_TRUE(
        RunUntil([&] { return server.Requests("/never") > neverAsked || run.Ended(); }, 60000));
    for (const pid_t web : WebProcessesOf(run.Pid())) ::kill(web, SIGTERM);
    // The engine has taken the page as a failed fetch and asked for the next one.
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/n3") > nextAsked || run.Ended(); }, 60000));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait().status, 4);
    EXPECT_EQ(RunProgram(command(out)).status, 0);
    EXPECT_TRUE(SameBytes(ReadBytes(out), ReadBytes(whole)));
}

TEST_F(BatchProgramTest, APageThatTheTaskDiesOnTwiceIsGivenItsRowsMarked) {
    std::vector<std::string> sites = NumberedPages(5, 0);
    LocalServer::Page never;
    never.neverAnswers = true;
    server.Add("/never", never);
    sites[2] = server.Url("/never");
    WriteLists(sites, {"word-0"});
    const std::string out = folder.File("rows.tsv");
    const std::vector<std::string> command =
        Batch({"-q", "--resume", "--out", out, Sites(), Terms()});
    // Killed outright while the page that never answers is the next to have its rows.
    for (int death = 0; death < 2; ++death) {
        RunningProgram run(command);
        ASSERT_TRUE(RunUntil(
            [&] {
                return (SitesDone(out) >= 2 && server.Requests("/never") > death) || run.Ended();
            },
            60000));
        ASSERT_FALSE(run.Ended());
        run.Signal(SIGKILL);
        run.Wait();
    }
    const ProgramEnd third = RunProgram(command);
    EXPECT_EQ(third.status, 0) << third.err;
    const std::string rows = ReadBytes(out);
    EXPECT_NE(rows.find("2\t" + sites[2] +
                        "\tword-0\tNot Found\tno\tThe check ended twice while this page loaded\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("3\t" + sites[3] + "\tword-0\tFound\tyes\t\n"), std::string::npos) << rows;
    EXPECT_EQ(server.Requests("/never"), 2);  // not asked a third time
}

TEST_F(BatchProgramTest, BadInputIsNamedWithStatusTwoAndNoWholeOutputReplaced) {
    WriteLists({"data:text/html,x"}, {"x"});
    WriteBytes(folder.File("empty.txt"), "");
    WriteBytes(folder.File("binary.txt"), std::string("GIF89a\0\0\x01", 9));
    std::filesystem::create_directory(folder.File("folder"));
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    // Two shards' outputs of other lists than each other.
    const std::string other = folder.File("other-sites.txt");
    WriteBytes(other, "data:text/html,y\r\n");
    const std::string part0 = folder.File("part-0.tsv");
    const std::string part1 = folder.File("part-1.tsv");
    ASSERT_EQ(RunProgram(Batch({"-q", "--shard", "0/2", "--out", part0, Sites(), Terms()})).status,
              0);
    ASSERT_EQ(RunProgram(Batch({"-q", "--shard", "1/2", "--out", part1, other, Terms()})).status,
              0);

    const std::string out = folder.File("rows.tsv");
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // in the message
    };
    const Case cases[] = {
        {{"--out", out, folder.File("missing.txt"), Terms()}, "missing.txt"},
        {{"--out", out, folder.File("folder"), Terms()}, "folder\". Is a directory"},
        {{"--out", out, Sites(), folder.File("fifo")}, "fifo\". Not a regular file (the terms)"},
        {{"--out", out, folder.File("binary.txt"), Terms()}, "binary.txt (the sites) holds a NUL"},
        {{"--out", out, Sites(), folder.File("empty.txt")}, "empty.txt (the terms) holds no entry"},
        {{"--out", out, "--shard", "2/2", Sites(), Terms()}, "shard index 2 is out of range"},
        {{"--out", out, "--shards", "2", Sites(), Terms()}, "none is set"},
        {{"--out", folder.File("folder"), Sites(), Terms()}, "folder is a folder"},
        {{"--recheck", folder.File("binary.txt"), "--out", out, Sites(), Terms()},
         "binary.txt is no output of kestrova-batch"},
        {{"merge", "--shards", "2", "--out", out, part0, part1}, "part-1.tsv is of other lists"},
    };
    for (const Case& each : cases) {
        WriteBytes(out, "a whole output");
        const ProgramEnd end = RunProgram(Batch(each.arguments), {{"SLURM_ARRAY_TASK_ID", {}}});
        EXPECT_EQ(end.status, 2) << each.named << "\n" << end.err;
        EXPECT_NE(end.err.find(each.named), std::string::npos) << end.err;
        EXPECT_EQ(ReadBytes(out), "a whole output") << each.named;
        EXPECT_FALSE(std::filesystem::exists(out + ".part")) << each.named;
    }
}

}  // namespace
