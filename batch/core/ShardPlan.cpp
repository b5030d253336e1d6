/*
 * Decides what happens to each site still to be done and works out ahead of time which ones need
 * the engine. The constructor runs StepFor over the sites from the resume point on and keeps those
 * to be checked; CheckedAfter looks ahead in that list.
 */
#include "batch/core/ShardPlan.h"

#include <algorithm>
#include <utility>

namespace kestrova::batch {

ShardPlan::ShardPlan(SiteRange range, const ResumePoint& resume, std::vector<SiteAnswers> previous)
    : range_(range),
      first_(resume.nextSite),
      deathsAtFirst_(resume.deathsAtNextSite),
      previous_(std::move(previous)) {
    for (std::size_t site = first_; site < range_.end; ++site) {
        const SiteStep step = StepFor(site);
        if (step == SiteStep::Check || step == SiteStep::CheckAlone) toCheck_.push_back(site);
    }
}

SiteStep ShardPlan::StepFor(std::size_t site) const {
    // An earlier checked answer wins even over recorded deaths, since copying does not load the
    // site.
    if (!previous_.empty() && Previous(site).checked) return SiteStep::Copy;
    if (site != first_ || deathsAtFirst_ == 0) return SiteStep::Check;
    return deathsAtFirst_ >= kDeathsBeforeMarked ? SiteStep::MarkDiedTwice : SiteStep::CheckAlone;
}

std::vector<std::size_t> ShardPlan::CheckedAfter(std::size_t site, int count) const {
    // A site checked alone gets no companions, so a further death can be laid to it.
    if (StepFor(site) == SiteStep::CheckAlone) return {};
    // With 4, 6 and 7 to check, site 4 and a count of 2 give 6 and 7. A negative count gives none.
    const auto next = std::upper_bound(toCheck_.begin(), toCheck_.end(), site);
    const auto end = next + std::min<std::ptrdiff_t>(std::max(count, 0), toCheck_.end() - next);
    return {next, end};
}

std::string SiteRowsText(Format format, std::size_t index, std::string_view site,
                         const LineList& terms, const std::vector<bool>& found, bool checked,
                         std::string_view reason) {
    std::string text;
    for (std::size_t term = 0; term < terms.size(); ++term)
        AppendRow(text, format, {index, site, terms[term], found[term], checked, reason});
    return text;
}

}  // namespace kestrova::batch
