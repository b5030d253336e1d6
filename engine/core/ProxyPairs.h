#pragma once
// Which of the engine's D-Bus proxies serve no web process any more. The engine starts one
// proxy for each sandboxed web process, just before that process, and keeps it running after
// the process has ended, so over a long run they pile up (hundreds). A proxy is only ever
// followed, among the program's children in the order they were started, by the web process it
// serves; one that is followed by anything else serves none.

#include <sys/types.h>

#include <vector>

namespace kestrova {

struct ChildProcess {
    enum class Kind {
        Proxy,       // the sandbox's launcher running a D-Bus proxy
        WebProcess,  // the sandbox's launcher running a web process, or one itself
        Other,       // anything else, or a child that has ended and not yet been reaped
    };
    unsigned long long startedAt = 0;  // clock ticks after boot, as /proc gives them
    pid_t pid = 0;
    Kind kind = Kind::Other;
};

// The proxies among `children` whose web process has ended, in any order.
std::vector<pid_t> ProxiesServingNoWebProcess(std::vector<ChildProcess> children);

}  // namespace kestrova
