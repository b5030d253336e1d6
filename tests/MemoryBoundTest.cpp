// The engine's memory bound is half of what the machine has, or of a control group's limit.

#include <gtest/gtest.h>

#include "engine/core/MemoryBound.h"

namespace kestrova {
namespace {

// Runs a table of machine and group sizes through MemoryBoundMiB; the sizes go in as bytes and the
// bound comes out in MiB.
constexpr unsigned long long kMiB = 1ULL << 20;
constexpr unsigned long long kGiB = 1ULL << 30;

TEST(MemoryBoundTest, HalfOfTheMachineOrOfItsGroupInWholeGiBFromTwoUp) {
    struct Case {
        const char* name;
        std::optional<unsigned long long> machine;
        std::optional<unsigned long long> group;
        unsigned boundMiB;
    };
    // Half of 23966 MiB is 11983, cut down to 11 whole GiB, 11264. Below 2 GiB nothing is rounded:
    // 1 GiB gives 512. The smaller half wins, so a 32 GiB group leaves 4096. The 256 floor lifts
    // 150 for the tiny machine but not a group's 16.
    const Case cases[] = {
        {"a 24 GiB machine (23.4 GiB usable)", 23966 * kMiB, std::nullopt, 11 * 1024},
        {"an 8 GiB laptop", 8 * kGiB, std::nullopt, 4096},
        {"a 4 GiB machine", 4 * kGiB, std::nullopt, 2048},
        {"a 2 GiB machine", 2 * kGiB, std::nullopt, 1024},
        {"a tiny one: never below 256 MiB", 300 * kMiB, std::nullopt, 256},
        {"unknown", std::nullopt, std::nullopt, 2048},
        {"a pod of 4 GiB", 64 * kGiB, 4 * kGiB, 2048},
        {"a pod of 1 GiB", 64 * kGiB, 1 * kGiB, 512},
        {"a group above the machine's half", 8 * kGiB, 32 * kGiB, 4096},
        {"a group of almost nothing", 8 * kGiB, 8 * kMiB, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoryBoundMiB(c.machine, c.group), c.boundMiB) << c.name;
}

}  // namespace
}  // namespace kestrova
