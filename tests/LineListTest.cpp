#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/core/LineList.h"

using kestrova::LineList;

// Removals, additions (some copied from the list's own buffer while it grows) and clears, long
// enough for removed bytes to be given back several times, against a plain vector.
TEST(LineList, KeepsEveryEntryExactThroughEditsAndCompaction) {
    std::mt19937 random(7);
    LineList list;
    std::vector<std::string> expected;
    const auto randomEntry = [&] {
        std::string entry(random() % 40, '\0');
        for (char& c : entry) c = static_cast<char>(random() % 256);  // NUL, CR, LF included
        return entry;
    };
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(randomEntry());
        list.push_back(expected.back());
    }
    for (int step = 0; step < 20000; ++step) {
        const unsigned choice = random() % 100;
        if (choice == 0) {
            list.clear();
            expected.clear();
        } else if (expected.empty() || choice < 45) {
            expected.push_back(randomEntry());
            list.push_back(expected.back());
        } else if (choice < 55) {
            const size_t at = random() % expected.size();
            list.push_back(list[at]);
            expected.push_back(expected[at]);
        } else {
            const size_t at = random() % expected.size();
            list.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 97 == 0) {
            ASSERT_EQ(list, expected) << "after step " << step;
        }
    }
    EXPECT_EQ(list, expected);
    size_t bytes = 0;
    for (const auto& entry : expected) bytes += entry.size();
    EXPECT_EQ(list.ByteCount(), bytes);
}
