#pragma once
// An earlier output read back for --recheck (only the sites it marks as not checked are checked
// again) and --changes (the rows whose answer differs from it).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/core/RowFormat.h"
#include "batch/core/Shard.h"
#include "platform/core/LineList.h"

namespace kestrova::batch {

// One site's answers in an earlier output.
struct SiteAnswers {
    std::vector<bool> found;  // for each term
    bool checked = true;
    std::string reason;
    bool operator==(const SiteAnswers&) const = default;
};

// The answers of the shard's sites, in list order, from the rows of an earlier output. Throws
// BadInput naming `name` when the output is of other lists (a site or term not as the lists
// hold it, a site's rows not all there) or lacks a site of the range.
std::vector<SiteAnswers> AnswersOf(const std::vector<Row>& rows, const LineList& sites,
                                   const LineList& terms, SiteRange range, const std::string& name);

// The rows of `now` whose answer (found or not, checked or not) differs from the same site's and
// term's in `before`, in the format's rows (with its header, where it has one). `before` holds
// the answers of `range`, as AnswersOf gives them.
std::string ChangedRows(const std::vector<Row>& now, const std::vector<SiteAnswers>& before,
                        SiteRange range, Format format);

}  // namespace kestrova::batch
