// The real check-run code with the real engine over local pages: pages per second, the share of
// each page's time spent in our own completion handler, and the memory of all processes.
//
//   check_run_bench [pages=200] [memory pages=2000] [--server-on-main-loop]
// Prints "name value" lines for scripts/bench.

#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "ProcessMemory.h"
#include "ServerThread.h"
#include "app/Unit1.h"
#include "engine/EngineEnvironment.h"
#include "engine/WebKitEngine.h"
#include "support/LocalServer.h"
#include "support/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Pump(const std::function<bool()>& done) {
    auto context = Glib::MainContext::get_default();
    while (!done()) context->iteration(true);
}

// Pages of 1 KB to 200 KB of markup, each with a small script, as sites a user might check.
void ServePages(LocalServer& server, int count) {
    std::mt19937 random(11);
    for (int i = 0; i < count; ++i) {
        const size_t bytes = 1024 + random() % (200 * 1024);
        std::string body = "<h1>Page " + std::to_string(i) + "</h1>";
        while (body.size() < bytes) {
            body += "<div class=\"item\"><a href=\"/item/" + std::to_string(random() % 100000) +
                    "\">Item " + std::to_string(random() % 1000) + "</a> <span>price " +
                    std::to_string(random() % 500) + "</span></div>\n";
        }
        body +=
            "<script>document.title = 'loaded ' + "
            "document.querySelectorAll('div').length;</script>";
        server.AddHtml("/page/" + std::to_string(i), body);
    }
}

struct RunFigures {
    double seconds = 0;
    double handlerSeconds = 0;
};

using PageUrl = std::function<std::string(const std::string& path)>;

RunFigures Run(TForm1& form, const PageUrl& url, int pages, int servedPages) {
    std::vector<std::string> sites;
    for (int i = 0; i < pages; ++i)
        sites.push_back(url("/page/" + std::to_string(i % servedPages)));
    form.ListBox1.Assign(sites);

    RunFigures figures;
    const auto handler = form.WebBrowser1.OnDocumentComplete;
    form.WebBrowser1.OnDocumentComplete = [&](TObject* sender, const std::string& url) {
        const auto start = Clock::now();
        handler(sender, url);
        figures.handlerSeconds += Seconds(Clock::now() - start);
    };
    const auto start = Clock::now();
    form.SpeedButton10Click(nullptr);
    Pump([&] { return form.SpeedButton10.Enabled(); });
    figures.seconds = Seconds(Clock::now() - start);
    form.WebBrowser1.OnDocumentComplete = handler;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const kestrova::EngineEnvironment environment;  // as the program does
    const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
    const int memoryPages = argc > 2 ? std::atoi(argv[2]) : 2000;
    Gtk::Main::init_gtkmm_internals();
    if (!gtk_init_check(nullptr, nullptr)) return 1;

    // The server normally runs on a thread of its own; on the window's main loop it competes
    // with the program for that loop, which is what the option measures.
    const bool serverOnMainLoop = argc > 3 && std::string(argv[3]) == "--server-on-main-loop";
    std::unique_ptr<LocalServer> mainLoopServer;
    std::unique_ptr<bench::ServerThread> serverThread;
    PageUrl url;
    if (serverOnMainLoop) {
        mainLoopServer = std::make_unique<LocalServer>();
        ServePages(*mainLoopServer, 200);
        url = [&](const std::string& path) { return mainLoopServer->Url(path); };
    } else {
        serverThread = std::make_unique<bench::ServerThread>(
            [](LocalServer& server) { ServePages(server, 200); });
        url = [&](const std::string& path) { return serverThread->Url(path); };
    }
    kestrova::ScriptedDialogs dialogs;
    TForm1 form(dialogs, std::make_unique<kestrova::WebKitEngine>(), "/nonexistent/");
    form.show();
    form.ListBox2.Assign({"Item 1",      "Item 42", "price 7",           "price 499",
                          "/item/123",   "Page 1",  "nothing like this", "class=\"item\"",
                          "<span>",      "loaded",  "Item 999",          "price 0",
                          "/item/99999", "h1",      "Page 199",          "missing term",
                          "div",         "</a>",    "Item 500",          "price 250"});

    // The first page starts the engine's processes; that is start-up, not the run.
    Run(form, url, 1, 1);
    form.SpeedButton8Click(nullptr);
    std::printf("idle_pss_mib %.1f\n", bench::TreePssMiB());
    std::printf("idle_ui_pss_mib %.1f\n", bench::OwnPssMiB());

    // Three timed runs, the median reported: a page's time varies a good deal on two cores.
    std::vector<RunFigures> runs;
    std::map<std::string, double> busySeconds;
    for (int round = 0; round < 3; ++round) {
        const auto timesBefore = bench::TreeTimes();
        runs.push_back(Run(form, url, pages, 200));
        for (const auto& [name, seconds] : bench::TreeTimes()) {
            const auto before = timesBefore.find(name);
            busySeconds[name] += seconds - (before == timesBefore.end() ? 0 : before->second);
        }
        std::printf("round_pages_per_second %.1f\n", pages / runs.back().seconds);
        form.SpeedButton8Click(nullptr);
    }
    std::sort(runs.begin(), runs.end(),
              [](const RunFigures& a, const RunFigures& b) { return a.seconds < b.seconds; });
    const RunFigures& run = runs[1];
    double allSeconds = 0;
    for (const RunFigures& r : runs) allSeconds += r.seconds;
    // Where the runs' time went, process by process (a process busy all along shows 100).
    for (const auto& [name, seconds] : busySeconds) {
        std::printf("cpu_percent_%s %.1f\n", name.c_str(), 100.0 * seconds / allSeconds);
    }
    std::printf("pages %d\n", pages);
    std::printf("pages_per_second %.1f\n", pages / run.seconds);
    std::printf("handler_share_percent %.2f\n", 100.0 * run.handlerSeconds / run.seconds);
    std::printf("handler_ms_per_page %.3f\n", 1000.0 * run.handlerSeconds / pages);
    form.SpeedButton8Click(nullptr);

    // Memory over many pages, sampled every 200 with the rows cleared: growth is a leak.
    const int step = 200;
    double first = 0;
    double last = 0;
    for (int done = 0; done < memoryPages; done += step) {
        Run(form, url, step, 200);
        form.SpeedButton8Click(nullptr);
        last = bench::TreePssMiB();
        if (done == 0) first = last;
        std::printf("sample pages=%d tree_pss_mib=%.1f ui_pss_mib=%.1f\n", done + step, last,
                    bench::OwnPssMiB());
        std::fflush(stdout);
    }
    std::printf("pss_at_200_mib %.1f\n", first);
    std::printf("growth_percent %.1f\n", 100.0 * (last - first) / first);
    std::printf("after_run_pss_mib %.1f\n", last);
    for (const int pid : bench::ProcessTree()) {
        std::printf("after_run_pss_mib_%s %.1f\n", bench::TimeOf(pid).name.c_str(),
                    static_cast<double>(bench::PssKiB(pid)) / 1024.0);
    }
    return 0;
}
