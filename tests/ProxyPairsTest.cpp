// The engine's D-Bus proxies that serve no web process any more, told from the order in which
// the program's children were started.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/ProxyPairs.h"

namespace {

using kestrova::ChildProcess;
using Kind = ChildProcess::Kind;

struct Case {
    const char* what;
    // Each child is written as start tick, pid, kind. The rows need not be in start order, as two
    // of the cases list them shuffled.
    std::vector<ChildProcess> children;
    // Pids in ascending order, because the result is sorted before it is compared.
    std::vector<pid_t> idle;
};

}  // namespace

TEST(ProxyPairs, AProxyWhoseWebProcessHasEndedIsIdle) {
    // The rows expect a proxy to be in use only when the next child started is a web process. An
    // ended but unreaped one counts as Other, so 20 followed by 21 is idle. Within one tick the
    // lower pid comes first: 50, 51, 52 pairs 51 with 52 and leaves 50 idle.
    const std::vector<Case> cases = {
        {"none yet", {}, {}},
        {"network process alone", {{100, 10, Kind::Other}}, {}},
        {"each proxy followed by its web process",
         {{100, 10, Kind::Other},
          {200, 20, Kind::Proxy},
          {200, 21, Kind::WebProcess},
          {300, 30, Kind::Proxy},
          {301, 31, Kind::WebProcess}},
         {}},
        {"web processes ended and reaped",
         {{100, 10, Kind::Other},
          {200, 20, Kind::Proxy},
          {300, 30, Kind::Proxy},
          {400, 40, Kind::Proxy},
          {401, 41, Kind::WebProcess}},
         {20, 30}},
        {"the last web process ended", {{200, 20, Kind::Proxy}, {300, 30, Kind::Proxy}}, {20, 30}},
        {"a web process ended and not yet reaped",
         {{200, 20, Kind::Proxy},
          {200, 21, Kind::Other},
          {300, 30, Kind::Proxy},
          {300, 31, Kind::WebProcess}},
         {20}},
        {"listed in any order",
         {{401, 41, Kind::WebProcess},
          {300, 30, Kind::Proxy},
          {400, 40, Kind::Proxy},
          {200, 20, Kind::Proxy},
          {201, 21, Kind::WebProcess}},
         {30}},
        {"started in the same tick",
         {{500, 52, Kind::WebProcess}, {500, 51, Kind::Proxy}, {500, 50, Kind::Proxy}},
         {50}},
    };
    for (const Case& c : cases) {
        std::vector<pid_t> idle = kestrova::ProxiesServingNoWebProcess(c.children);
        // Sorting keeps the order in which the function returns pids out of the test.
        std::sort(idle.begin(), idle.end());
        EXPECT_EQ(idle, c.idle) << c.what;
    }
}
