// A task's share of the list: contiguous blocks that cover it once, the index from each batch
// engine's variable with the count from the command, and the indices to run again.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/core/ExitStatus.h"
#include "batch/core/Shard.h"

namespace kestrova::batch {
namespace {

// Checks how a task learns which lines are its own and what it reports back: RangeOf turns an
// index and a count into a half-open range of lines, ParseShard and ResolveShard find that index
// and count, IndexList writes indices for a resubmission, and StatusOfRun picks the exit status.
// The tables hold one case a row, and the environment is passed in as a function, so the real one
// is neither read nor changed.
TEST(BatchShardTest, ShardsCoverTheListOnceInOrder) {
    struct Case {
        std::size_t lines;
        long long shards;
        std::vector<SiteRange> ranges;
    };
    // The bounds fit index times lines divided by shards, rounded down: 10 lines in 3 shards give
    // 0, 3, 6 and 10, so the last block takes the extra line. A block's end is the next one's
    // start, which leaves no gap and no overlap.
    const Case cases[] = {
        {10, 3, {{0, 3}, {3, 6}, {6, 10}}},
        {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},  // more shards than lines: some are empty
        {5, 1, {{0, 5}}},
    };
    for (const Case& each : cases) {
        for (long long i = 0; i < each.shards; ++i) {
            EXPECT_EQ(RangeOf({i, each.shards}, each.lines), each.ranges[static_cast<size_t>(i)])
                << each.lines << " lines, shard " << i << "/" << each.shards;
        }
    }
    // I·L would overflow 64 bits here.
    constexpr std::size_t kLines = std::size_t{1} << 40;
    // The last shard has to end exactly at the last line, or the tail of a long list would go
    // unchecked without any error.
    EXPECT_EQ(RangeOf({kMostShards - 1, kMostShards}, kLines).end, kLines);
    EXPECT_EQ(RangeOf({kMostShards / 2, kMostShards}, kLines).first, kLines / 2);
}

TEST(BatchShardTest, TheShardOptionTakesAnIndexBelowItsCount) {
    EXPECT_EQ(ParseShard("2/4"), (Shard{2, 4}));
    EXPECT_EQ(ParseShard("0/1"), (Shard{0, 1}));
    // A lenient number parser would take several of these: a plus sign, a leading space, text
    // after the number. The twenty nines do not fit in 64 bits and must be refused, not wrapped or
    // clamped.
    for (const char* bad : {"4/4", "5/4", "-1/4", "+1/4", "a/4", "1/0", "1", "1/", "/4", "1/4/5",
                            " 1/4", "1/4 ", "99999999999999999999/4"}) {
        EXPECT_THROW(ParseShard(bad), BadInput) << bad;
    }
}

TEST(BatchShardTest, TheIndexComesFromTheEnginesVariableAndTheCountFromTheCommand) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::optional<std::string> shard;
        std::optional<long long> shards;
        Variables variables;
        std::optional<Shard> expected;  // none: refused
    };
    // The Slurm row sets a task count of 1 and still expects 4 shards, since a resubmitted array
    // has fewer tasks while the list stays cut as before. PARALLEL_SEQ is lowered by one before
    // engines are compared: 3 agrees with Slurm's 2, and 1 means 0 and does not.
    const Case cases[] = {
        {"the whole list", {}, {}, {}, Shard{0, 1}},
        {"--shard alone", "1/3", {}, {{"SLURM_ARRAY_TASK_ID", "2"}}, Shard{1, 3}},
        {"Slurm",
         {},
         4,
         {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "1"}},
         Shard{3, 4}},
        {"a Kubernetes Indexed Job", {}, 4, {{"JOB_COMPLETION_INDEX", "0"}}, Shard{0, 4}},
        {"AWS Batch", {}, 4, {{"AWS_BATCH_JOB_ARRAY_INDEX", "2"}}, Shard{2, 4}},
        {"GNU parallel counts from 1", {}, 4, {{"PARALLEL_SEQ", "1"}}, Shard{0, 4}},
        {"the program's own variable decides",
         {},
         4,
         {{"KESTROVA_SHARD", "1"}, {"SLURM_ARRAY_TASK_ID", "3"}},
         Shard{1, 4}},
        {"engines that agree",
         {},
         4,
         {{"SLURM_ARRAY_TASK_ID", "2"}, {"PARALLEL_SEQ", "3"}},
         Shard{2, 4}},
        {"engines that disagree", {}, 4, {{"SLURM_ARRAY_TASK_ID", "2"}, {"PARALLEL_SEQ", "1"}}, {}},
        {"an array task without a count", {}, {}, {{"SLURM_ARRAY_TASK_ID", "2"}}, {}},
        {"a count from the environment alone", {}, {}, {{"KESTROVA_SHARD", "0"}}, {}},
        {"under GNU parallel without a count: the whole list",
         {},
         {},
         {{"PARALLEL_SEQ", "5"}},
         Shard{0, 1}},
        {"a count without any index", {}, 4, {}, {}},
        {"an index past the count", {}, 4, {{"SLURM_ARRAY_TASK_ID", "4"}}, {}},
        {"an index that is none", {}, 4, {{"SLURM_ARRAY_TASK_ID", "two"}}, {}},
        {"GNU parallel's 0", {}, 4, {{"PARALLEL_SEQ", "0"}}, {}},
        {"both options", "1/4", 4, {}, {}},
    };
    for (const Case& each : cases) {
        // Answers as getenv does, with null for a variable that is not set. The pointer stays
        // valid because the map belongs to the case, which outlives the call.
        const auto environment = [&](const char* name) -> const char* {
            const auto found = each.variables.find(name);
            return found == each.variables.end() ? nullptr : found->second.c_str();
        };
        if (each.expected) {
            EXPECT_EQ(ResolveShard(each.shard, each.shards, environment), *each.expected)
                << each.what;
        } else {
            EXPECT_THROW(ResolveShard(each.shard, each.shards, environment), BadInput) << each.what;
        }
    }
}

