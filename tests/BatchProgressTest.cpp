// The progress a run shows on standard error: one line redrawn on a terminal, a plain line
// every 10 s in a log.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/core/Progress.h"

namespace kestrova::batch {
namespace {

// Pins the text ProgressLine builds from its five figures and the moments at which ProgressPace
// hands that text out. The tests pass the seconds in themselves, so no real time goes by. A
// ProgressPace keeps state between calls, so the order of the At calls matters.
TEST(BatchProgressTest, TheLineSaysSitesDoneFailedPaceAndTimeLeft) {
    EXPECT_EQ(ProgressLine({0, 500, 0, 0, 0}), "0/500 sites, 0 failed");
    EXPECT_EQ(ProgressLine({120, 500, 3, 100, 5}),
              "120/500 sites, 3 failed, 20.0 pages/s, 19 s left");
    // 99900 sites left at 10 pages/s take 9990 s, which is 2 h 46 min 30 s; the odd seconds are
    // dropped, not rounded up.
    EXPECT_EQ(ProgressLine({100, 100000, 0, 100, 10}),
              "100/100000 sites, 0 failed, 10.0 pages/s, 2 h 46 min left");
    EXPECT_EQ(ProgressLine({500, 500, 1, 480, 24}), "500/500 sites, 1 failed, 20.0 pages/s");
}

TEST(BatchProgressTest, ATerminalIsRedrawnInPlaceALogGetsALineEveryTenSeconds) {
    const ProgressFigures figures{1, 10, 0, 0, 0};
    ProgressPace terminal(true);
    EXPECT_EQ(terminal.At(0.0, figures), "\r1/10 sites, 0 failed\x1b[K");
    EXPECT_EQ(terminal.At(0.1, figures), std::nullopt);
    EXPECT_TRUE(terminal.At(0.3, figures).has_value());
    EXPECT_EQ(terminal.AtEnd(figures), "\r1/10 sites, 0 failed\x1b[K\n");

    ProgressPace log(false);
    // A log's first line waits out the ten seconds too, while a terminal is drawn at 0.0.
    for (const double seconds : {0.0, 5.0, 9.9}) EXPECT_EQ(log.At(seconds, figures), std::nullopt);
    EXPECT_EQ(log.At(10.0, figures), "1/10 sites, 0 failed\n");
    EXPECT_EQ(log.At(15.0, figures), std::nullopt);
    EXPECT_TRUE(log.At(20.0, figures).has_value());
    EXPECT_EQ(log.AtEnd(figures), "1/10 sites, 0 failed\n");
}

}  // namespace
}  // namespace kestrova::batch
