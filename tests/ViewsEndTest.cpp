// A view the engine is done with goes from the program with all it held (its threads, its
// website data), so that the program's own process does not grow with the views a long run makes.

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace
