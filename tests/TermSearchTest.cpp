/*
 * Holds FindTerms to its contract: given a list of terms and one text, it returns one flag for
 * each term, in the order of the terms. Fixed tables pin down the byte rules, a comparison with
 * std::string::find covers random input, and the last test slides a term along a long text. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <random>

#include "check/core/TermSearch.h"

using kestrova::FindTerms;

TEST(TermSearch, MatchesBytesExactly) {
    const std::string page = R"(<a href="https://shop.example/cart">Buy now</a> &amp; more)";
    struct Case {
        std::string term;
        bool found;
    };
    const Case cases[] = {
        {"shop.example/cart", true},  // only in an attribute: the markup counts
        {"Buy now", true},
        {"buy now", false},  // letter case matters
        {"Buy  now", false},
        {"&amp;", true},  // character references stand as they are
        {"& more", false},
        {"", false},        // an empty term never occurs
        {"<a href", true},  // at the very start
        {"more", true},     // at the very end
        {"more ", false},
        {page, true},  // the whole text
        {page + "x", false},
    };
    std::vector<std::string> terms;
    for (const auto& c : cases) terms.push_back(c.term);
    const std::vector<bool> found = FindTerms(terms, page);
    for (size_t i = 0; i < terms.size(); ++i) EXPECT_EQ(found[i], cases[i].found) << terms[i];
}

TEST(TermSearch, NothingOccursInAnEmptyText) {
    EXPECT_EQ(FindTerms({"a", "", " "}, ""), (std::vector<bool>{false, false, false}));
}

TEST(TermSearch, HandlesOverlapsSharedPrefixesRepeatsAndMultibyteText) {
    // "aab" is found only at offset 1, after a start at offset 0 has failed on its third letter,
    // and "abcabe" fails on its last letter after "abcab" has matched.
    const std::string page = "aaab abcabd \xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9";
    const std::vector<std::string> terms = {"aab",
                                            "aaab",
                                            "aaaa",
                                            "abcabd",
                                            "abcabe",
                                            "bcab",
                                            "b",
                                            "b",  // repeats each get a row
                                            "\xe6\x97\xa5\xe6\x9c\xac",
                                            "\x97\xa5",
                                            "caf\xc3\xa9",
                                            "caf\xc3\x89",
                                            "\xc3"};
    // Bytes count, not characters: "\x97\xa5" is the tail of a three-byte character and "\xc3" the
    // first half of the accented letter, and both are found.
    const std::vector<bool> expected = {true, true, false, true, false, true, true,
                                        true, true, true,  true, false, true};
    EXPECT_EQ(FindTerms(terms, page), expected);
}

TEST(TermSearch, AgreesWithFindOnRandomTextsAndTerms) {
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const auto randomText = [&](size_t maxLength, int alphabet) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text) c = static_cast<char>('a' + random() % alphabet);
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        // One to four letters keep repeats and partial matches frequent; with one letter the text
        // is all "a".
        const int alphabet = 1 + static_cast<int>(random() % 4);
        const std::string text = randomText(200, alphabet);
        std::vector<std::string> terms(random() % 40);
        for (auto& term : terms) term = randomText(8, alphabet);
        const std::vector<bool> found = FindTerms(terms, text);
        for (size_t i = 0; i < terms.size(); ++i) {
            // std::string::find reports an empty term at position 0, so the empty case is ruled
            // out first.
            const bool expected = !terms[i].empty() && text.find(terms[i]) != std::string::npos;
            ASSERT_EQ(found[i], expected) << "text " << text << " term " << terms[i];
        }
    }
}

TEST(TermSearch, HandlesAllByteValues) {
    std::string page;
    // The page ends with 0xff and starts with 0x01, so "\xff\x01" would be found only if the
    // search wrapped round.
    for (int b = 1; b < 256; ++b) page += static_cast<char>(b);
    EXPECT_EQ(FindTerms({"\x01\x02", "\xfe\xff", "\xff\x01"}, page),
              (std::vector<bool>{true, true, false}));
}

TEST(TermSearch, FindsATermWhereverItStandsInALongText) {
    // The text is walked in parts side by side: a term across any boundary must still count.
    for (size_t at = 0; at + 6 <= 997; ++at) {
        std::string page(997, '.');
        // Six bytes replace six, so the length stays 997 and the last start tried is 991.
        page.replace(at, 6, "needle");
        ASSERT_EQ(FindTerms({"needle", "eedl", "."}, page), (std::vector<bool>{true, true, true}))
            << at;
    }
}
