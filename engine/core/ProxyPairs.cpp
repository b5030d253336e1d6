#include "engine/core/ProxyPairs.h"

#include <algorithm>
#include <tuple>

namespace kestrova {

std::vector<pid_t> ProxiesServingNoWebProcess(std::vector<ChildProcess> children) {
    // Two started in the same tick are told apart by their numbers, given out in turn.
    std::sort(children.begin(), children.end(), [](const ChildProcess& a, const ChildProcess& b) {
        return std::tie(a.startedAt, a.pid) < std::tie(b.startedAt, b.pid);
    });
    std::vector<pid_t> idle;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].kind != ChildProcess::Kind::Proxy) continue;
        const bool serves =
            i + 1 < children.size() && children[i + 1].kind == ChildProcess::Kind::WebProcess;
        if (!serves) idle.push_back(children[i].pid);
    }
    return idle;
}

}  // namespace kestrova
