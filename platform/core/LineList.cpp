#include "platform/core/LineList.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

namespace kestrova {

LineList::LineList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) push_back(entry);
}

LineList::LineList(const std::vector<std::string>& entries) {
    size_t bytes = 0;
    for (const auto& entry : entries) bytes += entry.size();
    bytes_.reserve(bytes);
    spans_.reserve(entries.size());
    for (const auto& entry : entries) push_back(entry);
}

LineList::LineList(std::string bytes, std::vector<Span> spans)
    : bytes_(std::move(bytes)), spans_(std::move(spans)), unused_(bytes_.size()) {
    for (const Span& span : spans_) unused_ -= span.size;
}

void LineList::push_back(std::string_view entry) {
    // Room for the place first: if that fails, nothing has changed.
    if (spans_.size() == spans_.capacity())
        spans_.reserve(std::max<size_t>(8, spans_.capacity() * 2));
    const size_t offset = bytes_.size();
    // append copes with an entry that lies inside bytes_ itself.
    bytes_.append(entry.data(), entry.size());
    spans_.push_back({offset, entry.size()});
}

void LineList::erase(size_t index) {
    unused_ += spans_[index].size;
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(index));
    // Removed bytes are given back once they are the larger part, so the cost stays amortised.
    if (unused_ > 4096 && unused_ > bytes_.size() / 2) Compact();
}

void LineList::clear() {
    // Swapped out, so that the memory goes back at once.
    std::string().swap(bytes_);
    std::vector<Span>().swap(spans_);
    unused_ = 0;
}

void LineList::Compact() {
    // Offsets rise with the index, so every entry moves towards the front, never over another.
    size_t to = 0;
    for (Span& span : spans_) {
        if (span.offset != to)
            std::memmove(bytes_.data() + to, bytes_.data() + span.offset, span.size);
        span.offset = to;
        to += span.size;
    }
    bytes_.resize(to);
    bytes_.shrink_to_fit();
    unused_ = 0;
}

std::vector<std::string> LineList::ToStrings() const { return {begin(), end()}; }

bool operator==(const LineList& a, const LineList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const LineList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void PrintTo(const LineList& list, std::ostream* out) {
    *out << "{";
    for (size_t i = 0; i < list.size(); ++i) *out << (i == 0 ? " " : ", ") << std::quoted(list[i]);
    *out << " }";
}

}  // namespace kestrova
