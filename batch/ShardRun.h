#pragma once
// A shard's sites through the engine, in list order: each site to check is asked for with the
// sites to check after it (which the engine loads ahead), its completed page makes its rows as
// the window makes them, and the rows go to the output a site at a time; sites copied from an
// earlier output or given marked rows take their place between them. The rows of a page that
// could not be loaded are stored only a moment later: a batch engine stops a task by signalling
// each of its processes in turn, and the engine's can end before this program hears of it,
// which must not leave their sites marked as failed.

#include <glib.h>

#include <cstddef>
#include <deque>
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
    // A site's rows before they are stored.
    struct Held {
        std::size_t site;
        std::string rows;
        bool checked;
        gint64 releaseAt;  // monotonic microseconds
    };

    void Advance();
    void OnComplete();
    // `hold`: the page could not be loaded, which a stop signal on its way can cause.
    void AddSite(std::size_t site, const std::vector<bool>& found, bool checked,
                 std::string_view reason, bool hold = false);
    void Release();
    void FinishOnceReleased();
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
    std::size_t next_;       // the next site to have its rows made
    std::size_t stored_;     // the next site to have its rows stored
    std::deque<Held> held_;  // rows made and not yet stored, in list order
    unsigned releaseTimer_ = 0;
    bool finishing_ = false;  // every site has its rows made
    bool awaiting_ = false;
    bool ended_ = false;
    std::size_t checkedNow_ = 0;
    const bool quiet_;
    ProgressPace pace_;
    const gint64 startedAt_;
    unsigned tick_ = 0;
};

}  // namespace kestrova::batch
