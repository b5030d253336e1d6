// The id a program run as root hands the engine's processes to: known to no account or group,
// and taken by the program's user namespace.

#include <gtest/gtest.h>

#include <set>

#include "engine/core/UnprivilegedId.h"

namespace kestrova {
namespace {

TEST(UnprivilegedId, IsTheHighestMappedIdBelowNobodyThatNoAccountHas) {
    struct Case {
        const char* name;
        const char* uidMap;
        const char* gidMap;
        std::set<unsigned> known;
        std::optional<unsigned> id;
    };
    // Each map line holds the first id inside the namespace, the first id outside it and how many
    // ids follow on from there.
    const char* whole = "         0          0 4294967295\n";
    // An id must be mapped for both users and groups: the split maps reach 40000 and 30000, so
    // 30000 is the highest they share. With 1000 ids the highest is 999, which is known here,
    // leaving 998.
    const Case cases[] = {
        {"the machine's own namespace", whole, whole, {}, 65533},
        {"taken ids are passed over", whole, whole, {65533, 65532}, 65531},
        {"a container of 65536 ids", "0 100000 65536\n", "0 100000 65536\n", {}, 65533},
        {"a container of 1000 ids", "0 100000 1000\n", "0 100000 1000\n", {999}, 998},
        {"ids the two maps both take",
         "0 0 1\n1 100000 40000\n",
         "0 0 1\n1 100000 30000\n",
         {},
         30000},
        {"only root mapped: none", "0 1000 1\n", "0 1000 1\n", {}, std::nullopt},
        {"no map readable: none", "", "", {}, std::nullopt},
        {"every id tried is known: none", "0 0 65536\n", "0 0 65536\n",
         [] {
             std::set<unsigned> all;
             // Marks the 64 ids from 65533 down to 65470. Id 65469 is mapped and unknown, yet no
             // id is expected, so the search must stop after at most 64 tries.
             for (unsigned id = 65533; id > 65533 - 64; --id) all.insert(id);
             return all;
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            UnprivilegedId(c.uidMap, c.gidMap, [&](unsigned id) { return c.known.count(id) > 0; }),
            c.id)
            << c.name;
    }
}

}  // namespace
}  // namespace kestrova
