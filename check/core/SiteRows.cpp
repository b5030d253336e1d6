/*
 * RowsOfSite searches the page even when a problem is given; MarkOf then lets that problem outrank
 * whatever was found.
 */
#include "check/core/SiteRows.h"

#include <utility>

namespace kestrova {

std::vector<std::string> EntriesAfter(const LineList& entries, int index, int count) {
    std::vector<std::string> following;
    const long long size = static_cast<long long>(entries.size());
    // The sums are made in 64 bits so that a large count cannot overflow; index -1 starts at the
    // first entry.
    for (long long i = static_cast<long long>(index) + 1;
         i < size && i <= static_cast<long long>(index) + count; ++i) {
        following.emplace_back(entries[static_cast<size_t>(i)]);
    }
    return following;
}

RowMark SiteRows::MarkOf(size_t term) const {
    if (!problem.empty()) return RowMark::Problem;
    return found[term] ? RowMark::Good : RowMark::None;
}

SiteRows RowsOfSite(const TermSearch& terms, std::string_view pageText, std::string problem) {
    return {terms.FindIn(pageText), std::move(problem)};
}

}  // namespace kestrova
