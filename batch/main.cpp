// kestrova-batch: the window's check from a command line, a site list at a time or a shard of
// it, with the same engine, term search and rows (docs/batch.md).

#include <gdkmm/display.h>
#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/layout.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch/DisplayLost.h"
#include "batch/OwnDisplay.h"
#include "batch/ShardRun.h"
#include "batch/StopSignals.h"
#include "batch/core/CommandLine.h"
#include "batch/core/ExitStatus.h"
#include "batch/core/ListInput.h"
#include "batch/core/Merge.h"
#include "batch/core/Previous.h"
#include "batch/core/ShardOutput.h"
#include "batch/core/ShardPlan.h"
#include "engine/EngineEnvironment.h"
#include "engine/WebKitEngine.h"
#include "lists/core/LineFile.h"
#include "platform/core/Errors.h"

namespace kestrova::batch {
namespace {

void PrintMessage(const std::string& message) {
    std::string text;
    for (size_t start = 0; start < message.size();) {
        const size_t end = std::min(message.find('\n', start), message.size());
        text += "kestrova-batch: " + message.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::fputs(text.c_str(), stderr);
}

// What the program does when it must end at once, outside the main loop: the display it draws
// on went away, or the program crashed. A C callback cannot hold it, so it is kept here while
// a run goes.
struct EndingAtOnce {
    ShardOutput* output = nullptr;
    const EngineEnvironment* environment = nullptr;
};
EndingAtOnce endingAtOnce;

// The X server went away: ended with the task by the same stop signal, or lost.
[[noreturn]] void OnDisplayLost() {
    // A batch engine signals a task's processes in turn: the display's may have ended first.
    for (int waited = 0; waited < 100 && !StopSignals::Stopping(); ++waited) ::usleep(10'000);
    if (StopSignals::Stopping()) {
        try {
            if (endingAtOnce.output != nullptr) endingAtOnce.output->Stop();
        } catch (...) {
            // The journal then says the task ended without a word: its next site is tried once
            // more, which is all that is lost.
        }
        if (endingAtOnce.environment != nullptr)
            endingAtOnce.environment->RemoveWhatTheEngineLeft();
        std::_Exit(kStopped);
    }
    std::fputs("kestrova-batch: the display went away\n", stderr);
    if (endingAtOnce.environment != nullptr) endingAtOnce.environment->RemoveWhatTheEngineLeft();
    std::_Exit(kEnvironment);
}

// A crash (or an abort after the engine's fatal message) is the environment's status: the
// task is worth running again, and the site it was on is blamed through the journal.
void OnCrash(int signal) {
    constexpr char kText[] = "kestrova-batch: the engine failed; ended\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)signal;
    ::_exit(kEnvironment);
}

void EndCrashesWithTheEnvironmentsStatus() {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer reports a fault itself, then aborts.
    for (const int signal : {SIGABRT})
#else
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
#endif
        ::sigaction(signal, &action, nullptr);
}

std::vector<SiteAnswers> AnswersFrom(const std::string& file, const LineList& sites,
                                     const LineList& terms, SiteRange range) {
    std::string bytes;
    try {
        bytes = ReadWholeFile(file);
    } catch (const EFOpenError& error) {
        throw BadInput(error.what());
    }
    return AnswersOf(ParseRows(bytes, file), sites, terms, range, file);
}

using RunResult = std::pair<RunEnd, std::string>;

// The engine's box, as on the Kestrova window.
constexpr int kBoxWidth = 265;
constexpr int kBoxHeight = 57;

// The run without an engine: every site is copied or marked.
RunResult RunWithoutEngine(ShardRun& run) {
    RunResult result{RunEnd::Finished, {}};
    bool ended = false;
    run.Start([&](RunEnd end, const std::string& message) {
        result = {end, message};
        ended = true;
    });
    if (!ended) run.Stop();  // a stop signal came meanwhile
    return result;
}

WebKitEngine::Options EngineOptions(const RunOptions& options) {
    WebKitEngine::Options engine;
    if (options.inFlight) engine.pagesInFlight = *options.inFlight;
    engine.deadlines = options.deadlines;
    return engine;
}

RunResult RunWithEngine(const RunOptions& options, ShardRun::Lists lists, const ShardPlan& plan,
                        ShardOutput& output, StopSignals& signals) {
    const EngineEnvironment environment;
    // A window on a display shown to no one: the user's own display where one is set (the
    // window lies outside every screen), else a virtual one of the program's own. A Wayland
    // session cannot place a window outside its screens, so a virtual display serves there.
    std::unique_ptr<OwnDisplay> display;
    const char* shown = g_getenv("DISPLAY");
    if (shown == nullptr || *shown == '\0') display = std::make_unique<OwnDisplay>();
    g_setenv("GDK_BACKEND", "x11", TRUE);
    g_unsetenv("WAYLAND_DISPLAY");
    Gtk::Main::init_gtkmm_internals();
    if (!gtk_init_check(nullptr, nullptr)) {
        throw EnvironmentFailure(std::string("cannot open the display ") + g_getenv("DISPLAY"));
    }
    endingAtOnce = {&output, &environment};
    WhenTheDisplayGoes(OnDisplayLost);

    RunResult result{RunEnd::Finished, {}};
    {
        TWebBrowser browser(std::make_unique<WebKitEngine>(EngineOptions(options)));
        // As on the Kestrova window: the engine's box lies just outside the window's area, so
        // its views are mapped (pages see themselves shown) but never drawn into the window.
        Gtk::Window window(Gtk::WINDOW_POPUP);
        Gtk::Layout area;
        area.set_size_request(kBoxWidth, kBoxHeight);
        area.set_size(kBoxWidth, 2 * kBoxHeight);
        browser.Widget().set_size_request(kBoxWidth, kBoxHeight);
        area.put(browser.Widget(), 0, kBoxHeight);
        window.add(area);
        window.move(-10000, -10000);
        window.show_all();

        const Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
        bool ended = false;
        ShardRun run(&browser, lists, options.format, plan, output, options.quiet);
        signals.OnStop([&run] { run.Stop(); });
        run.Start([&](RunEnd end, const std::string& message) {
            result = {end, message};
            ended = true;
            loop->quit();
        });
        if (!ended) loop->run();
        signals.OnStop(nullptr);
        area.remove(browser.Widget());
    }
    // Done with the display before a virtual one is ended: nothing can find it gone then.
    endingAtOnce = {};
    Gdk::Display::get_default()->close();
    return result;
}

ExitStatus Run(const RunOptions& options) {
    StopSignals signals;
    const LineList sites = ReadList(options.sitesFile, "sites");
    const LineList terms = ReadList(options.termsFile, "terms");
    const Shard shard = ResolveShard(options.shard, options.shards,
                                     [](const char* name) { return g_getenv(name); });
    const RunIdentity run{ListHash(sites), sites.size(), ListHash(terms),
                          terms.size(),    shard,        RangeOf(shard, sites.size()),
                          options.format};
    std::vector<SiteAnswers> recheck;
    if (options.recheck) recheck = AnswersFrom(*options.recheck, sites, terms, run.range);
    std::vector<SiteAnswers> before;
    if (options.changes) before = AnswersFrom(*options.changes, sites, terms, run.range);

    // Everything is read and found sound before any output is touched.
    std::unique_ptr<ShardOutput> output =
        options.out ? std::make_unique<ShardOutput>(*options.out, run, options.resume)
                    : std::make_unique<ShardOutput>(run);
    RunResult result{RunEnd::Finished, {}};
    if (!output->WholeAlready()) {
        const ShardPlan plan(run.range, output->Resume(), std::move(recheck));
        const ShardRun::Lists lists{sites, terms};
        if (plan.ChecksAny()) {
            result = RunWithEngine(options, lists, plan, *output, signals);
        } else {
            ShardRun copying(nullptr, lists, options.format, plan, *output, options.quiet);
            result = RunWithoutEngine(copying);
        }
    }
    if (!result.second.empty()) PrintMessage(result.second);
    if (result.first == RunEnd::Finished && options.changes) {
        const std::string changed =
            ChangedRows(ParseRows(ReadWholeFile(*options.out), *options.out), before, run.range,
                        options.format);
        std::fwrite(changed.data(), 1, changed.size(), stdout);
    }
    return StatusOfRun(result.first, options.strict, output->SitesNotChecked());
}

int Main(const std::vector<std::string>& arguments) {
    Command command;
    try {
        command = ParseCommandLine(arguments);
    } catch (const BadInput& usage) {
        PrintMessage(usage.what());
        std::fputs("Try 'kestrova-batch --help'.\n", stderr);
        return kBadInput;
    }
    try {
        switch (command.kind) {
            case Command::Kind::Help:
                std::fputs(UsageText().c_str(), stdout);
                return kAllRows;
            case Command::Kind::Merge:
                MergeShards(command.merge);
                return kAllRows;
            case Command::Kind::Run:
                break;
        }
        return Run(command.run);
    } catch (const MergeRefused& refused) {
        PrintMessage(refused.what());
        // Alone on standard output, for the engine's resubmission: sbatch --array=$(...).
        if (!refused.missing.empty()) std::printf("%s\n", refused.missing.c_str());
        return kBadInput;
    } catch (const OutputGone&) {
        return kStopped;
    } catch (const Failure& failure) {
        PrintMessage(failure.what());
        return failure.Status();
    } catch (const std::exception& error) {
        PrintMessage(error.what());
        return kEnvironment;
    }
}

}  // namespace
}  // namespace kestrova::batch

int main(int argc, char** argv) {
    // A file-size limit fails a write instead of ending the program; a reader of standard
    // output that goes away ends the run in order.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    kestrova::batch::EndCrashesWithTheEnvironmentsStatus();
    return kestrova::batch::Main(std::vector<std::string>(argv + 1, argv + argc));
}
