// Outputs a task writes and the merge of all shards' outputs: a whole output is replaced only by
// a whole one, a stopped task's rows are gone on with, and the merge of whole shards is one run
// over the whole list byte for byte, or refused with nothing written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/core/ExitStatus.h"
#include "batch/core/Merge.h"
#include "batch/core/ShardOutput.h"
#include "batch/core/ShardPlan.h"
#include "support/TestFiles.h"

namespace kestrova::batch {
namespace {

const LineList kSites{"a.example", "b.example", "c.example", "d.example",
                      "e.example", "f.example", "g.example"};
const LineList kTerms{"price", "stock"};

RunIdentity RunOf(Shard shard, Format format, const LineList& sites = kSites) {
    return {ListHash(sites), sites.size(), ListHash(kTerms),
            kTerms.size(),   shard,        RangeOf(shard, sites.size()),
            format};
}

// A site's answers as a page would give them: some found, every third not checked; `flip` gives
// the other answers.
void AddSite(ShardOutput& output, const RunIdentity& run, std::size_t site,
             const LineList& sites = kSites, bool flip = false) {
    const bool checked = site % 3 != 2;
    const std::vector<bool> found{(site % 2 == 0) != flip, site % 4 == 1};
    output.AddSite(site,
                   SiteRowsText(run.format, site, sites[site], kTerms, found, checked,
                                checked ? "" : "Connection refused"),
                   checked);
}

// A task's whole shard, as `file`.
Summary WriteShard(const std::string& file, const RunIdentity& run, const LineList& sites = kSites,
                   bool flip = false) {
    ShardOutput output(file, run, false);
    output.StartAttempt();
    for (std::size_t site = run.range.first; site < run.range.end; ++site)
        AddSite(output, run, site, sites, flip);
    return output.Finish();
}

class BatchOutputTest : public ::testing::Test {
protected:
    std::string Part(long long index) const { return folder.File("out-" + std::to_string(index)); }
    std::vector<std::string> WriteShards(long long count, Format format) const {
        std::vector<std::string> parts;
        for (long long i = 0; i < count; ++i) {
            parts.push_back(Part(i));
            WriteShard(parts.back(), RunOf({i, count}, format));
        }
        return parts;
    }
    // The merge's refusal; fails the test when it merged.
    MergeRefused Refusal(const MergeOptions& options) const {
        try {
            MergeShards(options);
        } catch (const MergeRefused& refused) {
            return refused;
        }
        ADD_FAILURE() << "merged";
        return {"", ""};
    }

