// How many pages may work at once follows the machine's idle time: more while its cores idle,
// back to the cores' count while they are all busy.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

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

// A program held to some of the cores (taskset, a container's cpuset) samples only theirs: the
// idle cores it may not use would let more pages work than its own cores can carry.
TEST(PagesAtWorkTest, SumsOnlyTheCoresThisProgramMayRunOn) {
    constexpr std::string_view kStat =
        "cpu  300 0 0 900 0 0 0 0 0 0\n"
        "cpu0 100 0 0 0 0 0 0 0 0 0\n"
        "cpu1 100 0 0 0 0 0 0 50 0 0\n"
        "cpu2 50 0 0 450 0 0 0 0 0 0\n"
        "cpu12 50 0 0 450 0 0 0 0 0 0\n"
        "intr 1 2 3\n";
    struct Case {
        std::set<int> cores;
        std::optional<std::uint64_t> busy;
        std::optional<std::uint64_t> idle;
    };
    const Case cases[] = {
        {{}, 300, 900},       // none known: the summary line
        {{0, 1}, 200, 0},     // busy, though the machine idles
        {{2, 12}, 100, 900},  // "cpu12" is not "cpu1"
        {{1, 3}, {}, {}},     // a core without its line: nothing to go by
    };
    for (const Case& each : cases) {
        const std::optional<CpuTimes> times = ParseCpuTimes(kStat, each.cores);
        ASSERT_EQ(times.has_value(), each.busy.has_value()) << each.cores.size();
        if (!times) continue;
        EXPECT_EQ(times->busy, *each.busy);
        EXPECT_EQ(times->idle, *each.idle);
    }
    // This process may run on some core, and each it may run on has its line.
    const std::set<int> own = CoresOfThisProcess();
    EXPECT_FALSE(own.empty());
    EXPECT_TRUE(ReadCpuTimes(own).has_value());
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
        EXPECT_EQ(pages.OnSample({sample.busy, sample.idle}, 4), sample.more);
        EXPECT_EQ(pages.Allowed(), sample.allowed);
    }
}

// While fewer pages may be in flight than the most that may work, no more work than that, however
// long the cores idle: once more may be in flight, they start at once, and once the cores are
// full, the count does not first come down from where it climbed.
TEST(PagesAtWorkTest, NoMorePagesWorkThanMayBeInFlight) {
    PagesAtWork pages(2, 32);
    std::uint64_t busy = 1000;
    std::uint64_t idle = 1000;
    pages.OnSample({busy, idle}, 3);
    for (int i = 0; i < 10; ++i) pages.OnSample({busy += 50, idle += 50}, 3);
    EXPECT_EQ(pages.Allowed(), 3);
    ASSERT_TRUE(pages.IdleShare().has_value());
    EXPECT_DOUBLE_EQ(*pages.IdleShare(), 0.5);
    pages.OnSample({busy += 50, idle += 50}, 2);
    EXPECT_EQ(pages.Allowed(), 2) << "the ceiling came down";
    EXPECT_TRUE(pages.OnSample({busy += 50, idle += 50}, 8));
    EXPECT_EQ(pages.Allowed(), 3);
}

}  // namespace
}  // namespace kestrova
