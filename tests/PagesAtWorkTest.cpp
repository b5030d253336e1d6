// How many pages may work at once follows the machine's idle time: more while its cores idle,
// back to the cores' count while they are all busy.

#include <gtest/gtest.h>

#include <optional>

#include "engine/core/PagesAtWork.h"

namespace kestrova {
namespace {

TEST(PagesAtWorkTest, ReadsTheSummaryLineWithoutStolenTime) {
    const std::optional<CpuTimes> times =
        ParseCpuTimes("cpu  100 2 30 400 5 6 7 1000 0 0\ncpu0 50 1 15 200 2 3 3 500 0 0\n");
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->busy, 100u + 2 + 30 + 6 + 7);
    EXPECT_EQ(times->idle, 400u + 5);
    // Not the summary line, or cut short: nothing to go by.
    for (const char* text : {"cpu0 1 2 3 4 5 6 7 8", "cpu  1 2 3", "cpu  1 2 x 4 5 6 7 8", ""}) {
        EXPECT_FALSE(ParseCpuTimes(text).has_value()) << text;
    }
}

TEST(PagesAtWorkTest, MorePagesWorkWhileTheCoresIdleAndFewerOnceBusy) {
    struct Sample {
        std::uint64_t busy;
        std::uint64_t idle;
        int allowed;
        bool more;
    };
    // Idle shares between samples: none to go by, 30 %, 30 %, 30 % (at most already), 10 % (kept),
    // 1 %, 1 %, 1 % (at least already), a counter gone back (kept), 50 %.
    const Sample samples[] = {
        {1000, 1000, 2, false}, {1070, 1030, 3, true},  {1140, 1060, 4, true},
        {1210, 1090, 4, false}, {1300, 1100, 4, false}, {1399, 1101, 3, false},
        {1498, 1102, 2, false}, {1597, 1103, 2, false}, {10, 10, 2, false},
        {60, 60, 3, true},
    };
    // As many cores as pages in flight, or more: nothing for samples to move.
    EXPECT_FALSE(PagesAtWork(4, 4).Adapts());
    EXPECT_EQ(PagesAtWork(8, 4).Allowed(), 4);
    PagesAtWork pages(2, 4);
    EXPECT_TRUE(pages.Adapts());
    EXPECT_EQ(pages.Allowed(), 2);
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.busy);
        EXPECT_EQ(pages.OnSample({sample.busy, sample.idle}), sample.more);
        EXPECT_EQ(pages.Allowed(), sample.allowed);
    }
}

}  // namespace
}  // namespace kestrova
