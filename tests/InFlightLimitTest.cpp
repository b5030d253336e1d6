// How many pages may be in flight follows the run: more while the pages in flight fill the count
// and some of them only wait with the cores idle and memory to spare, fewer while the cores are
// full; a fixed number stays.

#include <gtest/gtest.h>

#include "engine/core/InFlightLimit.h"

namespace kestrova {
namespace {

TEST(InFlightLimitTest, AFixedCountStaysWhateverTheSamples) {
    InFlightLimit fixed(1, 33);
    EXPECT_FALSE(fixed.Adapts());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(fixed.OnSample(1.0, 1, 0, true));
    EXPECT_EQ(fixed.Allowed(), 1);
}

TEST(InFlightLimitTest, ItGrowsOnlyWhileTheCountHoldsBackPagesThatOnlyWait) {
    struct Case {
        const char* name;
        double idleShare;
        int inFlight;
        int atWork;
        bool memoryRoom;
        bool grows;
    };
    const Case cases[] = {
        {"idle cores, all in flight, two only wait", 0.5, 4, 2, true, true},
        {"at the threshold", 0.15, 4, 3, true, true},
        {"cores too busy", 0.14, 4, 2, true, false},
        {"every page in flight works", 0.5, 4, 4, true, false},
        {"the count is not reached", 0.5, 3, 0, true, false},
        {"the engine's memory is near its bound", 0.5, 4, 0, false, false},
    };
    for (const Case& c : cases) {
        InFlightLimit pages(0, 33);
        EXPECT_EQ(pages.OnSample(c.idleShare, c.inFlight, c.atWork, c.memoryRoom), c.grows)
            << c.name;
        EXPECT_EQ(pages.Allowed(), c.grows ? kPagesInFlight + 1 : kPagesInFlight) << c.name;
    }
}

TEST(InFlightLimitTest, ItComesBackWhileTheCoresAreFullButNeverBelowWhereItStarted) {
    InFlightLimit pages(0, 6);
    EXPECT_EQ(pages.Allowed(), kPagesInFlight);
    for (int allowed = kPagesInFlight; allowed < 6; ++allowed)
        EXPECT_TRUE(pages.OnSample(0.6, allowed, 1, true));
    EXPECT_FALSE(pages.OnSample(0.6, 6, 1, true)) << "at the most";
    EXPECT_EQ(pages.Allowed(), 6);
    EXPECT_FALSE(pages.OnSample(0.10, 6, 6, true)) << "between the thresholds: kept";
    EXPECT_EQ(pages.Allowed(), 6);
    for (int i = 0; i < 5; ++i) pages.OnSample(0.01, 6, 6, true);
    EXPECT_EQ(pages.Allowed(), kPagesInFlight);
    // Fewer entries to wait for than it would start with.
    EXPECT_EQ(InFlightLimit(0, 2).Allowed(), 2);
}

}  // namespace
}  // namespace kestrova
