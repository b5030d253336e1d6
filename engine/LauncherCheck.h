#pragma once
// Whether web processes can run confined here: the sandbox's launcher is started once, as
// WebKit would start it, and what its process holds of root's user and powers is read from
// inside (neither, or the run is refused). WebKit itself ends the whole program
// when it cannot start one, so this is asked before pages are loaded. The check never holds up
// the main loop; a launcher that has not answered within 10 s (a busy machine can take seconds
// to start one) is ended and counts as one that cannot start.

#include <functional>
#include <memory>
#include <string>

namespace kestrova {

inline constexpr unsigned kLauncherPatienceMs = 10000;

class LauncherCheck {
public:
    // Empty when pages can run confined, else why they cannot, in a sentence for the user.
    using Answer = std::function<void(const std::string& whyNot)>;

    // Starts the launcher; the answer comes once, from the main loop, unless the check is
    // dropped first.
    LauncherCheck(const std::string& launcher, Answer answer);
    LauncherCheck(const LauncherCheck&) = delete;
    LauncherCheck& operator=(const LauncherCheck&) = delete;
    // Ends a launcher still running; no answer is given then.
    ~LauncherCheck();

private:
    struct Trial;
    std::shared_ptr<Trial> trial_;
};

}  // namespace kestrova