TEST(BatchShardTest, MessagesNameTheVariableAndWhatToGive) {
    const auto slurm = [](const char* name) -> const char* {
        return std::string(name) == "SLURM_ARRAY_TASK_ID" ? "7" : nullptr;
    };
    // EXPECT_THROW would check only the type, and the text matters here too; ADD_FAILURE is
    // reached when nothing is thrown.
    try {
        ResolveShard({}, 4, slurm);
        ADD_FAILURE() << "an index past the count was taken";
    } catch (const BadInput& error) {
        EXPECT_STREQ(error.what(),
                     "shard index 7 (from SLURM_ARRAY_TASK_ID) is out of range for 4 shards "
                     "(they are numbered from 0 to 3)");
    }
    try {
        ResolveShard({}, {}, slurm);
        ADD_FAILURE() << "an array task without a count ran the whole list";
    } catch (const BadInput& error) {
        EXPECT_NE(std::string(error.what()).find("SLURM_ARRAY_TASK_ID is set"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("--shards N"), std::string::npos);
    }
}

TEST(BatchShardTest, IndicesToRunAgainInTheEnginesSyntax) {
    EXPECT_EQ(IndexList({}), "");
    EXPECT_EQ(IndexList({2, 5}), "2,5");
    // Two neighbours already make a range, 7-8, and a lone index stays as it is.
    EXPECT_EQ(IndexList({0, 1, 2, 5, 7, 8}), "0-2,5,7-8");
}

TEST(BatchShardTest, EachEndOfARunHasItsStatus) {
    struct Case {
        RunEnd end;
        bool strict;
        std::size_t notChecked;
        ExitStatus status;
    };
    // The count of unchecked sites matters only to a strict run that finished. The stopped row is
    // strict with one site unchecked and still gives kStopped, so how the run ended is looked at
    // first.
    const Case cases[] = {
        {RunEnd::Finished, false, 0, kAllRows},
        {RunEnd::Finished, false, 3, kAllRows},  // sites not checked have their rows, marked
        {RunEnd::Finished, true, 0, kAllRows},
        {RunEnd::Finished, true, 1, kNotAllChecked},
        {RunEnd::Stopped, true, 1, kStopped},
        {RunEnd::EnvironmentFailed, false, 0, kEnvironment},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(StatusOfRun(each.end, each.strict, each.notChecked), each.status)
            << static_cast<int>(each.end) << " " << each.strict << " " << each.notChecked;
    }
    // Job scripts and schedulers see these as bare numbers, so renumbering the enum would break
    // them. BatchSlurmTest expects the same 2, 3 and 4 from the real program.
    EXPECT_EQ(static_cast<int>(kBadInput), 2);
    EXPECT_EQ(static_cast<int>(kEnvironment), 3);
    EXPECT_EQ(static_cast<int>(kStopped), 4);
}

}  // namespace
}  // namespace kestrova::batch
