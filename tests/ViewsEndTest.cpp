// A view the engine is done with goes from the program with all it held (its threads, its
// website data), so that the program's own process does not grow with the views a long run makes;
// and a view whose site could not be reached serves the next page, once it has forgotten it.
// What another page holds does not end the views retired beside it.

#include <glibmm/main.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Confinement.h"
#include "support/TestFiles.h"
#include "support/WebKitFixture.h"

namespace {

class ViewsEndTest : public WebKitRunTest {};

int OwnThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// A page that registers a service worker is never given another page: every visit ends a view,
// and the next one is made anew.
TEST_F(ViewsEndTest, TheViewsOfALongRunLeaveNoThreadsBehind) {
    ServeVisitPage();
    const auto visits = [&](int from, int count) {
        std::vector<std::string> sites;
        for (int visit = from; visit < from + count; ++visit)
            sites.push_back(server.Url("/visit?" + std::to_string(visit)));
        return sites;
    };
    // The engine's own threads start with its first views.
    SetLists(visits(0, 4), {"first-visit"});
    RunToEnd();
    RunFor(1000);
    const int before = OwnThreads();

    const std::vector<std::string> sites = visits(100, 16);
    SetLists(sites, {"first-visit"});
    RunToEnd();
    ASSERT_EQ(Rows().size(), 4 + sites.size());
    RunFor(1000);
    // Each view that stayed behind kept a thread of its website data ("WebsiteDataStore").
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        names += ReadBytes((task.path() / "comm").string());
    EXPECT_LE(OwnThreads(), before + 4) << before << " threads before the run; now:\n" << names;
}

// A site that cannot be reached left no document in its view: once the view has forgotten it, it
// is given another page, as a new visitor.
TEST_F(ViewsEndTest, AViewWhoseSiteCouldNotBeReachedServesTheNextSiteAsANewVisitor) {
    // As many in flight as at first, whatever the machine's cores let more: views made are
    // counted against them.
    kestrova::WebKitEngine::Options options;
    options.pagesInFlight = kestrova::kPagesInFlight;
    UseEngine(options);
    server.AddHtml("/leave",
                   "<script>document.cookie = 'kv=1; max-age=3600'; localStorage.setItem('kv', "
                   "'1'); sessionStorage.setItem('kv', '1'); window.name = 'kv';</script>left");
    server.AddHtml("/see",
                   "<script>const left = document.cookie.includes('kv=') || localStorage.getItem"
                   "('kv') || sessionStorage.getItem('kv') || window.name === 'kv';"
                   "document.body.append(left ? 'retur' + 'ning' : 'first-' + 'visit');</script>");
    const std::string refused = "http://127.0.0.1:1/";
    std::vector<std::string> sites;
    for (int round = 0; round < 4; ++round) {
        const std::string n = std::to_string(round);
        sites.insert(sites.end(), {server.Url("/leave?" + n), refused + n, server.Url("/see?" + n),
                                   refused + "x" + n});
    }
    SetLists(sites, {"first-visit", "returning"});
    RunToEnd();
    std::vector<std::string> expected;
    for (int round = 0; round < 4; ++round) {
        const std::string n = std::to_string(round);
        expected.insert(expected.end(),
                        {server.Url("/leave?" + n) + ":", refused + n + ":",
                         server.Url("/see?" + n) + ": first-visit", refused + "x" + n + ":"});
    }
    EXPECT_EQ(FoundBySite(), expected);
    // One for each page in flight, and one more for the page the run waits on while a view
    // forgets; not one for each site that could not be reached.
    EXPECT_LE(webkit->Reads().times.viewsMade, kestrova::kPagesInFlight + 2)
        << "views made for " << sites.size() << " sites";
}

// A page that holds much and is still at work (it never settles, so it is read at its cap), and
// pages read beside it meanwhile: their views serve the pages after them. What the page at work
// holds is no sign of what the pages done with left behind in theirs.
TEST_F(ViewsEndTest, APageHoldingMuchDoesNotEndTheViewsRetiredBesideIt) {
    kestrova::WebKitEngine::Options options;
    options.memoryLimitMiB = 2048;  // views reused below 224 MiB, and far from the bound
    options.pagesInFlight = kestrova::kPagesInFlight;  // views made are counted against them
    UseEngine(options);
    server.AddHtml("/large",
                   "<p id=n></p><script>const kept = [];"
                   "for (let i = 0; i < 64; ++i) kept.push(new Float64Array(1 << 19).fill(i));"
                   "setInterval(() => { n.textContent = performance.now(); }, 10);</script>");
    server.AddHtml("/later",
                   "<script>setTimeout(() => document.body.append('late-' + 'done'), 200);"
                   "</script>");
    std::vector<std::string> sites = {server.Url("/large")};
    for (int i = 0; i < 12; ++i) sites.push_back(server.Url("/later?" + std::to_string(i)));
    SetLists(sites, {"late-done"});
    RunToEnd();
    const std::vector<std::string> found = FoundBySite();
    ASSERT_EQ(found.size(), sites.size());
    for (size_t i = 1; i < sites.size(); ++i) EXPECT_EQ(found[i], sites[i] + ": late-done");
    EXPECT_LE(webkit->Reads().times.viewsMade, kestrova::kPagesInFlight + 2)
        << "views made for " << sites.size() << " sites";
}

// Pages that keep much while they are shown and leave it as garbage once done with: each view
// is judged by what its web process keeps once the page is gone and its garbage collected, so
// the views serve page after page rather than a new web process starting for each.
TEST_F(ViewsEndTest, WhatAPageKeptWhileShownDoesNotEndItsViewOnceItIsGone) {
    kestrova::WebKitEngine::Options options;
    options.memoryLimitMiB = 480;  // views reused below 120 MiB together
    options.pagesInFlight = 1;
    UseEngine(options);
    // About 100 MiB of objects, reachable from the page until it is gone.
    server.AddHtml("/keeps",
                   "<script>window.kept = [];"
                   "for (let i = 0; i < 400000; ++i) window.kept.push({i, text: 'x' + i, "
                   "list: [i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7]});"
                   "document.body.append('kept-' + window.kept.length);</script>");
    const Copies keeps = CopiesOf("/keeps", 8, "kept-400000");
    SetLists(keeps.sites, {"kept-400000"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(), keeps.expected);
    EXPECT_LE(webkit->Reads().times.viewsMade, 3)
        << "views made for " << keeps.sites.size() << " sites";
}

// A view whose site left what the engine cannot clear (a service worker) serves no other page:
// it goes once retired, instead of keeping its web process while the pages after it load in new
// ones.
TEST_F(ViewsEndTest, AViewThatCanServeNoOtherPageDoesNotKeepItsWebProcess) {
    kestrova::WebKitEngine::Options options;
    options.pagesInFlight = kestrova::kPagesInFlight;  // web processes are counted against them
    UseEngine(options);
    ServeVisitPage();
    const Copies visits = CopiesOf("/visit", 12, "first-visit");
    SetLists(visits.sites, {"first-visit"});
    size_t most = 0;
    sigc::connection sampler = Glib::signal_timeout().connect(
        [&most] {
            most = std::max(most, kestrova::OurWebProcesses().size());
            return true;
        },
        5);
    RunToEnd();
    sampler.disconnect();
    EXPECT_EQ(FoundBySite(), visits.expected);
    // The pages in flight, and those let go of while their processes end.
    EXPECT_LE(most, static_cast<size_t>(kestrova::kPagesInFlight + 2))
        << "web processes at once for " << visits.sites.size() << " sites";
}

}  // namespace
