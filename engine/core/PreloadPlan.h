#pragma once
// Which pages load ahead of the run: the entries that follow the one asked for, each in a view
// of its own. A page already loading for an entry that still follows keeps loading, whatever
// its place now; one entry repeated is loaded once per occurrence; the rest were edited away.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct PreloadPlan {
    // For each entry loaded ahead, in the run's order: the index of the preload that serves it,
    // or nothing when a new one is to start.
    std::vector<std::optional<std::size_t>> serveFrom;
    // The preloads no entry that follows needs, by index.
    std::vector<std::size_t> drop;

    bool operator==(const PreloadPlan&) const = default;
};

// `loading`: the entries the preloads were started for, in their order; `following`: the
// entries the run asks for next; at most `lookAhead` of them load ahead.
PreloadPlan PlanPreloads(const std::vector<std::string>& loading,
                         const std::vector<std::string>& following, std::size_t lookAhead);

// The preload started for this entry, if any: the first one, as the run asks for entries in
// their order.
std::optional<std::size_t> PreloadFor(const std::vector<std::string>& loading,
                                      const std::string& entry);

}  // namespace kestrova
