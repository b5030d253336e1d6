#pragma once
// What a task does with each site of its shard, in list order: check it, check it alone (the
// task before ended while it was next), give it rows marked (tasks ended twice while it was
// next), or copy its rows from an earlier output (--recheck, where that output checked it).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/core/Journal.h"
#include "batch/core/Previous.h"
#include "batch/core/RowFormat.h"
#include "batch/core/Shard.h"
#include "platform/core/LineList.h"

namespace kestrova::batch {

enum class SiteStep { Check, CheckAlone, Copy, MarkDiedTwice };

class ShardPlan {
public:
    // `previous`: for --recheck, the earlier output's answers of `range`; empty otherwise.
    ShardPlan(SiteRange range, const ResumePoint& resume, std::vector<SiteAnswers> previous);

    SiteRange Range() const { return range_; }
    std::size_t First() const { return first_; }
    std::size_t End() const { return range_.end; }
    SiteStep StepFor(std::size_t site) const;
    // The earlier answers of a site copied.
    const SiteAnswers& Previous(std::size_t site) const { return previous_[site - range_.first]; }
    // The sites after `site` that are to be checked, at most `count` of them: those the run
    // asks for next.
    std::vector<std::size_t> CheckedAfter(std::size_t site, int count) const;
    bool ChecksAny() const { return !toCheck_.empty(); }

private:
    const SiteRange range_;
    const std::size_t first_;
    const int deathsAtFirst_;
    const std::vector<SiteAnswers> previous_;
    std::vector<std::size_t> toCheck_;  // in rising order
};

// One site's rows in a format, one per term.
std::string SiteRowsText(Format format, std::size_t index, std::string_view site,
                         const LineList& terms, const std::vector<bool>& found, bool checked,
                         std::string_view reason);

}  // namespace kestrova::batch
