// kestrova-batch as a Slurm job array: a single-node cluster of Debian's slurm-wlm and munge on
// 127.0.0.1 (its own key, its state in a temporary folder, nothing in /etc), four tasks over
// 200 pages of every kind, each on a virtual display of its own. One task fails once for its
// environment and another is stopped by a signal midway; the merge names both, they are run
// again, and the merged rows are one unsharded run's and the window's export, byte for byte.
// Skipped, saying why, where it cannot run: not root (slurmd starts tasks as their user), or
// the packages missing.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BatchProgram.h"
#include "support/WebKitFixture.h"

namespace {

// Runs the batch program under a real scheduler and compares its merged output with two other ways
// of making the same rows. SlurmCluster writes a configuration, starts the three daemons and wraps
// the Slurm commands; BatchSlurmTest decides whether the test can run and serves the pages. The
// test then goes in a fixed order: submit, stop one task, read how the tasks ended, let the merge
// refuse, resubmit what it names, merge again. The later steps need the folder as the earlier ones
// left it, with its finished parts, journal and marker directory.
constexpr const char* kSlurmPrograms[] = {
    "/usr/sbin/slurmctld", "/usr/sbin/slurmd", "/usr/bin/sbatch",  "/usr/bin/squeue",
    "/usr/bin/scontrol",   "/usr/bin/scancel", "/usr/sbin/munged", "/usr/sbin/mungekey"};

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    // The port in the address stays zero, which lets the kernel choose a free one at bind;
    // getsockname then writes the chosen port back into the same struct, in network byte order.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Waits for a state that a command tells, asking it again and again.
bool WaitFor(const std::function<bool()>& state, int timeoutMs) {
    // The monotonic clock counts microseconds and does not jump when the system's time is set.
    // Widening before the multiplication keeps a long timeout from overflowing an int.
    const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
    // The state is asked before the clock is looked at, so it is asked at least once, and a state
    // reached during the last pause still counts.
    while (!state()) {
        if (g_get_monotonic_time() > deadline) return false;
        RunFor(200);
    }
    return true;
}

// slurmctld and slurmd on 127.0.0.1 with munge of their own, all stopped by their pids.
class SlurmCluster {
public:
    explicit SlurmCluster(const std::filesystem::path& folder) : folder_(folder) {
        // munged asks that every folder on its socket's way can be passed by all.
        std::filesystem::permissions(folder_, std::filesystem::perms(0711));
        std::filesystem::create_directories(folder_ / "munge");
        std::filesystem::permissions(folder_ / "munge", std::filesystem::perms(0755));
        std::filesystem::create_directories(folder_ / "state");
        std::filesystem::create_directories(folder_ / "spool");
        const std::string key = (folder_ / "munge.key").string();
        Check(RunProgram({"/usr/sbin/mungekey", "--create", "--keyfile=" + key}), "mungekey");
        const std::string socket = (folder_ / "munge/socket").string();
        // In the foreground munged stays the child that RunningProgram holds, so Signal and Wait
        // act on the daemon itself. The same goes for -D of slurmctld and slurmd below.
        munge_ = std::make_unique<RunningProgram>(std::vector<std::string>{
            "/usr/sbin/munged", "--foreground", "--socket=" + socket, "--key-file=" + key,
            "--pid-file=" + (folder_ / "munged.pid").string(),
            "--log-file=" + (folder_ / "munged.log").string(),
            "--seed-file=" + (folder_ / "munged.seed").string()});
        // The wait ends early if munged exits, so a bad start does not cost the whole 30 s. Ended
        // is asked once more because a socket file alone does not prove that the daemon still
        // runs.
        if (!WaitFor([&] { return std::filesystem::exists(socket) || munge_->Ended(); }, 30000) ||
            munge_->Ended()) {
            throw std::runtime_error("munged did not start: " + munge_->Wait().err);
        }

        const std::string f = folder_.string();
        // Command hands this path to the Slurm tools as SLURM_CONF, so it has to be set before the
        // first Command call below.
        config_ = f + "/slurm.conf";
        // No accounting storage is set up, so a job's end can only be asked of the controller, as
        // Ends does. CR_Core shares the node out by cores, which lets tasks of one CPU run side by
        // side where there are several. ReturnToService=2 brings a node that was marked down back
        // once it registers properly.
        WriteBytes(
            config_,
            "ClusterName=kestrova\n"
            "SlurmctldHost=localhost(127.0.0.1)\n"
            "SlurmctldPort=" +
                std::to_string(FreePort()) +
                "\n"
                "SlurmdPort=" +
                std::to_string(FreePort()) +
                "\n"
                "SlurmUser=root\nSlurmdUser=root\n"
                "AuthType=auth/munge\nCredType=cred/munge\n"
                "AuthInfo=socket=" +
                socket +
                "\n"
                "StateSaveLocation=" +
                f + "/state\nSlurmdSpoolDir=" + f +
                "/spool\n"
                "SlurmctldPidFile=" +
                f + "/slurmctld.pid\nSlurmdPidFile=" + f +
                "/slurmd.pid\n"
                "SlurmctldLogFile=" +
                f + "/slurmctld.log\nSlurmdLogFile=" + f +
                "/slurmd.log\n"
                "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                "JobAcctGatherType=jobacct_gather/none\n"
                "AccountingStorageType=accounting_storage/none\n"
                "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
                "MpiDefault=none\nReturnToService=2\n"
                "NodeName=localhost NodeAddr=127.0.0.1 CPUs=" +
                std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                " State=UNKNOWN\n"
                "PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP\n");
        controller_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{"/usr/sbin/slurmctld", "-D", "-f", config_});
        node_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{"/usr/sbin/slurmd", "-D", "-f", config_, "-N", "localhost"});
        // The comparison is exact on purpose: sinfo writes "idle*" for a node that does not
        // respond, and a job submitted then would sit waiting.
        if (!WaitFor(
                [&] {
                    return Command({"/usr/bin/sinfo", "-h", "-o", "%t"}).out == "idle\n";
                },
                60000)) {
            throw std::runtime_error(
                "the node did not come up: " + ReadBytes(f + "/slurmctld.log") +
                ReadBytes(f + "/slurmd.log"));
        }
    }
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;
    ~SlurmCluster() {
        // Jobs go first, while the daemons that can end them still run. Then the node stops before
        // the controller, and munged last, since both authenticate through it.
        Command({"/usr/bin/scancel", "--full", "-u", "root"});
        for (RunningProgram* daemon : {node_.get(), controller_.get(), munge_.get()}) {
            if (daemon == nullptr) continue;
            daemon->Signal(SIGTERM);
            daemon->Wait(30000);
        }
    }

    // A Slurm command, told where this cluster's configuration is.
    ProgramEnd Command(const std::vector<std::string>& argv) const {
        return RunProgram(argv, {{"SLURM_CONF", config_}});
    }
    // Submits an array and returns its job's id.
    std::string Submit(const std::string& array, const std::string& script) const {
        // In the log's name %A is the array's job id and %a the task's index, so the tasks run
        // again do not overwrite the logs of their first try.
        const ProgramEnd submitted =
            Command({"/usr/bin/sbatch", "--parsable", "--array=" + array, "--cpus-per-task=1",
                     "--output=" + (folder_ / "task-%A-%a.log").string(), script});
        Check(submitted, "sbatch");
        // With --parsable sbatch prints the id, and may add a semicolon and the cluster's name:
        // "12;kestrova" is cut to "12".
        return submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    }
    bool Done(const std::string& job) const {
        // Without a state filter squeue lists jobs that are pending, running or completing, and -h
        // drops the header, so empty output means that no task is left.
        return Command({"/usr/bin/squeue", "-h", "-j", job}).out.empty();
    }
    // "COMPLETED 0:0", "FAILED 3:0", ... for each task of a job.
    std::map<int, std::string> Ends(const std::string& job) const {
        std::map<int, std::string> ends;
        const std::string text = Command({"/usr/bin/scontrol", "show", "job", "-o", job}).out;
        // With -o each task's record is one line, and the fields are searched from its ArrayTaskId
        // onwards, so they come from the same record. The 12 is the length of "ArrayTaskId=". Call
        // this once the job is done: tasks still pending can share a record with an index such as
        // "0-3", which would be read as task 0.
        for (size_t at = 0; (at = text.find("ArrayTaskId=", at)) != std::string::npos; ++at) {
            const int task = std::stoi(text.substr(at + 12));
            const auto field = [&](const std::string& name) {
                const size_t start = text.find(name, at) + name.size();
                return text.substr(start, text.find(' ', start) - start);
            };
            // ExitCode is the exit status and the signal with a colon between: "FAILED 4:0" is a
            // program that returned 4 by itself, not one killed by a signal.
            ends[task] = field("JobState=") + " " + field("ExitCode=");
        }
        return ends;
    }

