// One site's rows as the window and the batch program both make them, and the entries a run
// asks for next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/core/SiteRows.h"

namespace kestrova {
namespace {

TEST(BatchSiteRowsTest, TheEntriesAfterAPlaceStopAtTheCountAndTheListsEnd) {
    const LineList sites{"a", "b", "c", "d"};
    struct Case {
        int index;
        int count;
        std::vector<std::string> following;
    };
    const Case cases[] = {
        {0, 2, {"b", "c"}}, {1, 32, {"c", "d"}}, {3, 4, {}}, {0, 0, {}}, {7, 2, {}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(EntriesAfter(sites, each.index, each.count), each.following)
            << each.index << " " << each.count;
    }
}

TEST(BatchSiteRowsTest, APageThatIsNoAnswerMarksEveryRowWhateverWasFound) {
    const TermSearch terms(LineList{"price", "", "absent"});
    const SiteRows read = RowsOfSite(terms, "<p>price</p>", "");
    EXPECT_EQ(read.found, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(read.Checked());
    EXPECT_EQ(read.MarkOf(0), RowMark::Good);
    EXPECT_EQ(read.MarkOf(2), RowMark::None);

    const SiteRows errorPage =
        RowsOfSite(terms, "<p>price</p>", "The server answered with error 404");
    EXPECT_EQ(errorPage.found, read.found);  // the texts stay as they are
    EXPECT_FALSE(errorPage.Checked());
    EXPECT_EQ(errorPage.MarkOf(0), RowMark::Problem);
    EXPECT_EQ(errorPage.MarkOf(2), RowMark::Problem);
    EXPECT_STREQ(StatusText(true), "Found");
    EXPECT_STREQ(StatusText(false), "Not Found");
}

}  // namespace
}  // namespace kestrova
