// The summary beside a whole output, and the journal a task run again goes on from: where it
// continues, and which site it blames for a task that ended without a word.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/core/ExitStatus.h"
#include "batch/core/Journal.h"
#include "batch/core/Summary.h"
#include "lists/core/LineFile.h"

namespace kestrova::batch {
namespace {

// Shards count from zero: 200 sites in four parts of 50 put shard 2 at 100 to 150, and 50 sites by
// 3 terms make the 150 rows the summary below records.
RunIdentity SomeRun() { return {"aa11", 200, "bb22", 3, {2, 4}, {100, 150}, Format::Csv}; }

TEST(BatchSummaryTest, ASummaryReadsBackAndNamesWhatItDescribes) {
    const Summary summary{SomeRun(), 150, 4, "cc33", 12345};
    const std::string text = SummaryText(summary);
    EXPECT_EQ(text,
              "kestrova-batch summary 1\n"
              "sites 200 aa11 terms 3 bb22 shard 2/4 range 100 150 format csv\n"
              "rows 150\nnot-checked 4\noutput 12345 cc33\n");
    EXPECT_EQ(ParseSummary(text, "x.summary"), summary);
    // Four damaged texts: nothing at all, the last line break missing, another format number (the
    // first 24 characters are the heading up to its "1"), and an identity line without terms,
    // range and format. Each must be refused, not read in part.
    for (const std::string& bad :
         {std::string(), text.substr(0, text.size() - 1),
          "kestrova-batch summary 2" + text.substr(24),
          text.substr(0, 25) + "sites 200 aa11 shard 2/4\n" + text.substr(text.find("rows"))}) {
        EXPECT_THROW(ParseSummary(bad, "x.summary"), BadInput) << bad;
    }
}

TEST(BatchSummaryTest, AListsHashIsOfItsEntriesWhateverItsLineBreaks) {
    // What sha256sum gives for the list's file as the window writes it.
    EXPECT_EQ(ListHash(SplitLines("a\nb")),
              "58055bdcc73787eb88c78d36f0b4939e9c5dc1c3ad17e25cc85a6833cf1a0cab");
    // Both texts split into the entries a and b, so the hash can't tell which line breaks a list
    // was saved with.
    EXPECT_EQ(ListHash(SplitLines("a\r\nb\r\n")), ListHash(SplitLines("a\rb\n")));
    // Order counts, since a site's place in the list is what ranges and journals refer to.
    EXPECT_NE(ListHash(LineList{"a", "b"}), ListHash(LineList{"b", "a"}));
    // Where one entry ends counts too: hashing the bare characters run together would make these
    // two lists equal.
    EXPECT_NE(ListHash(LineList{"ab"}), ListHash(LineList{"a", "b"}));
    EXPECT_EQ(ListHash(LineList{}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(BatchSummaryTest, AResumedTaskGoesOnAfterTheLastWholeSiteAndBlamesWhereTasksDied) {
    const RunIdentity run = SomeRun();
    const std::string header = JournalHeader(run);
    // The journal and the partial output's size go in. The point that comes out holds the next
    // site, the output bytes to keep, the kept sites whose done line says false, and the deaths
    // blamed on the next site. No value means the journal can't be continued.
    struct Case {
        const char* what;
        std::string journal;
        unsigned long long partBytes;
        std::optional<ResumePoint> expected;
    };
    // A start with no stop after it counts as a death, charged to the site that was next when it
    // ended. In "twice at the same site", the first task finished 100 and died on 101, the second
    // started at 101 and died there: two. Bytes past the last whole site are not kept: with 75 on
    // disk and 100 done at 60, the point says 60. A done line counts only if the file reaches its
    // offset: at 80 bytes, 101's 90 is dropped and 101 is done again.
    const Case cases[] = {
        {"a new output", header, 40, ResumePoint{100, 0, 0, 0}},
        {"stopped in order after two sites",
         header + JournalStart(100) + JournalDone(100, 60, true) + JournalDone(101, 90, false) +
             JournalStop(),
         90, ResumePoint{102, 90, 1, 0}},
        {"ended without a word: the next site is blamed once",
         header + JournalStart(100) + JournalDone(100, 60, true), 75, ResumePoint{101, 60, 0, 1}},
        {"twice at the same site",
         header + JournalStart(100) + JournalDone(100, 60, true) + JournalStart(101), 60,
         ResumePoint{101, 60, 0, 2}},
        {"an orderly stop between two deaths counts neither way",
         header + JournalStart(100) + JournalStart(100) + JournalStop() + JournalStart(100), 0,
         ResumePoint{100, 0, 0, 2}},
        {"deaths at other sites are not this one's",
         header + JournalStart(100) + JournalStart(100) + JournalDone(100, 60, true), 60,
         ResumePoint{101, 60, 0, 1}},
        {"rows past the file's end were lost with the machine",
         header + JournalStart(100) + JournalDone(100, 60, true) + JournalDone(101, 90, true) +
             JournalStop(),
         80, ResumePoint{101, 60, 0, 0}},
        {"a line cut short by the task's end",
         header + JournalStart(100) + JournalDone(100, 60, true) + "done 101 9", 95,
         ResumePoint{101, 60, 0, 1}},
        {"another run's journal",
         JournalHeader({"aa11", 200, "bb22", 3, {1, 4}, {50, 100}, Format::Csv}) + JournalStart(50),
         0, std::nullopt},
        {"a site out of order", header + JournalStart(100) + JournalDone(101, 60, true), 60,
         std::nullopt},
        {"no journal", "tsv rows", 8, std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ResumeFrom(each.journal, run, each.partBytes), each.expected) << each.what;
    }
}

}  // namespace
}  // namespace kestrova::batch
