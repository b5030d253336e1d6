#pragma once
// What a check run makes of one completed page, with or without a window: the entries it asks
// for next, and the site's rows (one per term: found or not, how the row is marked).

#include <string>
#include <string_view>
#include <vector>

#include "check/core/TermSearch.h"
#include "platform/core/LineList.h"

namespace kestrova {

// The entries after `index`, at most `count` of them: those the run asks for next, which the
// engine may load ahead.
std::vector<std::string> EntriesAfter(const LineList& entries, int index, int count);

// How a row is marked beside its status: a page that is no answer about its site marks all its
// rows; otherwise a found term's row is marked good.
enum class RowMark : unsigned char { None, Good, Problem };

// The rows of one site's page.
struct SiteRows {
    std::vector<bool> found;  // for each term, in list order
    std::string problem;      // why the page is no answer about the site, or empty

    bool Checked() const { return problem.empty(); }
    RowMark MarkOf(size_t term) const;
};

// `pageText`: the markup inside the page's body; `problem`: why the page is no answer about its
// site (it could not be loaded, or its server answered with an error), or empty.
SiteRows RowsOfSite(const TermSearch& terms, std::string_view pageText, std::string problem);

// The Status column's text.
inline const char* StatusText(bool found) { return found ? "Found" : "Not Found"; }

}  // namespace kestrova