private:
    static void Check(const ProgramEnd& end, const std::string& what) {
        if (end.status != 0) throw std::runtime_error(what + " failed: " + end.err);
    }

    std::filesystem::path folder_;
    std::string config_;
    std::unique_ptr<RunningProgram> munge_;
    std::unique_ptr<RunningProgram> controller_;
    std::unique_ptr<RunningProgram> node_;
};

class BatchSlurmTest : public WebKitRunTest {
protected:
    void SetUp() override {
        // The checks come before the base class's SetUp, so a skipped test starts no engine.
        // GTEST_SKIP returns from here, and the test's body is not run.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: slurmd starts each task as the user who submits it";
        }
        for (const char* program : kSlurmPrograms) {
            if (::access(program, X_OK) != 0) {
                GTEST_SKIP() << program << " is missing: Debian's slurm-wlm and munge "
                             << "(scripts/install-deps installs them)";
            }
        }
        kestrova::WebKitEngine::Options options;
        // The window's engine has to give up on a page after the same time as the tasks with their
        // --answer-timeout 3, or the rows could differ for a reason that has nothing to do with
        // sharding.
        options.deadlines.answer = 3'000'000;  // as the tasks are told
        WebKitRunTest::SetUp();
        UseEngine(options);
    }

    // 200 pages of every kind, three of them never answering, one in each of three shards.
    std::vector<std::string> MixedPages() {
        std::vector<std::string> sites;
        LocalServer::Page never;
        never.neverAnswers = true;
        server.Add("/never", never);
        for (int i = 0; i < 200; ++i) {
            const std::string path = "/p" + std::to_string(i);
            const std::string word = "word-" + std::to_string(i % 3);
            if (i == 19 || i == 69 || i == 119) {
                sites.push_back(server.Url("/never?" + std::to_string(i)));
                continue;
            }
            // The remainder spreads the kinds evenly, so each shard gets some of every kind below.
            // A page's word follows i % 3, so it holds one of the first three terms, and "absent"
            // is on none.
            switch (i % 20) {
                case 10:
                case 11:
                    server.AddHtml(path,
                                   "<div id=x></div><script>setTimeout(() => { "
                                   "x.textContent = '" +
                                       word + "'; }, 30);</script>");
                    break;
                case 14:
                case 15:
                    server.Add(
                        path,
                        {"<html><body>" + word + "</body></html>", "text/html", 404, {}, false});
                    break;
                case 16:
                    sites.push_back(LocalServer::RefusingUrl());
                    // Leaves this round of the for loop, not just the switch, because the address
                    // is already in the list. Each round adds exactly one site, which keeps i
                    // equal to the line's index that the shards are cut by.
                    continue;
                case 17: {
                    LocalServer::Page slow;
                    slow.body = "<html><body>" + word + "</body></html>";
                    // Slow, but far below the 3 s limit, so this page still counts as answered.
                    slow.delayMs = 200;
                    server.Add(path, slow);
                    break;
                }
                default:
                    server.AddHtml(path, "<p>" + word + "</p>");
            }
            sites.push_back(server.Url(path));
        }
        return sites;
    }
};

