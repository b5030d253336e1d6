// The progress box counts every site whose rows carry the warning sign, and its tooltip says
// which could not be loaded and which answered with an error.

#include <gtest/gtest.h>

#include "check/core/RunProgress.h"

namespace kestrova {
namespace {

TEST(RunProgressTest, TheBoxCountsTheMarkedSitesAndItsTooltipSaysWhichIsWhich) {
    struct Case {
        RunProgress progress;
        ProgressText shown;
    };
    const Case cases[] = {
        {{0, 3, 0, 0}, {"0 / 3", ""}},
        {{150, 150, 0, 0}, {"150 / 150", ""}},
        {{4, 4, 2, 0}, {"4/4, 2 failed", "4 of 4 sites done, 2 could not be loaded"}},
        {{4, 4, 0, 1}, {"4/4, 1 failed", "4 of 4 sites done, 1 answered with an error"}},
        {{150, 150, 1, 2},
         {"150/150, 3 failed",
          "150 of 150 sites done, 3 not checked: 1 could not be loaded, 2 answered with an "
          "error"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.progress), c.shown) << c.shown.text;
}

}  // namespace
}  // namespace kestrova
