#include "lists/core/ListMerge.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace kestrova {
namespace {

uint64_t HashOf(std::string_view entry) { return std::hash<std::string_view>{}(entry); }

struct Counts {
    long base = 0;
    long ours = 0;
    long theirs = 0;
};

}  // namespace

ListFingerprint::ListFingerprint(const LineList& entries) {
    hashes_.reserve(entries.size());
    for (const std::string_view entry : entries) hashes_.push_back(HashOf(entry));
}

bool ListFingerprint::Matches(const LineList& entries) const {
    return std::equal(hashes_.begin(), hashes_.end(), entries.begin(), entries.end(),
                      [](uint64_t hash, std::string_view entry) { return hash == HashOf(entry); });
}

LineList MergeLists(const ListFingerprint& base, const LineList& ours, const LineList& theirs) {
    if (base.Matches(theirs)) return ours;
    if (base.Matches(ours)) return theirs;
    std::unordered_map<uint64_t, Counts> counts;
    for (const uint64_t hash : base.Hashes()) ++counts[hash].base;
    for (const std::string_view entry : ours) ++counts[HashOf(entry)].ours;
    for (const std::string_view entry : theirs) ++counts[HashOf(entry)].theirs;
    // How many of each the merged list holds, used up as they are placed.
    std::unordered_map<uint64_t, long> left;
    left.reserve(counts.size());
    for (const auto& [hash, count] : counts) {
        left[hash] = count.ours == count.theirs
                         ? count.ours
                         : std::max(0L, count.theirs + count.ours - count.base);
    }
    LineList merged;
    for (const LineList* side : {&theirs, &ours}) {
        for (const std::string_view entry : *side) {
            long& wanted = left[HashOf(entry)];
            if (wanted == 0) continue;
            merged.push_back(entry);
            --wanted;
        }
    }
    return merged;
}

}  // namespace kestrova