TEST_F(BatchSlurmTest, AJobArrayWithATaskFailedAndOneStoppedMergesToTheWindowsRows) {
    const std::filesystem::path work = folder.path() / "slurm";
    std::filesystem::create_directory(work);
    // Lives until the test returns, also when an ASSERT returns early, so its destructor stops the
    // daemons in either case.
    const SlurmCluster cluster(work);

    const std::vector<std::string> sites = MixedPages();
    const std::vector<std::string> terms = {"word-0", "word-1", "word-2", "absent"};
    std::string bytes;
    for (const std::string& site : sites) bytes += site + "\r\n";
    WriteBytes((work / "sites.txt").string(), bytes);
    WriteBytes((work / "terms.txt").string(), "word-0\r\nword-1\r\nword-2\r\nabsent\r\n");

    // Each task on a virtual display of its own. The first try of task 2 finds its display
    // gone, as on a broken node: the environment's status.
    const std::string w = work.string();
    const std::string script = w + "/task.sh";
    // mkdir succeeds once, so only the first try of task 2 gets the dead display. DISPLAY is unset
    // because sbatch passes on the submitter's environment. exec puts the program in the shell's
    // place, so its exit status becomes the task's. The fixed --shards 4 keeps the blocks the same
    // when only two tasks are run again, and --resume lets task 1 go on from its journal.
    WriteBytes(script,
               "#!/bin/bash\n"
               "unset DISPLAY XAUTHORITY WAYLAND_DISPLAY\n"
               "if [ \"$SLURM_ARRAY_TASK_ID\" = 2 ] && mkdir " +
                   w +
                   "/failed-once 2>/dev/null; then export DISPLAY=:65000; fi\n"
                   "exec " KESTROVA_BATCH_PROGRAM
                   " -q --resume --format export "
                   "--answer-timeout 3 --shards 4 --out " +
                   w + "/part-$SLURM_ARRAY_TASK_ID " + w + "/sites.txt " + w + "/terms.txt\n");
    std::filesystem::permissions(script, std::filesystem::perms(0755));

    const std::string job = cluster.Submit("0-3", script);
    // Task 1 stopped midway, as `scancel --signal=TERM` stops it (every process of the task).
    const std::string journal = w + "/part-1.journal";
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code absent;
            return (std::filesystem::exists(journal, absent) &&
                    ReadBytes(journal).find("\ndone 55 ") != std::string::npos) ||
                   cluster.Done(job);
        },
        180000));
    // Without --full, scancel does not send signals other than KILL to the batch script, which is
    // where the program runs. The suffix _1 picks one task of the array.
    EXPECT_EQ(cluster.Command({"/usr/bin/scancel", "--full", "--signal=TERM", job + "_1"}).status,
              0);
    ASSERT_TRUE(WaitFor([&] { return cluster.Done(job); }, 300000));
    const std::map<int, std::string> ends = cluster.Ends(job);
    // Tasks 0 and 3 complete although some of their sites gave no answer: without the strict
    // option such sites do not change the status. The 4 and 3 below are kStopped and kEnvironment.
    EXPECT_EQ(ends.at(0), "COMPLETED 0:0");
    EXPECT_EQ(ends.at(1), "FAILED 4:0");
    EXPECT_EQ(ends.at(2), "FAILED 3:0");
    EXPECT_EQ(ends.at(3), "COMPLETED 0:0");

    const std::vector<std::string> merge = {
        KESTROVA_BATCH_PROGRAM, "merge",       "--shards",    "4",           "--out",
        w + "/merged",          w + "/part-0", w + "/part-1", w + "/part-2", w + "/part-3"};
    const ProgramEnd refused = RunProgram(merge);
    EXPECT_EQ(refused.status, 2) << refused.err;
    // Standard output carries nothing but the index list, so a script can pass it on as it is.
    // This is an ASSERT because the text becomes the next --array.
    ASSERT_EQ(refused.out, "1-2\n") << refused.err;  // what to resubmit, in Slurm's syntax
    // A refused merge must leave no output behind, which could be taken for a complete result.
    EXPECT_FALSE(std::filesystem::exists(w + "/merged"));

    // The same script runs again unchanged, with only the trailing newline cut from the list. Task
    // 2 now finds its marker directory and keeps the display unset.
    const std::string again = cluster.Submit(refused.out.substr(0, refused.out.size() - 1), script);
    ASSERT_TRUE(WaitFor([&] { return cluster.Done(again); }, 300000));
    for (const auto& [task, end] : cluster.Ends(again)) EXPECT_EQ(end, "COMPLETED 0:0") << task;
    const ProgramEnd merged = RunProgram(merge);
    ASSERT_EQ(merged.status, 0) << merged.err;

    // The reference run has neither --shards nor --out, so it takes the whole list in one process
    // and its rows arrive on standard output. Format and timeout must match the tasks' for a
    // comparison by bytes.
    const ProgramEnd whole =
        RunProgram({KESTROVA_BATCH_PROGRAM, "-q", "--format", "export", "--answer-timeout", "3",
                    w + "/sites.txt", w + "/terms.txt"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string rows = ReadBytes(w + "/merged");
    EXPECT_TRUE(SameBytes(rows, whole.out));
    SetLists(sites, terms);
    RunToEnd();
    // The answer is queued before the click, because the export asks for its file name while the
    // click is being handled.
    dialogs.fileAnswers.push_back(folder.File("window-export.txt"));
    form->SpeedButton9.Click();
    EXPECT_TRUE(SameBytes(rows, ReadBytes(folder.File("window-export.txt"))));
}

}  // namespace
