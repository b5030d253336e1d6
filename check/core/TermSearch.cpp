#include "check/core/TermSearch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrova {

TermSearch::TermSearch(const LineList& terms)
    : termCount_(terms.size()), byteClass_(256, 0), nextSameTerm_(terms.size(), kNoTerm) {
    // Only bytes that occur in some term need a column of their own.
    for (const auto& term : terms) {
        for (const char c : term) {
            auto& cls = byteClass_[static_cast<unsigned char>(c)];
            if (cls == 0) cls = static_cast<uint16_t>(classCount_++);
        }
    }

    // The trie, straight into the table: a row per state, 0 where there is no child yet (the
    // root is nobody's child, so 0 is free to mean that).
    transitions_.assign(classCount_, 0);
    firstTermAt_.assign(1, kNoTerm);
    std::vector<uint32_t> lastTermAt(1, kNoTerm);
    for (uint32_t t = 0; t < terms.size(); ++t) {
        if (terms[t].empty()) continue;
        maxTermLength_ = std::max(maxTermLength_, terms[t].size());
        uint32_t state = 0;
        for (const char c : terms[t]) {
            const size_t slot = static_cast<size_t>(state) * classCount_ +
                                byteClass_[static_cast<unsigned char>(c)];
            if (transitions_[slot] == 0) {
                const auto child = static_cast<uint32_t>(firstTermAt_.size());
                transitions_[slot] = child;
                transitions_.resize(transitions_.size() + classCount_, 0);
                firstTermAt_.push_back(kNoTerm);
                lastTermAt.push_back(kNoTerm);
            }
            state = transitions_[slot];
        }
        if (firstTermAt_[state] == kNoTerm) {
            firstTermAt_[state] = t;
        } else {
            nextSameTerm_[lastTermAt[state]] = t;
        }
        lastTermAt[state] = t;
    }

    // Breadth first, completing each row with its failure state's row, which is done already.
    const size_t stateCount = firstTermAt_.size();
    outputLink_.assign(stateCount, 0);
    std::vector<uint32_t> failure(stateCount, 0);
    std::vector<bool> endsTerm(stateCount, false);
    endsTerm[0] = false;
    std::vector<uint32_t> queue;
    queue.reserve(stateCount);
    for (uint32_t cls = 0; cls < classCount_; ++cls) {
        if (transitions_[cls] != 0) queue.push_back(transitions_[cls]);
    }
    for (size_t next = 0; next < queue.size(); ++next) {
        const uint32_t state = queue[next];
        const uint32_t fail = failure[state];
        outputLink_[state] = firstTermAt_[fail] != kNoTerm ? fail : outputLink_[fail];
        endsTerm[state] = firstTermAt_[state] != kNoTerm || endsTerm[fail];
        const size_t row = static_cast<size_t>(state) * classCount_;
        const size_t failRow = static_cast<size_t>(fail) * classCount_;
        for (uint32_t cls = 1; cls < classCount_; ++cls) {
            const uint32_t child = transitions_[row + cls];
            if (child != 0) {
                failure[child] = transitions_[failRow + cls];
                queue.push_back(child);
            } else {
                transitions_[row + cls] = transitions_[failRow + cls];
            }
        }
    }

    // From states to row offsets, marked where the target ends a term.
    for (auto& target : transitions_) {
        target = target * classCount_ | (endsTerm[target] ? kEndsTerm : 0);
    }
}

std::vector<bool> TermSearch::FindIn(std::string_view text) const {
    std::vector<bool> found(termCount_, false);
    if (text.empty()) return found;

    // Each state's terms are reported once; after that the state is passed over. Kept by row
    // offset, so that passing over costs no division.
    std::vector<bool> reported(transitions_.size(), false);
    size_t distinctLeft = 0;
    for (const uint32_t term : firstTermAt_) distinctLeft += term != kNoTerm;
    if (distinctLeft == 0) return found;

    const auto report = [&](uint32_t offset) {
        if (reported[offset]) return false;
        for (uint32_t s = offset / classCount_; s != 0 && !reported[s * classCount_];
             s = outputLink_[s]) {
            reported[s * classCount_] = true;
            if (firstTermAt_[s] == kNoTerm) continue;
            for (uint32_t t = firstTermAt_[s]; t != kNoTerm; t = nextSameTerm_[t]) found[t] = true;
            --distinctLeft;
        }
        return distinctLeft == 0;
    };

    // The walk is one chain of dependent table loads. Eight lanes over eight parts of the text
    // walk side by side to overlap their loads; each lane starts early by the longest term's
    // length, so no occurrence across a boundary is missed.
    constexpr size_t kLanes = 8;
    const uint32_t* table = transitions_.data();
    const uint16_t* classes = byteClass_.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t part = text.size() / kLanes;
    size_t position[kLanes];
    size_t end[kLanes];
    uint32_t offset[kLanes] = {};
    for (size_t lane = 0; lane < kLanes; ++lane) {
        const size_t start = lane * part;
        position[lane] = start > maxTermLength_ ? start - maxTermLength_ : 0;
        end[lane] = lane + 1 == kLanes ? text.size() : (lane + 1) * part;
    }
    size_t steps = SIZE_MAX;
    for (size_t lane = 0; lane < kLanes; ++lane)
        steps = std::min(steps, end[lane] - position[lane]);
    for (size_t step = 0; step < steps; ++step) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t target = table[offset[lane] + classes[bytes[position[lane] + step]]];
            offset[lane] = target & ~kEndsTerm;
            if ((target & kEndsTerm) != 0 && report(offset[lane])) return found;
        }
    }
    for (size_t lane = 0; lane < kLanes; ++lane) {
        for (size_t i = position[lane] + steps; i < end[lane]; ++i) {
            const uint32_t target = table[offset[lane] + classes[bytes[i]]];
            offset[lane] = target & ~kEndsTerm;
            if ((target & kEndsTerm) != 0 && report(offset[lane])) return found;
        }
    }
    return found;
}

std::vector<bool> FindTerms(const LineList& terms, std::string_view text) {
    return TermSearch(terms).FindIn(text);
}

}  // namespace kestrova
