/*
 * Takes the sites of a shard in order, turns each into rows and hands these to the output, driven
 * by the browser's events and GLib timers. Advance settles sites that need no page at once and
 * returns to the main loop after asking for one that does; OnComplete reads that page, adds its
 * rows and calls Advance again. Rows pass through the queue held_, which keeps them in site order
 * while a failed page waits. Sites before stored_ are with the output, those from there up to
 * next_ are still in the queue. Whichever way the run finishes, End reports it once.
 */
#include "batch/ShardRun.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "batch/StopSignals.h"
#include "check/core/SiteRows.h"

namespace kestrova::batch {
namespace {

// How long the rows of a page that could not be loaded wait before they are stored.
constexpr gint64 kHoldFailedMicros = 1'000'000;

}  // namespace

ShardRun::ShardRun(TWebBrowser* browser, Lists lists, Format format, const ShardPlan& plan,
                   ShardOutput& output, bool quiet)
    : browser_(browser),
      lists_(lists),
      format_(format),
      plan_(plan),
      output_(output),
      search_(lists.terms),
      next_(plan.First()),
      stored_(plan.First()),
      quiet_(quiet),
      pace_(::isatty(STDERR_FILENO) == 1),
      startedAt_(g_get_monotonic_time()) {}

void ShardRun::Start(std::function<void(RunEnd, const std::string&)> onEnd) {
    onEnd_ = std::move(onEnd);
    // The browser may be null only if the plan has no site to check, since Advance uses it without
    // a test for those.
    if (browser_ != nullptr) {
        browser_->OnDocumentComplete = [this](TObject*, const std::string&) { OnComplete(); };
        browser_->OnRunRefused = [this](TObject*, const std::string& why) {
            End(RunEnd::EnvironmentFailed, why);
        };
    }
    if (!quiet_) {
        tick_ = g_timeout_add_seconds(
            1,
            [](gpointer self) -> gboolean {
                static_cast<ShardRun*>(self)->ShowProgress();
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    try {
        output_.StartAttempt();
        Advance();
    } catch (const Failure& failure) {
        End(failure.Status() == kStopped ? RunEnd::Stopped : RunEnd::EnvironmentFailed,
            failure.what());
    }
}

void ShardRun::Stop() {
    if (ended_) return;
    // These sites lie at or after stored_, so the output has not been given them.
    held_.clear();  // made again by the next task
    if (browser_ != nullptr) browser_->Stop();
    try {
        output_.Stop();
    } catch (const Failure& failure) {
        End(RunEnd::EnvironmentFailed, failure.what());
        return;
    }
    End(RunEnd::Stopped);
}

void ShardRun::Advance() {
    // Copied sites follow one another without a return to the main loop, so the stop signal is
    // looked at before each. AddSite moves next_ on, which is what lets the loop end.
    while (next_ < plan_.End() && !StopSignals::Stopping()) {
        const std::size_t site = next_;
        switch (plan_.StepFor(site)) {
            case SiteStep::Copy: {
                const SiteAnswers& previous = plan_.Previous(site);
                AddSite(site, previous.found, previous.checked, previous.reason);
                continue;
            }
            case SiteStep::MarkDiedTwice:
                // One false per term, and not checked: the site gets its rows without being loaded
                // again.
                AddSite(site, std::vector<bool>(lists_.terms.size(), false), false,
                        kDiedTwiceReason);
                continue;
            case SiteStep::Check:
            case SiteStep::CheckAlone:
                break;
        }
        std::vector<std::string> following;
        // The addresses the plan will check next go along with the request, as many as the
        // browser's look-ahead allows; the run still awaits just this one.
        for (const std::size_t after : plan_.CheckedAfter(site, browser_->LookAhead()))
            following.emplace_back(lists_.sites[after]);
        awaiting_ = true;
        browser_->Navigate(std::string(lists_.sites[site]), following);
        return;
    }
    if (StopSignals::Stopping()) return;  // the main loop stops the run in order
    // The last sites may still be waiting in held_. If so, the release timer calls
    // FinishOnceReleased again once they are stored.
    finishing_ = true;
    FinishOnceReleased();
}

void ShardRun::FinishOnceReleased() {
    if (!finishing_ || !held_.empty() || ended_) return;
    // Comes before End, so that a Failure thrown here reaches the caller's catch while the run can
    // still be ended as failed.
    output_.Finish();
    End(RunEnd::Finished);
}

void ShardRun::OnComplete() {
    // Only the page asked for has its rows; a page that reloads itself after its read, and
    // what the engine reports while a stop signal ends its processes, has none.
    if (!awaiting_ || ended_ || StopSignals::Stopping()) return;
    awaiting_ = false;
    try {
        std::string text;
        std::string problem;
        // A page that cannot be read costs only its own site: the error becomes the problem in its
        // rows and the run goes on. Failures of the output reach the outer catch and end the run.
        try {
            text = browser_->GetDocument().body().innerHTML();
            problem = browser_->PageProblem();
        } catch (const std::exception& error) {
            problem = error.what();  // a document without a body (SVG, XML), or unreadable
        }
        const SiteRows rows = RowsOfSite(search_, text, std::move(problem));
        ++checkedNow_;
        AddSite(next_, rows.found, rows.Checked(), rows.problem, !browser_->PageLoaded());
        Advance();
    } catch (const Failure& failure) {
        End(failure.Status() == kStopped ? RunEnd::Stopped : RunEnd::EnvironmentFailed,
            failure.what());
    } catch (const std::exception& error) {
        End(RunEnd::EnvironmentFailed, error.what());
    }
}

void ShardRun::AddSite(std::size_t site, const std::vector<bool>& found, bool checked,
                       std::string_view reason, bool hold) {
    // The text is made now even if it must wait. Without hold it is due at once, but still queues
    // behind an earlier site that waits.
    held_.push_back(
        {site,
         SiteRowsText(format_, site, lists_.sites[site], lists_.terms, found, checked, reason),
         checked, g_get_monotonic_time() + (hold ? kHoldFailedMicros : 0)});
    next_ = site + 1;
    Release();
}

void ShardRun::Release() {
    const gint64 now = g_get_monotonic_time();
    // Only the front is looked at, which keeps the order: if site 4 failed and site 5 loads 0.3
    // seconds later, 5 waits until 4 is due and both are then stored.
    while (!held_.empty() && held_.front().releaseAt <= now && !StopSignals::Stopping()) {
        const Held& front = held_.front();
        output_.AddSite(front.site, front.rows, front.checked);
        // Moved on only after the output took the rows; if AddSite throws, the entry stays queued
        // and is not counted. front refers into the queue, so it must be used before the pop.
        stored_ = front.site + 1;
        held_.pop_front();
    }
    ShowProgress();
    if (held_.empty() || releaseTimer_ != 0) return;
    // Whole milliseconds, plus one so that the timer does not fire early: 999,500 microseconds
    // left give 999 + 1 = 1000.
    releaseTimer_ = g_timeout_add(
        static_cast<guint>((held_.front().releaseAt - now) / 1000 + 1),
        [](gpointer self) -> gboolean {
            auto& run = *static_cast<ShardRun*>(self);
            // Cleared first, so that Release can set a new timer and End does not remove this one,
            // which goes by its return value.
            run.releaseTimer_ = 0;
            try {
                run.Release();
                run.FinishOnceReleased();
            } catch (const Failure& failure) {
                run.End(RunEnd::EnvironmentFailed, failure.what());
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

void ShardRun::End(RunEnd end, const std::string& message) {
    if (ended_) return;
    // Set before the steps below, so that later events and a second End find the run over.
    ended_ = true;
    if (end == RunEnd::EnvironmentFailed) {
        // No page brought the task down: the next one is not to blame the site it was on.
        try {
            output_.Stop();
        } catch (const Failure&) {
            // The journal cannot be written either (a full disk): that site gets one more try.
        }
    }
    if (tick_ != 0) g_source_remove(std::exchange(tick_, 0));
    if (releaseTimer_ != 0) g_source_remove(std::exchange(releaseTimer_, 0));
    if (!quiet_) std::fputs(pace_.AtEnd(Figures()).c_str(), stderr);
    if (onEnd_) onEnd_(end, message);
}

ProgressFigures ShardRun::Figures() const {
    const double seconds = static_cast<double>(g_get_monotonic_time() - startedAt_) / 1e6;
    // Counted from the start of the range, not from where this task began: with a range from 200
    // and stored_ at 250, 50 sites are done. checkedNow_ and the seconds cover this run alone.
    return {stored_ - plan_.Range().first, plan_.Range().Size(), output_.SitesNotChecked(),
            checkedNow_, seconds};
}

void ShardRun::ShowProgress() {
    if (quiet_ || ended_) return;
    const double seconds = static_cast<double>(g_get_monotonic_time() - startedAt_) / 1e6;
    if (const auto line = pace_.At(seconds, Figures())) std::fputs(line->c_str(), stderr);
}

}  // namespace kestrova::batch
