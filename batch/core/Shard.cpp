/*
 * Turns a task's options and its environment into the shard it is to check, and a shard into the
 * block of lines it covers. ResolveShard decides between --shard, which is parsed as it stands,
 * and --shards, whose index is looked up in the table of engine variables. Both ways end in
 * CheckInRange, so a shard returned from text or environment has an index below its count. RangeOf
 * relies on that, since it divides by the count. Bad text, clashing options and disagreeing
 * variables end in BadInput.
 */
#include "batch/core/Shard.h"

#include <charconv>

#include "batch/core/ExitStatus.h"

namespace kestrova::batch {
namespace {

// Takes plain decimal digits and nothing else: from_chars would accept a leading minus, so the
// first character is tested before it, and the end pointer refuses trailing text such as "3x".
// Emptiness comes first because front() needs a character.
std::optional<long long> CountIn(std::string_view text) {
    long long value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > kMostShards)
        return std::nullopt;
    return value;
}

// Does not test for a negative index: CountIn yields none, and IndicesSet subtracts a variable's
// first index only once the number is known to reach it.
void CheckInRange(Shard shard, const std::string& from) {
    if (shard.count < 1) throw BadInput("the shard count must be at least 1");
    if (shard.index >= shard.count) {
        throw BadInput("shard index " + std::to_string(shard.index) + from +
                       " is out of range for " + std::to_string(shard.count) +
                       " shards (they are numbered from 0 to " + std::to_string(shard.count - 1) +
                       ")");
    }
}

struct FoundIndex {
    const IndexVariable* variable;
    long long index;
};

// Keeps the order of kIndexVariables, on which ResolveShard relies when it takes the front entry
// as the deciding one. A variable that is set but malformed throws, even if another one would have
// decided.
std::vector<FoundIndex> IndicesSet(const Environment& environment) {
    std::vector<FoundIndex> found;
    for (const IndexVariable& variable : kIndexVariables) {
        const char* value = environment(variable.name);
        if (value == nullptr) continue;
        const std::optional<long long> number = CountIn(value);
        if (!number || *number < variable.first) {
            throw BadInput(std::string(variable.name) + " is \"" + value +
                           "\", which is no task index");
        }
        // Indices are brought to a count from 0: PARALLEL_SEQ=1 becomes 0, while PARALLEL_SEQ=0
        // was refused above.
        found.push_back({&variable, *number - variable.first});
    }
    return found;
}

std::string VariableNames() {
    std::string names;
    for (const IndexVariable& variable : kIndexVariables) {
        if (!names.empty()) names += ", ";
        names += variable.name;
    }
    return names;
}

}  // namespace

std::string ShardText(Shard shard) {
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

Shard ParseShard(std::string_view text) {
    const size_t slash = text.find('/');
    const std::optional<long long> index =
        slash == std::string_view::npos ? std::nullopt : CountIn(text.substr(0, slash));
    // Splitting at the first slash is enough: "1/2/3" leaves "2/3" as the count, which CountIn
    // refuses.
    const std::optional<long long> count =
        slash == std::string_view::npos ? std::nullopt : CountIn(text.substr(slash + 1));
    if (!index || !count) {
        throw BadInput(
            "--shard takes I/N, the shard's index from 0 and the count of shards, not \"" +
            std::string(text) + "\"");
    }
    const Shard shard{*index, *count};
    CheckInRange(shard, "");
    return shard;
}

SiteRange RangeOf(Shard shard, std::size_t siteCount) {
    // One formula gives both ends, so a shard ends exactly where the next begins. With 10 sites
    // and 3 shards the boundaries are 0, 3, 6 and 10; with 2 sites and 3 shards they are 0, 0, 1
    // and 2, so the first shard is empty. The product is taken in 128 bits before the division.
    const auto boundary = [&](long long index) {
        return static_cast<std::size_t>(static_cast<unsigned __int128>(index) * siteCount /
                                        static_cast<unsigned long long>(shard.count));
    };
    return {boundary(shard.index), boundary(shard.index + 1)};
}

Shard ResolveShard(const std::optional<std::string>& shardOption,
                   const std::optional<long long>& shardsOption, const Environment& environment) {
    if (shardOption && shardsOption)
        throw BadInput("give either --shard I/N or --shards N, not both");
    if (shardOption) return ParseShard(*shardOption);

    const std::vector<FoundIndex> found = IndicesSet(environment);
    if (!shardsOption) {
        for (const FoundIndex& each : found) {
            // A variable that does not prove an array, such as PARALLEL_SEQ, is passed over, and
            // the task then takes the whole list as shard 0/1.
            if (!each.variable->meansSharding) continue;
            throw BadInput(std::string(each.variable->name) +
                           " is set, but no count of shards is given: add --shards N (the count "
                           "is never taken from the environment), or --shard 0/1 to check the "
                           "whole list in this task");
        }
        return {};
    }
    if (found.empty()) {
        throw BadInput("--shards " + std::to_string(*shardsOption) +
                       " takes the task's index from one of " + VariableNames() +
                       ", and none is set: give --shard I/N instead");
    }
    // The program's own variable decides; engines' variables set together must agree (a GNU
    // parallel run inside an array task, say).
    const FoundIndex chosen = found.front();
    // Indices are compared after IndicesSet has shifted them, so SLURM_ARRAY_TASK_ID=2 and
    // PARALLEL_SEQ=3 agree on index 2.
    if (std::string_view(chosen.variable->name) != kIndexVariables[0].name) {
        for (const FoundIndex& other : found) {
            if (other.index == chosen.index) continue;
            throw BadInput(std::string(chosen.variable->name) + " and " + other.variable->name +
                           " give different task indices: set KESTROVA_SHARD to the one meant");
        }
    }
    const Shard shard{chosen.index, *shardsOption};
    CheckInRange(shard, std::string(" (from ") + chosen.variable->name + ")");
    return shard;
}

// Joins runs of consecutive numbers: 0, 1, 2, 5 gives "0-2,5". The input must be in rising order,
// or neighbours are not found; an empty list gives an empty text.
std::string IndexList(const std::vector<long long>& sortedIndices) {
    std::string text;
    for (size_t i = 0; i < sortedIndices.size();) {
        size_t last = i;
        while (last + 1 < sortedIndices.size() &&
               sortedIndices[last + 1] == sortedIndices[last] + 1)
            ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(sortedIndices[i]);
        if (last > i) text += "-" + std::to_string(sortedIndices[last]);
        i = last + 1;
    }
    return text;
}

}  // namespace kestrova::batch
