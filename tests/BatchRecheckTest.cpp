// --recheck checks only the sites an earlier output marks as not checked and keeps the others'
// rows; --changes prints the rows whose answer differs from an earlier output. Either refuses
// an earlier output of other lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/core/ExitStatus.h"
#include "batch/core/Previous.h"
#include "batch/core/ShardPlan.h"

namespace kestrova::batch {
namespace {

const LineList kSites{"a.example", "b.example", "c.example", "d.example"};
const LineList kTerms{"price", "stock"};

// Rows of every site: b and d not checked.
std::vector<Row> EarlierRows() {
    std::vector<Row> rows;
    for (std::size_t site = 0; site < kSites.size(); ++site) {
        const bool checked = site % 2 == 0;
        for (std::size_t term = 0; term < kTerms.size(); ++term) {
            rows.push_back({site, std::string(kSites[site]), std::string(kTerms[term]),
                            site == term, checked, checked ? "" : "Connection refused"});
        }
    }
    return rows;
}

TEST(BatchRecheckTest, OnlyTheSitesNotCheckedAreCheckedAgain) {
    const SiteRange whole{0, 4};
    const ShardPlan plan(whole, {0, 0, 0, 0},
                         AnswersOf(EarlierRows(), kSites, kTerms, whole, "old"));
    EXPECT_EQ(plan.StepFor(0), SiteStep::Copy);
    EXPECT_EQ(plan.StepFor(1), SiteStep::Check);
    EXPECT_EQ(plan.StepFor(2), SiteStep::Copy);
    EXPECT_EQ(plan.StepFor(3), SiteStep::Check);
    EXPECT_EQ(plan.Previous(0), (SiteAnswers{{true, false}, true, ""}));
    // What the engine is told comes next skips the sites copied.
    EXPECT_EQ(plan.CheckedAfter(1, 4), (std::vector<std::size_t>{3}));
    EXPECT_EQ(plan.CheckedAfter(0, 4), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(plan.CheckedAfter(0, 1), (std::vector<std::size_t>{1}));
    // A shard of the list takes the earlier answers of its own sites.
    const ShardPlan shard({2, 4}, {2, 0, 0, 0},
                          AnswersOf(EarlierRows(), kSites, kTerms, {2, 4}, "old"));
    EXPECT_EQ(shard.StepFor(2), SiteStep::Copy);
    EXPECT_EQ(shard.StepFor(3), SiteStep::Check);
    EXPECT_FALSE(
        ShardPlan({0, 1}, {0, 0, 0, 0}, AnswersOf(EarlierRows(), kSites, kTerms, {0, 1}, "old"))
            .ChecksAny());
}

TEST(BatchRecheckTest, ASiteATaskDiedOnIsCheckedAloneThenMarked) {
    const ShardPlan once({0, 4}, {1, 0, 0, 1}, {});
    EXPECT_EQ(once.StepFor(1), SiteStep::CheckAlone);
    EXPECT_TRUE(once.CheckedAfter(1, 4).empty());  // nothing loads beside it
    EXPECT_EQ(once.StepFor(2), SiteStep::Check);
    EXPECT_EQ(once.CheckedAfter(2, 4), (std::vector<std::size_t>{3}));
    const ShardPlan twice({0, 4}, {1, 0, 0, 2}, {});
    EXPECT_EQ(twice.StepFor(1), SiteStep::MarkDiedTwice);
    EXPECT_EQ(twice.CheckedAfter(0, 4), (std::vector<std::size_t>{2, 3}));
}

TEST(BatchRecheckTest, AnEarlierOutputOfOtherListsIsRefused) {
    struct Case {
        const char* what;
        std::function<void(std::vector<Row>&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"another site at a line", [](auto& rows) { rows[2].site = "x.example"; },
         "old is not of these lists: line 1 of the list is \"b.example\", not \"x.example\""},
        {"another term", [](auto& rows) { rows[3].term = "cost"; },
         "old is not of these lists: its term \"cost\" is \"stock\" in the list"},
        {"a site past the list", [](auto& rows) { rows[6].index = rows[7].index = 9; },
         "old is not of these lists: it has a site at line 9, past the list's last"},
        {"a row missing", [](auto& rows) { rows.erase(rows.begin() + 3); },
         "old is not of these lists: the site at line 1 has 1 rows, not one for each of the 2 "
         "terms"},
        {"a site missing", [](auto& rows) { rows.erase(rows.begin() + 2, rows.begin() + 4); },
         "old holds no rows for the site at line 1 (\"b.example\")"},
        {"a site twice",
         [](auto& rows) {
             const std::vector<Row> first(rows.begin(), rows.begin() + 2);
             rows.insert(rows.end(), first.begin(), first.end());
         },
         "old is not of these lists: the site at line 0 has its rows twice"},
    };
    for (const Case& each : cases) {
        std::vector<Row> rows = EarlierRows();
        each.spoil(rows);
        try {
            AnswersOf(rows, kSites, kTerms, {0, 4}, "old");
            ADD_FAILURE() << each.what << " was taken";
        } catch (const BadInput& error) {
            EXPECT_STREQ(error.what(), each.message) << each.what;
        }
    }
    // Sites outside the shard need not be there.
    std::vector<Row> firstTwo = EarlierRows();
    firstTwo.resize(4);
    EXPECT_EQ(AnswersOf(firstTwo, kSites, kTerms, {0, 2}, "old").size(), 2u);
}

TEST(BatchRecheckTest, ChangesAreTheRowsWhoseAnswerDiffers) {
    const std::vector<SiteAnswers> before = AnswersOf(EarlierRows(), kSites, kTerms, {0, 4}, "old");
    std::vector<Row> now = EarlierRows();
    EXPECT_EQ(ChangedRows(now, before, {0, 4}, Format::Tsv),
              "index\tsite\tterm\tstatus\tchecked\treason\n");
    now[1].found = true;                     // a term appeared
    now[2].checked = now[3].checked = true;  // a site that failed answers again
    now[2].reason = now[3].reason = "";
    now[4].checked = now[5].checked = false;  // a site that answered fails now
    EXPECT_EQ(ChangedRows(now, before, {0, 4}, Format::Export),
              "a.example--stock--Found\r\n"
              "b.example--price--Not Found\r\n"
              "b.example--stock--Found\r\n"
              "c.example--price--Not Found\r\n"
              "c.example--stock--Not Found\r\n");
    // Of a shard: the rows of its sites against the same sites' answers.
    const std::vector<Row> shardNow(now.begin() + 4, now.end());
    EXPECT_EQ(ChangedRows(shardNow, AnswersOf(EarlierRows(), kSites, kTerms, {2, 4}, "old"), {2, 4},
                          Format::Export),
              "c.example--price--Not Found\r\nc.example--stock--Not Found\r\n");
}

}  // namespace
}  // namespace kestrova::batch
