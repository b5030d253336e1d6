#include <gtest/gtest.h>

#include "platform/core/CaseFold.h"

using kestrova::CaseFoldKey;
using kestrova::MatchesFoldedKey;

TEST(CaseFold, EqualIgnoringLetterCaseOverTheWholeText) {
    struct Case {
        std::string entry, input;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "ABC", true},
        {"abc", "abc ", false},  // a trailing blank makes another entry
        {" abc", "abc", false},
        {"abc", "ab", false},
        {"", "a", false},
        {"   ", "   ", true},
        {"\xc3\x84pfel", "\xc3\xa4PFEL", true},  // Äpfel / äPFEL
        {"stra\xc3\x9f"
         "e",
         "STRASSE", true},                               // ß folds to ss
        {"\xce\xa3\xce\xb9", "\xcf\x83\xce\x99", true},  // Greek, both cases
        {"\xff"
         "AB",
         "\xff"
         "ab",
         true},  // not UTF-8: ASCII folding
        {"\xff"
         "\xc3\x84",
         "\xff"
         "\xc3\xa4",
         false},  // no Unicode folding in invalid text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesFoldedKey(c.entry, CaseFoldKey(c.input)), c.equal)
            << c.entry << " / " << c.input;
        EXPECT_EQ(CaseFoldKey(c.entry) == CaseFoldKey(c.input), c.equal)
            << c.entry << " / " << c.input;
    }
}
