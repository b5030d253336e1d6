// The program's own check run, driven as the user drives it, over a list of sites: one page
// first (the engine's processes start), then the timed run.
//
//   kestrova_run <sites file> <terms file> <rows file> [pages in flight]   (see RunProtocol.h)
//
// Prints how the pages were read (reads_at_load, reads_waited_<why>); with
// KESTROVA_READ_BOTH_WAYS=1 each page that could be read at its load is read then and once
// settled, the settled read counts, and the pages whose two reads differ are counted
// (read_both_ways_differing) and named on stderr. Prints how late the main loop came back at the
// most (main_loop_most_late_ms); with KESTROVA_STOP_AT=n, Stop Check is clicked once n sites have
// their rows, and how long it took to answer is printed (stop_check_ms).

#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RunProtocol.h"
#include "app/Unit1.h"
#include "engine/EngineEnvironment.h"
#include "engine/WebKitEngine.h"
#include "support/ScriptedDialogs.h"

namespace {

void PrintReads(const kestrova::ReadTally& reads) {
    using kestrova::PageTimes;
    std::printf("reads_at_load %d\n", reads.readAtLoad);
    std::printf("reads_when_scripts_done %d\n", reads.readWhenScriptsDone);
    std::printf("reads_once_scripts_work_ran_out %d\n", reads.readOnceScriptsWorkRanOut);
    const auto printCounts = [](const char* prefix, const std::map<std::string, int>& counts) {
        for (const auto& [why, count] : counts) {
            std::string name = prefix + why;
            for (char& c : name) {
                if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
            }
            std::printf("%s %d\n", name.c_str(), count);
        }
    };
    printCounts("reads_waited_", reads.waitedBecause);
    printCounts("scripts_left_", reads.scriptsLeft);
    std::printf("read_both_ways_compared %d\n", reads.comparedBothWays);
    std::printf("read_both_ways_differing %zu\n", reads.differingBothWays.size());
    for (const std::string& site : reads.differingBothWays)
        std::fprintf(stderr, "read at load differs: %s\n", site.c_str());
    // Where a page's time went in its view, on average: its own loading and reading, and what
    // a new visitor costs besides (a process starting, a tab made new, a site forgotten).
    const PageTimes& times = reads.times;
    std::printf("views_made %d\n", times.viewsMade);
    const double pages = times.pages > 0 ? times.pages : 1;
    const auto perPage = [&](const char* name, std::int64_t micros) {
        std::printf("ms_per_page_%s %.1f\n", name, static_cast<double>(micros) / 1000.0 / pages);
    };
    perPage("starting_process", times.startingProcess);
    perPage("making_ready", times.makingReady);
    perPage("loading", times.loading);
    perPage("load_to_read", times.settling);
    perPage("forgetting", times.forgetting);
}

void RunToEnd(TForm1& form) {
    form.SpeedButton10Click(nullptr);
    auto context = Glib::MainContext::get_default();
    while (!form.SpeedButton10.Enabled()) context->iteration(true);
}

// How late the window's main loop came back to a 20 ms tick at the most: what a click waits
// for before its handler runs.
class MainLoopLateness {
public:
    MainLoopLateness()
        : start_(bench::Clock::now()),
          last_(start_),
          tick_(Glib::signal_timeout().connect(
              [this] {
                  const auto now = bench::Clock::now();
                  const auto late = now - last_ - kTick;
                  // Said at once as well, to be matched with the engine's log.
                  if (late > kSaidFrom)
                      g_printerr("main loop came back %.0f ms late\n", bench::Seconds(late) * 1000);
                  if (late > most_) {
                      most_ = late;
                      mostAt_ = now - start_;
                  }
                  last_ = now;
                  return true;
              },
              20)) {}
    ~MainLoopLateness() { tick_.disconnect(); }
    double MostMs() const { return bench::Seconds(most_) * 1000; }
    // When it came back that late, in seconds from the start.
    double MostAt() const { return bench::Seconds(mostAt_); }

private:
    static constexpr std::chrono::milliseconds kTick{20};
    static constexpr std::chrono::milliseconds kSaidFrom{200};
    const bench::Clock::time_point start_;
    bench::Clock::time_point last_;
    bench::Clock::duration most_{};
    bench::Clock::duration mostAt_{};
    sigc::connection tick_;
};

// KESTROVA_STOP_AT=n: Stop Check is clicked once n sites have their rows, as the user clicks it;
// how long the click took to answer (Start Check enabled again) is printed.
sigc::connection StopCheckAt(TForm1& form, int sites) {
    return Glib::signal_timeout().connect(
        [&form, sites] {
            const int terms = std::max(1, form.ListBox2.Count());
            if (form.ListView1.Count() < sites * terms) return true;
            const auto start = bench::Clock::now();
            form.SpeedButton11.Click();
            std::printf("stop_check_ms %.1f\nstop_check_answered %d\n",
                        bench::Seconds(bench::Clock::now() - start) * 1000,
                        form.SpeedButton10.Enabled() ? 1 : 0);
            return false;
        },
        20);
}

}  // namespace

int main(int argc, char** argv) {
    const kestrova::EngineEnvironment environment;  // as the program does
    if (argc < 4) return 2;
    Gtk::Main::init_gtkmm_internals();
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    const bench::RunLists lists = bench::ReadRunLists(argv);

    kestrova::ScriptedDialogs dialogs;
    kestrova::WebKitEngine::Options options;
    if (argc > 4) options.pagesInFlight = std::atoi(argv[4]);
    // KESTROVA_PAGES_AT_WORK=n: at most n of the pages in flight at work at once.
    if (const char* atWork = std::getenv("KESTROVA_PAGES_AT_WORK"))
        options.pagesAtWork = std::atoi(atWork);
    const char* bothWays = std::getenv("KESTROVA_READ_BOTH_WAYS");
    options.readBothWays = bothWays != nullptr && std::string_view(bothWays) == "1";
    auto engine = std::make_unique<kestrova::WebKitEngine>(options);
    const kestrova::WebKitEngine& webkit = *engine;
    TForm1 form(dialogs, std::move(engine), "/nonexistent/");
    form.show();
    form.ListBox2.Assign(lists.terms);
    form.ListBox1.Assign(kestrova::LineList{lists.sites[0]});
    RunToEnd(form);
    form.SpeedButton8Click(nullptr);
    bench::IdlePause();

    form.ListBox1.Assign(lists.sites);
    const MainLoopLateness lateness;
    sigc::connection stop;
    if (const char* stopAt = std::getenv("KESTROVA_STOP_AT"))
        stop = StopCheckAt(form, std::atoi(stopAt));
    const auto start = bench::Clock::now();
    RunToEnd(form);
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    stop.disconnect();
    std::printf("main_loop_most_late_ms %.1f\nmain_loop_most_late_at_s %.1f\n", lateness.MostMs(),
                lateness.MostAt());
    // What the program does at once when a run ends (its spare views go) is done before the
    // measurement, as the window's main loop would do it.
    while (Glib::MainContext::get_default()->pending())
        Glib::MainContext::get_default()->iteration(false);

    // The rows as the user gets them: Export to file, the file picked in its dialog.
    dialogs.fileAnswers.push_back(kestrova::ChosenFile(argv[3], false));
    form.SpeedButton9.Click();
    std::printf("errors %zu\n", dialogs.errorReports.size() + dialogs.errorBoxes.size());
    PrintReads(webkit.Reads());
    bench::FinishRun(seconds, lists.sites.size());
    return 0;
}
