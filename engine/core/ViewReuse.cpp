#include "engine/core/ViewReuse.h"

#include <algorithm>

namespace kestrova {

unsigned long long ReusedBelowBytes(unsigned memoryLimitMiB) {
    return std::min(kWebProcessesReusedBelowBytes,
                    (static_cast<unsigned long long>(memoryLimitMiB) << 20) / 4);
}

bool ServesAgain(const ReuseFacts& facts) {
    if (!facts.ownAtRetire) return facts.allProcessesOwn <= facts.reusedBelowBytes;
    // Its own process may be counted twice, if it grew since the guard last looked: the safe way.
    return *facts.ownAtRetire + facts.processesOwnBelowIt <= facts.reusedBelowBytes;
}

std::optional<std::size_t> SpareViewToLetGo(const std::vector<SpareViewState>& spares,
                                            std::size_t kept) {
    if (spares.size() <= kept) return std::nullopt;
    const auto worth = [](const SpareViewState& spare) {
        return spare.fresh ? 2 : spare.forgetting ? 1 : 0;
    };
    const auto gone =
        std::min_element(spares.begin(), spares.end(),
                         [&worth](const auto& a, const auto& b) { return worth(a) < worth(b); });
    return static_cast<std::size_t>(gone - spares.begin());
}

}  // namespace kestrova
