/*
 * Pairs the entries that come next with pages already loading by comparing their text, in order,
 * so that a plan reuses what it can and lists the rest by index.
 */
#include "engine/core/PreloadPlan.h"

#include <algorithm>

namespace kestrova {

PreloadPlan PlanPreloads(const std::vector<std::string>& loading,
                         const std::vector<std::string>& following, std::size_t lookAhead) {
    PreloadPlan plan;
    std::vector<bool> taken(loading.size(), false);
    const std::size_t count = std::min(following.size(), lookAhead);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::size_t> match;
        for (std::size_t j = 0; j < loading.size(); ++j) {
            // A preload is claimed once: loading {A, A} and following {A, B, A}, with lookAhead 3,
            // give serveFrom {0, nothing, 1} and an empty drop.
            if (!taken[j] && loading[j] == following[i]) {
                match = j;
                taken[j] = true;
                break;
            }
        }
        plan.serveFrom.push_back(match);
    }
    // A preload that matches only entries past lookAhead is dropped too.
    for (std::size_t j = 0; j < loading.size(); ++j) {
        if (!taken[j]) plan.drop.push_back(j);
    }
    return plan;
}

std::optional<std::size_t> PreloadFor(const std::vector<std::string>& loading,
                                      const std::string& entry) {
    const auto found = std::find(loading.begin(), loading.end(), entry);
    if (found == loading.end()) return std::nullopt;
    return static_cast<std::size_t>(found - loading.begin());
}

}  // namespace kestrova
