#pragma once
// How many pages may be in flight at once, each in a view and a web process of its own: the page
// the run waits for and those loading ahead of their turn. A fixed number where one is asked for;
// otherwise it follows the run: it starts at kPagesInFlight and grows by one while the pages in
// flight fill it and some of them only wait (a page asked again while its scripts' timers run
// out, a slow server, a page left to the settle rule), the cores have room and the engine's
// memory is under its bound; it comes back down while the cores are full. How many of them may
// work at once is PagesAtWork's; that a page only waits is the view's to tell.

namespace kestrova {

// Pages loading at once during a run, where nothing else is known: the one the run waits for and
// the next three.
inline constexpr int kPagesInFlight = 4;

class InFlightLimit {
public:
    // `fixed` > 0: that many, always. Otherwise between kPagesInFlight (fewer where `most` is
    // smaller) and `most`, the entries whose rows may wait for their turn and the page awaited.
    InFlightLimit(int fixed, int most);

    int Allowed() const { return allowed_; }
    bool Adapts() const { return least_ < most_; }

    // A sample of the cores' idle share since the last one, with the pages in flight now, those
    // of them at work, and whether the engine's memory has room: whether more may start now.
    bool OnSample(double idleShare, int inFlight, int atWork, bool memoryRoom);

private:
    int least_;
    int most_;
    int allowed_;
};

}  // namespace kestrova
