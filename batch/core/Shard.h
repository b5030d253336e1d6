#pragma once
// A task's share of the site list: shard I of N takes the contiguous block of lines
// [I·L/N, (I+1)·L/N), so the N shards cover the list once, in order, and differ in size by one
// line at the most. I comes from the command (--shard I/N) or from the index a batch engine gives
// each task of an array (--shards N); the count always comes from the command, since an engine
// tells a task resubmitted alone that it is one of one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::batch {

// Far more tasks than any engine runs in one array, and few enough that I·L never overflows.
inline constexpr long long kMostShards = 1'000'000'000;

struct Shard {
    long long index = 0;
    long long count = 1;
    bool operator==(const Shard&) const = default;
};

// "I/N" as the command line and the summary write it.
std::string ShardText(Shard shard);
// Throws BadInput unless `text` is "I/N" with 0 <= I < N.
Shard ParseShard(std::string_view text);

struct SiteRange {
    std::size_t first = 0;
    std::size_t end = 0;  // one past the last
    std::size_t Size() const { return end - first; }
    bool operator==(const SiteRange&) const = default;
};
SiteRange RangeOf(Shard shard, std::size_t siteCount);

// The variables batch engines give each task its index in, in the order they are looked at, and
// the index each gives its first task. KESTROVA_SHARD, the program's own, comes first and
// overrides the others.
struct IndexVariable {
    const char* name;
    long long first;
    bool meansSharding;  // set only where the task is one of an array
};
inline constexpr IndexVariable kIndexVariables[] = {
    {"KESTROVA_SHARD", 0, true},
    {"SLURM_ARRAY_TASK_ID", 0, true},
    {"JOB_COMPLETION_INDEX", 0, true},
    {"AWS_BATCH_JOB_ARRAY_INDEX", 0, true},
    // GNU parallel's job number {#}, which it sets for every command it runs.
    {"PARALLEL_SEQ", 1, false},
};

using Environment = std::function<const char*(const char* name)>;

// The shard of this task: from --shard, from --shards and the engine's index, or the whole list.
// Throws BadInput when they are missing, clash, or are out of range.
Shard ResolveShard(const std::optional<std::string>& shardOption,
                   const std::optional<long long>& shardsOption, const Environment& environment);

// Shard indices as batch engines take them for a resubmission: "0-2,5".
std::string IndexList(const std::vector<long long>& sortedIndices);

}  // namespace kestrova::batch
