#pragma once
// Whether the engine's helpers can start: the runtime folder takes the files the sandbox writes
// for each process, and the engine's D-Bus proxy can start. For every web process WebKit starts a
// proxy of the session bus and one of the accessibility bus, each under its sandbox with the folder
// of the bus's socket bound in, and ends the whole program when one cannot start: as when a bus
// started by a program that has ended still answers for the display while the folder of its
// accessibility bus is gone. So it is asked before a run, as WebKit will find the buses: the
// session bus from the environment, the accessibility bus from AT_SPI_BUS_ADDRESS or else from
// the session bus. The check never holds up the main loop; a bus that does not answer is no
// bus the engine will use either.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace kestrova {

class BusCheck {
public:
    // Empty when the proxy can start, else why not, in a sentence for the user.
    using Answer = std::function<void(const std::string& whyNot)>;

    // The answer comes once, from the main loop, unless the check is dropped first.
    explicit BusCheck(Answer answer);
    BusCheck(const BusCheck&) = delete;
    BusCheck& operator=(const BusCheck&) = delete;
    ~BusCheck();

    // Why the proxy of the bus at `address` cannot start, or empty. A missing folder inside the
    // runtime folder is made again.
    static std::string WhyProxyCannotStart(const std::string& address);

    struct Trial;

private:
    std::shared_ptr<Trial> trial_;
};

}  // namespace kestrova
