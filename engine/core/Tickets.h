#pragma once
// The one way the engine drops answers that come too late: every asynchronous request (a script
// answer, a timer, a completion raised from the main loop) carries the ticket that was current
// when it was made, and its answer counts only while that ticket still is. Whatever makes earlier
// requests meaningless (a new load, Stop, a move of the page, the end of a web process) renews
// the ticket.

namespace kestrova {

class Tickets {
public:
    using Ticket = unsigned;

    Ticket Current() const { return current_; }
    bool IsCurrent(Ticket ticket) const { return ticket == current_; }
    void Renew() { ++current_; }

private:
    Ticket current_ = 0;
};

}  // namespace kestrova
