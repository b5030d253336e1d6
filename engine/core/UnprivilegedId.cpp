#include "engine/core/UnprivilegedId.h"

#include <sstream>
#include <string>
#include <vector>

namespace kestrova {
namespace {

constexpr unsigned kHighestId = 65533;
constexpr int kMostTried = 64;

struct IdRange {
    unsigned long long first = 0;
    unsigned long long count = 0;
};

std::vector<IdRange> RangesInside(std::string_view map) {
    std::vector<IdRange> ranges;
    std::istringstream lines{std::string(map)};
    unsigned long long inside = 0, outside = 0, count = 0;
    while (lines >> inside >> outside >> count) ranges.push_back({inside, count});
    return ranges;
}

bool Maps(const std::vector<IdRange>& ranges, unsigned id) {
    for (const IdRange& range : ranges)
        if (id >= range.first && id - range.first < range.count) return true;
    return false;
}

}  // namespace

std::optional<unsigned> UnprivilegedId(std::string_view uidMap, std::string_view gidMap,
                                       const std::function<bool(unsigned id)>& known) {
    const std::vector<IdRange> uids = RangesInside(uidMap);
    const std::vector<IdRange> gids = RangesInside(gidMap);
    int tried = 0;
    for (unsigned id = kHighestId; id > 0 && tried < kMostTried; --id) {
        if (!Maps(uids, id) || !Maps(gids, id)) continue;
        ++tried;
        if (!known(id)) return id;
    }
    return std::nullopt;
}

}  // namespace kestrova
