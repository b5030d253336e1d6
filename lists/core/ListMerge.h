#pragma once
// What a list held, and the list that keeps two sets of changes made to it: a list file that
// another program wrote after this one read it keeps that program's changes and this one's.

#include <cstdint>
#include <vector>

#include "platform/core/LineList.h"

namespace kestrova {

// A list's entries as one 64-bit hash each, in order: enough to tell whether a list still holds
// the same entries and how often it held each, at a small part of the list's memory.
class ListFingerprint {
public:
    ListFingerprint() = default;
    explicit ListFingerprint(const LineList& entries);

    // Whether the list holds the same entries in the same order.
    bool Matches(const LineList& entries) const;
    const std::vector<uint64_t>& Hashes() const { return hashes_; }

private:
    std::vector<uint64_t> hashes_;
};

// Both sides' changes since the base: the entries of `theirs` in their order, less what `ours`
// removed, then what `ours` added, in its order. An entry counts as often as the base held it,
// changed by what each side added or removed; where both sides agree on how often, once. A
// side that changed nothing takes the other side's list as it stands.
LineList MergeLists(const ListFingerprint& base, const LineList& ours, const LineList& theirs);

}  // namespace kestrova
