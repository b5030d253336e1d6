// A view done with its page serves another only while the web processes hold little of their
// own; spare views that can never serve go first.

#include <gtest/gtest.h>

#include "engine/core/ViewReuse.h"

namespace kestrova {
namespace {

// Checks three decisions on plain numbers, with no view or web process running. ReusedBelowBytes
// turns a memory limit in MiB into a bound in bytes, ServesAgain holds a view's use against such a
// bound, and SpareViewToLetGo picks the index of the spare view to end, or none.
constexpr unsigned long long kMiB = 1ULL << 20;

// The quarter is capped: 2048 / 4 would be 512 but gives 224, 896 / 4 just reaches the cap, and
// 512 / 4 stays at 128.
TEST(ViewReuseTest, TheBoundIsAQuarterOfASmallLimit) {
    EXPECT_EQ(ReusedBelowBytes(2048), 224 * kMiB);
    EXPECT_EQ(ReusedBelowBytes(896), 224 * kMiB);
    EXPECT_EQ(ReusedBelowBytes(512), 128 * kMiB);
    EXPECT_EQ(ReusedBelowBytes(0), 0u);
}

TEST(ViewReuseTest, AViewServesAgainWhileItAndThoseHoldingLessStayUnderTheBound) {
    struct Case {
        const char* name;
        // In order: the view's own use, the use of all, the use of those holding less, and a bound
        // where the case sets one. 124 + 100 = 224 still serves; 60 + 70 = 130 fails against 128.
        ReuseFacts facts;
        bool servesAgain;
    };
    const Case cases[] = {
        {"its own and those below it under the bound", {60 * kMiB, 900 * kMiB, 100 * kMiB}, true},
        {"exactly at the bound", {124 * kMiB, 900 * kMiB, 100 * kMiB}, true},
        {"one byte over", {124 * kMiB + 1, 900 * kMiB, 100 * kMiB}, false},
        // A process holding more than this one (a large page loading) does not count.
        {"a larger process beside it", {50 * kMiB, 2000 * kMiB, 0}, true},
        {"its own alone past the bound", {300 * kMiB, 300 * kMiB, 0}, false},
        {"not told: all of them, under", {std::nullopt, 224 * kMiB, 0}, true},
        {"not told: all of them, over", {std::nullopt, 224 * kMiB + 1, 0}, false},
        {"a smaller bound", {60 * kMiB, 0, 70 * kMiB, 128 * kMiB}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ServesAgain(c.facts), c.servesAgain) << c.name;
}

TEST(ViewReuseTest, SpareViewsThatNeverServeGoFirstThenThoseForgettingThenTheOldest) {
    constexpr SpareViewState kFresh{true, false};
    constexpr SpareViewState kForgetting{false, true};
    constexpr SpareViewState kKeeps{false, false};
    struct Case {
        const char* name;
        // Listed oldest first, so within a kind the lowest index goes: with keepers at 1 and 2,
        // the answer is 1.
        std::vector<SpareViewState> spares;
        std::size_t kept;
        std::optional<std::size_t> gone;
    };
    const Case cases[] = {
        {"no more than kept", {kKeeps, kFresh}, 2, std::nullopt},
        {"one that keeps its site", {kFresh, kForgetting, kKeeps}, 2, 2},
        {"the oldest of those that keep", {kFresh, kKeeps, kKeeps}, 2, 1},
        {"one still forgetting before fresh ones", {kFresh, kFresh, kForgetting}, 2, 2},
        {"all fresh: the oldest", {kFresh, kFresh, kFresh}, 2, 0},
        {"none kept", {kFresh}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SpareViewToLetGo(c.spares, c.kept), c.gone) << c.name;
}

}  // namespace
}  // namespace kestrova
