/*
 * Finds which terms of a list occur in a text, using an Aho-Corasick automaton over bytes. The
 * constructor numbers the bytes in use, builds a trie of the terms, then completes it
 * breadth-first into a full transition table. The byte classes must come first, as their count is
 * the table's row width. FindIn() then takes one transition per text byte and follows output links
 * to collect terms that end at the same place; its working state is local, so searches leave the
 * automaton unchanged.
 */
#include "check/TermSearch.h"

#include <deque>

namespace kestrova {

TermSearch::TermSearch(const std::vector<std::string>& terms)
    : termCount_(terms.size()), byteClass_(256, 0), nextSameTerm_(terms.size(), kNoTerm) {
    // Only bytes that occur in some term need their own column in the transition table.
    for (const auto& term : terms) {
        for (const char c : term) {
            auto& cls = byteClass_[static_cast<unsigned char>(c)];
            if (cls == 0) cls = static_cast<uint16_t>(classCount_++);
        }
    }

    // The trie, built with a sparse child list per state, then turned into a full table.
    std::vector<std::vector<std::pair<uint16_t, uint32_t>>> children(1);
    firstTermAt_.assign(1, kNoTerm);
    std::vector<uint32_t> lastTermAt(1, kNoTerm);
    for (uint32_t t = 0; t < terms.size(); ++t) {
        // An empty term would end at the root; skipping it keeps state 0 free of terms, so 0 can
        // also mark the end of an output chain.
        if (terms[t].empty()) continue;
        uint32_t state = 0;
        for (const char c : terms[t]) {
            const uint16_t cls = byteClass_[static_cast<unsigned char>(c)];
            uint32_t next = kNoTerm;
            for (const auto& [childClass, child] : children[state]) {
                if (childClass == cls) next = child;
            }
            if (next == kNoTerm) {
                next = static_cast<uint32_t>(children.size());
                children[state].emplace_back(cls, next);
                children.emplace_back();
                firstTermAt_.push_back(kNoTerm);
                lastTermAt.push_back(kNoTerm);
            }
            state = next;
        }
        if (firstTermAt_[state] == kNoTerm) {
            firstTermAt_[state] = t;
        } else {
            // Equal terms share a state and are chained in list order: for "a", "b", "a", term 0
            // points to term 2.
            nextSameTerm_[lastTermAt[state]] = t;
        }
        lastTermAt[state] = t;
    }

    const size_t stateCount = children.size();
    transitions_.assign(stateCount * classCount_, 0);
    outputLink_.assign(stateCount, 0);
    endsTerm_.assign(stateCount, false);
    std::vector<uint32_t> failure(stateCount, 0);

    // Breadth-first: a state's failure target is always complete before the state itself.
    std::deque<uint32_t> queue;
    for (const auto& [cls, child] : children[0]) {
        transitions_[cls] = child;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const uint32_t state = queue.front();
        queue.pop_front();
        const uint32_t fail = failure[state];
        outputLink_[state] = firstTermAt_[fail] != kNoTerm ? fail : outputLink_[fail];
        endsTerm_[state] = firstTermAt_[state] != kNoTerm || endsTerm_[fail];
        const size_t row = static_cast<size_t>(state) * classCount_;
        const size_t failRow = static_cast<size_t>(fail) * classCount_;
        // Must precede the loop below, whose real children overwrite the copied fallbacks.
        for (uint32_t cls = 1; cls < classCount_; ++cls) transitions_[row + cls] = transitions_[failRow + cls];
        for (const auto& [cls, child] : children[state]) {
            // With "she" and "he", the state for "she" falls back to the one for "he", so reaching
            // it reports both.
            failure[child] = transitions_[failRow + cls];
            transitions_[row + cls] = child;
            queue.push_back(child);
        }
    }
}

std::vector<bool> TermSearch::FindIn(std::string_view text) const {
    std::vector<bool> found(termCount_, false);
    if (text.empty()) return found;

    // Each state's terms are reported once; after that the state is passed over.
    std::vector<bool> reported(endsTerm_.size(), false);
    size_t distinctLeft = 0;
    // Counts states, not terms, so duplicates count once and the early return below still
    // triggers.
    for (uint32_t s = 0; s < firstTermAt_.size(); ++s) distinctLeft += firstTermAt_[s] != kNoTerm;

    uint32_t state = 0;
    for (const char c : text) {
        state = Next(state, static_cast<unsigned char>(c));
        if (!endsTerm_[state] || reported[state]) continue;
        // Stopping at a reported state loses nothing, since the walk that marked it went on down
        // the rest of its chain.
        for (uint32_t s = state; s != 0 && !reported[s]; s = outputLink_[s]) {
            reported[s] = true;
            if (firstTermAt_[s] == kNoTerm) continue;
            for (uint32_t t = firstTermAt_[s]; t != kNoTerm; t = nextSameTerm_[t]) found[t] = true;
            if (--distinctLeft == 0) return found;
        }
    }
    return found;
}

// Builds the automaton anew on each call; for several texts with the same terms, one TermSearch
// saves that work.
std::vector<bool> FindTerms(const std::vector<std::string>& terms, std::string_view text) {
    return TermSearch(terms).FindIn(text);
}

}  // namespace kestrova
