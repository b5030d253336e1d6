#pragma once
// A virtual X server of the program's own (Debian's Xvfb), for a task that has no display: it
// picks a free display number itself (-displayfd), so tasks side by side never share one; only
// this program holds its cookie; it ends with the program, even a killed one.

#include <sys/types.h>

#include <string>

namespace kestrova::batch {

class OwnDisplay {
public:
    // Starts the server and points DISPLAY and XAUTHORITY at it. Throws EnvironmentFailure when
    // it cannot start. Make it before any thread runs.
    OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    // Ends the server, by its pid, and removes its cookie.
    ~OwnDisplay();

    const std::string& Name() const { return name_; }

private:
    void End() noexcept;

    std::string folder_;  // holds the cookie and the server's messages
    pid_t server_ = -1;
    std::string name_;
};

inline constexpr const char* kVirtualDisplayServer = "/usr/bin/Xvfb";

}  // namespace kestrova::batch
