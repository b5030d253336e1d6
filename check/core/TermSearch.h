#pragma once
// Which search terms occur in a page text: byte for byte, letter case mattering.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/LineList.h"

namespace kestrova {

// Finds all terms of a list in one pass over a text (an Aho-Corasick automaton over bytes), so
// the cost grows with the text's length plus the terms' total length, not with their product.
// An empty term never occurs, and no term occurs in an empty text.
class TermSearch {
public:
    explicit TermSearch(const LineList& terms);

    // found[i] tells whether terms[i] occurs in text.
    std::vector<bool> FindIn(std::string_view text) const;

private:
    static constexpr uint32_t kNoTerm = UINT32_MAX;
    // Set in a transition whose target state ends a term, itself or through a suffix.
    static constexpr uint32_t kEndsTerm = 0x80000000u;

    size_t termCount_ = 0;
    size_t maxTermLength_ = 0;
    uint32_t classCount_ = 1;          // class 0: bytes that occur in no term
    std::vector<uint16_t> byteClass_;  // byte -> class
    // Row of a state, a class's column: the target state's row offset (state * classCount_),
    // with kEndsTerm added where the target ends a term.
    std::vector<uint32_t> transitions_;
    std::vector<uint32_t> firstTermAt_;   // state -> first term ending exactly here, or kNoTerm
    std::vector<uint32_t> nextSameTerm_;  // term -> next term equal to it, or kNoTerm
    std::vector<uint32_t> outputLink_;    // state -> nearest proper suffix state ending a term
};

// One-off form of TermSearch.
std::vector<bool> FindTerms(const LineList& terms, std::string_view text);

}  // namespace kestrova
