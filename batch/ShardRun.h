#pragma once
// A shard's sites through the engine, in list order: each site to check is asked for with the
// sites to check after it (which the engine loads ahead), its completed page makes its rows as
// the window makes them, and the rows go to the output a site at a time; sites copied from an
// earlier output or given marked rows take their place between them.

#include <cstddef>
#include <functional>
#include <string>

#include "batch/core/ExitStatus.h"
#include "batch/core/Progress.h"
#include "batch/core/ShardOutput.h"
#include "batch/core/ShardPlan.h"
#include "check/core/TermSearch.h"
#include "engine/TWebBrowser.h"

namespace kestrova::batch {

class ShardRun {
public:
    struct Lists {
        const LineList& sites;
        const LineList& terms;
    };
    // `browser` may be null where the plan checks no site.
    ShardRun(TWebBrowser* browser, Lists lists, Format format, const ShardPlan& plan,
             ShardOutput& output, bool quiet);
    ShardRun(const ShardRun&) = delete;
    ShardRun& operator=(const ShardRun&) = delete;

    // Goes as far as it can without the engine; then each completion takes it on. `onEnd`
    // comes once, with a message for a run that could not go on.
    void Start(std::function<void(RunEnd, const std::string&)> onEnd);
    // A stop signal came: the sites done stay, the rest is for --resume.
    void Stop();

private:
    void Advance();
    void OnComplete();
    void AddSite(std::size_t site, const std::vector<bool>& found, bool checked,
                 std::string_view reason);
    void End(RunEnd end, const std::string& message = {});
    ProgressFigures Figures() const;
    void ShowProgress();

    TWebBrowser* const browser_;
    const Lists lists_;
    const Format format_;
    const ShardPlan& plan_;
    ShardOutput& output_;
    const TermSearch search_;
    std::function<void(RunEnd, const std::string&)> onEnd_;
    std::size_t next_;
    bool awaiting_ = false;
    bool ended_ = false;
    std::size_t checkedNow_ = 0;
    const bool quiet_;
    ProgressPace pace_;
    const gint64 startedAt_;
    unsigned tick_ = 0;
};

}  // namespace kestrova::batch