    TempFolder folder;
};

TEST_F(BatchOutputTest, MergedShardsAreOneRunOverTheWholeListByteForByte) {
    for (const Format format : {Format::Tsv, Format::Csv, Format::Jsonl, Format::Export}) {
        SCOPED_TRACE(FormatName(format));
        const Summary whole = WriteShard(folder.File("whole"), RunOf({0, 1}, format));
        // Uneven shards, and more shards than sites (some empty).
        for (const long long count : {3LL, 9LL}) {
            const std::vector<std::string> parts = WriteShards(count, format);
            const Summary merged = MergeShards({count, folder.File("merged"), parts});
            EXPECT_EQ(merged, whole) << count;
            EXPECT_TRUE(
                SameBytes(ReadBytes(folder.File("merged")), ReadBytes(folder.File("whole"))));
            EXPECT_EQ(ReadBytes(folder.File("merged.summary")),
                      ReadBytes(folder.File("whole.summary")));
            for (const std::string& part : parts) {
                std::filesystem::remove(part);
                std::filesystem::remove(part + ".summary");
            }
        }
    }
}

TEST_F(BatchOutputTest, AMergeThatCannotBeWholeIsRefusedWithNothingWritten) {
    const std::string out = folder.File("merged");
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(std::vector<std::string> parts)> spoil;
        const char* reason;   // in the message
        const char* missing;  // the shards to run again
    };
    const Case cases[] = {
        {"a shard missing",
         [](auto parts) {
             parts.erase(parts.begin() + 1);
             return parts;
         },
         "shards missing: 1", "1"},
        {"a shard still being written",
         [&](auto parts) {
             std::filesystem::rename(parts[2], parts[2] + ".part");
             return parts;
         },
         "is not whole yet", "2"},
        {"a shard changed since its summary",
         [](auto parts) {
             WriteBytes(parts[0], ReadBytes(parts[0]) + "x");
             return parts;
         },
         "is partial, or changed since its summary was written", "0"},
        {"a shard without its summary",
         [](auto parts) {
             std::filesystem::remove(parts[0] + ".summary");
             return parts;
         },
         "has no summary beside it", "0"},
        {"a shard of other lists",
         [&](auto parts) {
             LineList others = kSites;
             others.push_back("h.example");
             WriteShard(parts[1], RunOf({1, 3}, Format::Tsv, others), others);
             return parts;
         },
         "is of other lists than", "1"},
        {"a shard in another format",
         [&](auto parts) {
             WriteShard(parts[1], RunOf({1, 3}, Format::Csv));
             return parts;
         },
         "is in csv", "1"},
        {"a shard of another count",
         [&](auto parts) {
             WriteShard(parts[1], RunOf({1, 4}, Format::Tsv));
             return parts;
         },
         "is shard 1/4, not one of 3", "1"},
        {"the output among the parts",
         [&](auto parts) {
             parts.push_back(out);
             return parts;
         },
         "is the merge's own output", ""},
        {"two different outputs of one shard",
         [&](auto parts) {
             parts.push_back(folder.File("other-0"));
             WriteShard(parts.back(), RunOf({0, 3}, Format::Tsv), kSites, true);
             return parts;
         },
         "are both shard 0/3, with different rows", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        WriteBytes(out, "the last whole merge");
        const std::vector<std::string> parts = each.spoil(WriteShards(3, Format::Tsv));
        const MergeRefused refused = Refusal({3, out, parts});
        EXPECT_NE(std::string(refused.what()).find(each.reason), std::string::npos)
            << refused.what();
        EXPECT_EQ(refused.missing, each.missing);
        EXPECT_EQ(ReadBytes(out), "the last whole merge");
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
    // A copy of a shard's output is the same shard (a glob that catches both): merged.
    std::vector<std::string> parts = WriteShards(3, Format::Tsv);
    std::filesystem::copy_file(parts[1], folder.File("copy"));
    std::filesystem::copy_file(parts[1] + ".summary", folder.File("copy.summary"));
    parts.push_back(folder.File("copy"));
    EXPECT_NO_THROW(MergeShards({3, out, parts}));
    // What a glob over the outputs' folder catches beside them is passed over: summaries, and a
    // partial file beside its whole output (a task that ran again); a partial file alone is not.
    WriteBytes(parts[0] + ".part", "a task's rows");
    for (const std::string& part : std::vector<std::string>(parts))
        parts.push_back(part + ".summary");
    parts.push_back(parts[0] + ".part");
    EXPECT_NO_THROW(MergeShards({3, out, parts}));
    std::filesystem::rename(parts[2] + ".summary", parts[2] + ".part");
    const std::vector<std::string> partial = {parts[0], parts[1], parts[2] + ".part"};
    EXPECT_EQ(Refusal({3, out, partial}).missing, "2");
}

TEST_F(BatchOutputTest, AWholeOutputIsReplacedOnlyByAWholeOne) {
    const std::string file = folder.File("rows.tsv");
    const RunIdentity run = RunOf({0, 1}, Format::Tsv);
    WriteBytes(file, "last night's rows");
    {
        ShardOutput output(file, run, false);
        output.StartAttempt();
        AddSite(output, run, 0);
        EXPECT_EQ(ReadBytes(file), "last night's rows");
        // A second task on the same output waits for none: it is told.
        EXPECT_THROW(ShardOutput(file, run, false), EnvironmentFailure);
    }
    EXPECT_EQ(ReadBytes(file), "last night's rows");
    EXPECT_TRUE(std::filesystem::exists(file + ".part"));
}

TEST_F(BatchOutputTest, AStoppedTaskIsGoneOnWithAndAWholeOneSkipped) {
    const std::string file = folder.File("rows.jsonl");
    const RunIdentity run = RunOf({1, 2}, Format::Jsonl);
    WriteShard(folder.File("uninterrupted.jsonl"), run);
    {
        ShardOutput output(file, run, false);
        output.StartAttempt();
        AddSite(output, run, 3);
        AddSite(output, run, 4);
        output.Stop();
    }
    WriteBytes(file + ".part", ReadBytes(file + ".part") + "{\"index\":5,\"si");  // a row cut short
    {
        ShardOutput output(file, run, true);
        EXPECT_FALSE(output.WholeAlready());
        EXPECT_EQ(output.Resume().nextSite, 5u);
        EXPECT_EQ(output.Resume().deathsAtNextSite, 0);
        output.StartAttempt();
        for (std::size_t site = 5; site < 7; ++site) AddSite(output, run, site);
        output.Finish();
    }
    EXPECT_TRUE(SameBytes(ReadBytes(file), ReadBytes(folder.File("uninterrupted.jsonl"))));
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    EXPECT_FALSE(std::filesystem::exists(file + ".journal"));

    const ShardOutput again(file, run, true);
    ASSERT_TRUE(again.WholeAlready());
    EXPECT_EQ(again.SitesNotChecked(), 1u);  // site 5
    // Another run's output is not taken for this one's.
    EXPECT_FALSE(ShardOutput(file, RunOf({0, 2}, Format::Jsonl), true).WholeAlready());
}

TEST_F(BatchOutputTest, ATaskThatEndedWithoutAWordBlamesItsNextSite) {
    const std::string file = folder.File("rows.tsv");
    const RunIdentity run = RunOf({0, 1}, Format::Tsv);
    const auto attempt = [&](int sitesDone) {
        ShardOutput output(file, run, true);
        output.StartAttempt();
        for (int i = 0; i < sitesDone; ++i) AddSite(output, run, output.Resume().nextSite + i);
        return output.Resume();
    };
    attempt(2);  // killed while site 2 was next
    EXPECT_EQ(attempt(0), (ResumePoint{2, ReadBytes(file + ".part").size(), 0, 1}));
    const ResumePoint third = attempt(0);
    EXPECT_EQ(third.deathsAtNextSite, 2);
    const ShardPlan plan(run.range, third, {});
    EXPECT_EQ(plan.StepFor(2), SiteStep::MarkDiedTwice);

    // Another run's journal is not gone on with.
    EXPECT_THROW(ShardOutput(file, RunOf({0, 1}, Format::Csv), true), BadInput);
}

TEST_F(BatchOutputTest, AnOutputThatCannotBeWrittenIsRefusedBeforeAnyRow) {
    const RunIdentity run = RunOf({0, 1}, Format::Tsv);
    std::filesystem::create_directory(folder.File("folder"));
    for (const std::string& file :
         {folder.File("folder"), folder.File("missing/rows.tsv"), std::string("/proc/rows.tsv")}) {
        EXPECT_THROW(ShardOutput(file, run, false), BadInput) << file;
    }
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    EXPECT_THROW(ShardOutput(folder.File("fifo"), run, false), BadInput);
}

}  // namespace
}  // namespace kestrova::batch
