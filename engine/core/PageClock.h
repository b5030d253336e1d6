#pragma once
// Where one page's time goes in its view, added to the run's figures (ReadTally::times) as its
// steps pass: from the page asked for to its start (a new view's web process starting, or a tab
// made new again), to its load, and to its read. Time is passed in.

#include "engine/core/ReadTally.h"
#include "engine/core/SettleRule.h"

namespace kestrova {

class PageClock {
public:
    // None: nothing is counted.
    explicit PageClock(PageTimes* times) : times_(times) {}

    void Asked(Micros now) { askedAt_ = now; }
    // `processStarts`: the view's first page, for which its web process starts.
    void Started(Micros now, bool processStarts) {
        startedAt_ = now;
        if (times_ != nullptr)
            (processStarts ? times_->startingProcess : times_->makingReady) += now - askedAt_;
    }
    void Loaded(Micros loadedAt) {
        if (times_ != nullptr) times_->loading += loadedAt - startedAt_;
    }
    void Read(Micros now, Micros loadedAt) {
        if (times_ == nullptr) return;
        ++times_->pages;
        times_->settling += now - loadedAt;
    }

private:
    PageTimes* const times_;
    Micros askedAt_ = 0;
    Micros startedAt_ = 0;
};

}  // namespace kestrova
