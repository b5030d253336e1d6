// Lists and the status table at a million entries, in a shown window (needs a display).

#include <benchmark/benchmark.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/Unit1.h"
#include "engine/EngineEnvironment.h"
#include "engine/WebKitEngine.h"
#include "lists/core/LineFile.h"
#include "platform/ErrorReport.h"
#include "support/ScriptedDialogs.h"

namespace {

// Times a real TForm1 under a million entries by calling its click handlers directly and then
// forcing a draw. All benchmarks but the last work on the one window from TheWindow(), so lists,
// table and the shown page carry over from one to the next in the order they are registered. The
// export relies on this: it writes the rows that AppendMillionRows left in the table. The last
// benchmark builds a form of its own, with an engine whose launcher hangs.
constexpr int kEntries = 1'000'000;

// The window the benchmarks work on, shown once for the whole program.
struct Window {
    kestrova::ScriptedDialogs dialogs;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestrova-bench";
    // Declared after dialogs, so it is destroyed before them; the form keeps using that object,
    // which is how fileAnswers set later reach it.
    std::unique_ptr<TForm1> form;

    Window() {
        std::filesystem::create_directories(folder);
        form = std::make_unique<TForm1>(dialogs, std::make_unique<kestrova::WebKitEngine>(),
                                        folder.string() + "/");
        form->show();
        DrawNow();
    }
    ~Window() { std::filesystem::remove_all(folder); }
    // Lets the window draw what changed, as the user would see it.
    void DrawNow() {
        auto context = Glib::MainContext::get_default();
        form->queue_draw();
        while (context->pending()) context->iteration(false);
        // Paints at once, children included, instead of waiting for the next frame. get_window()
        // is null until the form is realized, so show() must come first. The loops around it run
        // what is already queued and never block.
        form->get_window()->process_updates(true);
        while (context->pending()) context->iteration(false);
    }
};

Window& TheWindow() {
    // Built on the first call, which comes from a running benchmark and so after main has set up
    // GTK.
    static Window window;
    return window;
}

std::vector<std::string> Sites(int count) {
    std::vector<std::string> sites;
    sites.reserve(count);
    for (int i = 0; i < count; ++i)
        sites.push_back("https://site-" + std::to_string(i) + ".example.com/");
    return sites;
}

void LoadMillionSites(benchmark::State& state) {
    Window& window = TheWindow();
    const std::string file = (window.folder / "sites.txt").string();
    kestrova::WriteLineFile(file, Sites(kEntries));
    window.form->PageControl1.set_current_page(1);
    for (auto _ : state) {
        window.form->ListBox1.Assign(kestrova::ReadLineFile(file));
        window.DrawNow();
    }
}
BENCHMARK(LoadMillionSites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void AddToMillionSites(benchmark::State& state) {
    Window& window = TheWindow();
    window.form->ListBox1.Assign(Sites(kEntries));
    int i = 0;
    for (auto _ : state) {
        // The counter makes each name new, so no pass adds an entry that is already there.
        window.form->Edit5.SetText("new-site-" + std::to_string(i++));
        window.form->SpeedButton2Click(nullptr);
        window.DrawNow();
    }
}
BENCHMARK(AddToMillionSites)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void DeleteFromMillionSites(benchmark::State& state) {
    Window& window = TheWindow();
    window.form->ListBox1.Assign(Sites(kEntries));
    for (auto _ : state) {
        // Chosen again in each pass, since the click works on the current selection. Index 500,000
        // stays valid while 20 passes take out one entry each.
        window.form->ListBox1.SelectAsUser(kEntries / 2);
        window.form->SpeedButton3Click(nullptr);
        window.DrawNow();
    }
}
BENCHMARK(DeleteFromMillionSites)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The value below which the given thousandths of the values lie.
double PerMille(std::vector<double> values, size_t thousandths) {
    std::sort(values.begin(), values.end());
    return values[values.size() * thousandths / 1000];
}

// The rows of one completed page, as the check run makes them: one site shared by its rows.
void AddPageRows(TListView& table, int page) {
    const auto site = std::make_shared<const TListItem::Site>(
        TListItem::Site{"https://site-" + std::to_string(page) + ".example.com/", {}});
    // 100 rows a page is tied to the kEntries / 100 pages of the callers: 10,000 pages make the
    // million rows.
    for (int t = 0; t < 100; ++t) {
        table.Add(TListItem(site, {"term " + std::to_string(t), t % 2 ? "Found" : "Not Found"}));
    }
}

void AppendMillionRows(benchmark::State& state) {
    Window& window = TheWindow();
    window.form->PageControl1.set_current_page(0);
    for (auto _ : state) {
        window.form->ListView1.Clear();
        std::vector<double> batches;
        batches.reserve(kEntries / 100);
        for (int batch = 0; batch < kEntries / 100; ++batch) {
            const auto start = std::chrono::steady_clock::now();
            AddPageRows(window.form->ListView1, batch);
            batches.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        // Drawn once after the last batch, so the batch times hold only the adding, while the
        // benchmark's total includes the draw.
        window.DrawNow();
        // The worst batch, where it came, and the 99.9th percentile: a lone outlier is a
        // different story from batches that grow slower with the table.
        const auto worst = std::max_element(batches.begin(), batches.end());
        state.counters["worst_batch_ms"] = *worst;
        // Rows already in the table when the worst batch began: batch 42 gives 4200.
        state.counters["worst_batch_at_rows"] =
            static_cast<double>(100 * (worst - batches.begin()));
        state.counters["p999_batch_ms"] = PerMille(batches, 999);
        // The last 1000 of 10,000 batches, added from row 900,000 on. At that size index 999 is
        // the largest value. It works only because batches is still in the order of adding.
        state.counters["last_tenth_p999_batch_ms"] =
            PerMille({batches.end() - static_cast<long>(batches.size() / 10), batches.end()}, 999);
    }
}
BENCHMARK(AppendMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ExportMillionRows(benchmark::State& state) {
    Window& window = TheWindow();
    const std::string file = (window.folder / "export.txt").string();
    for (auto _ : state) {
        window.dialogs.fileAnswers = {file};
        window.form->SpeedButton9Click(nullptr);
    }
}
BENCHMARK(ExportMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ClearMillionRows(benchmark::State& state) {
    Window& window = TheWindow();
    for (auto _ : state) {
        // Refilling and drawing the full table stay off the clock; only the click and the draw
        // after it are timed.
        state.PauseTiming();
        window.form->ListView1.Clear();
        for (int page = 0; page < kEntries / 100; ++page) AddPageRows(window.form->ListView1, page);
        window.DrawNow();
        state.ResumeTiming();
        window.form->SpeedButton8Click(nullptr);
        window.DrawNow();
    }
}
BENCHMARK(ClearMillionRows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// How long the window went unanswered at the most while Start Check tried a sandbox launcher
// that hangs, until the run was refused at the end of the launcher's patience.
void StartCheckWhileTheLauncherHangs(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kestrova-bench-launcher";
    std::filesystem::create_directories(folder);
    const std::string launcher = (folder / "hangs").string();
    // The temporary stream closes at the end of this statement, which matters because Linux
    // refuses to execute a file still open for writing. With exec, sleep takes over the shell's
    // process, so no child is left behind if that process is killed.
    std::ofstream(launcher) << "#!/bin/sh\nexec sleep 60\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    kestrova::ScriptedDialogs dialogs;
    const kestrova::StandardErrorReport report(dialogs);
    kestrova::WebKitEngine::Options options;
    options.sandboxLauncher = launcher;
    {
        TForm1 form(dialogs, std::make_unique<kestrova::WebKitEngine>(options),
                    folder.string() + "/");
        form.show();
        // Start Check needs an entry in both lists; otherwise it shows an error and returns before
        // it navigates.
        form.ListBox1.Add("http://127.0.0.1:9/");  // never loaded: the run is refused
        form.ListBox2.Add("term");
        auto context = Glib::MainContext::get_default();
        for (auto _ : state) {
            // The wait below ends at the first report, so one left from an earlier pass would end
            // it at once.
            dialogs.errorReports.clear();
            std::int64_t last = g_get_monotonic_time();
            std::int64_t longest = 0;
            // Keeps the longest gap between two beats, in microseconds: beats at 0, 20, 40 and 340
            // ms leave 300 ms.
            const auto beat = [&] {
                const std::int64_t now = g_get_monotonic_time();
                longest = std::max(longest, now - last);
                last = now;
            };
            // The timer fires from the main loop, so a blocked loop delays the beat and the gap
            // shows the stall. An idle loop still reads about 20 ms. It also wakes the blocking
            // wait below.
            sigc::connection ticker = Glib::signal_timeout().connect(
                [&] {
                    beat();
                    return true;
                },
                20);
            form.SpeedButton10.Click();
            while (dialogs.errorReports.empty()) context->iteration(true);
            // Counts a stall that ended with the report, before another tick could run.
            beat();
            // The timer's callback refers to locals of this pass, so it must be gone before they
            // are.
            ticker.disconnect();
            state.counters["longest_stall_ms"] = static_cast<double>(longest) / 1000;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(StartCheckWhileTheLauncherHangs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const kestrova::EngineEnvironment environment;  // as the program does
    Gtk::Main::init_gtkmm_internals();
    // Returns failure without a display, where gtk_init would end the process itself.
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
