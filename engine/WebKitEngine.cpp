#include "engine/WebKitEngine.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "engine/EngineSetup.h"
#include "engine/PageView.h"
#include "engine/WebKitFacts.h"
#include "engine/core/PreloadPlan.h"
#include "platform/ErrorReport.h"
#include "platform/core/Errors.h"

namespace kestrova {
namespace {

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    webkit_download_cancel(download);
}

// As many as asked for; else as many as the cores this program may keep busy while they are
// all busy, up to every page in flight while they idle. Under a CPU quota (a container's, a
// pod's) below the cores it may run on, the cores' idle time is no sign that more could work:
// as many as the quota's cores.
PagesAtWork PagesAtWorkFor(int asked, int mostInFlight) {
    if (asked > 0) return {asked, asked};
    const int cores = CoresToKeepBusy();
    if (cores < static_cast<int>(CoresOfThisProcess().size())) return {cores, cores};
    return {cores, mostInFlight};
}

}  // namespace

WebKitEngine::WebKitEngine(Options options)
    : sandboxLauncher_(std::move(options.sandboxLauncher)),
      readAhead_(std::max(options.pagesInFlight - 1, options.readAhead)),
      // The page the run waits for, and as many as may wait for their turn.
      pagesInFlight_(options.pagesInFlight, readAhead_ + 1),
      pagesAtWork_(PagesAtWorkFor(options.pagesAtWork, readAhead_ + 1)),
      cores_(CoresOfThisProcess()),
      readBothWays_(options.readBothWays),
      deadlines_(options.deadlines),
      memoryGuard_(options.memoryLimitMiB != 0 ? options.memoryLimitMiB
                                               : DefaultWebProcessMemoryLimitMiB()),
      context_(MakeEngineContext(memoryGuard_.LimitMiB(), options.followPendingWork)),
      // One page at a time needs two: one loads while the other forgets.
      pool_(context_.get(), memoryGuard_, tally_,
            {readBothWays_, deadlines_,
             static_cast<std::size_t>(std::max(pagesInFlight_.Allowed(), 2))}),
      front_(pool_.Make()) {
    // No scroll bars, but the views keep their own size inside whatever box the window gives.
    box_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    box_.set_shadow_type(Gtk::SHADOW_NONE);
    box_.set_can_focus(false);
    box_.add(pool_.Widget());
    box_.show_all();
    box_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { KeepPagesShown(); });
    pool_.onRead = [this](const PageView* view, DocumentSnapshot snapshot) {
        OnRead(view, std::move(snapshot));
    };
    // An entry may be waiting for a view to load in, or for a page to stop taking a core.
    pool_.onViewFree = [this] { LoadAhead(); };
    memoryGuard_.onOverBudget = [this] { return LetGoToMakeRoom(); };
    memoryGuard_.onRoomAgain = [this] { LoadAhead(); };
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(CancelDownload), this);
}

WebKitEngine::~WebKitEngine() {
    launcherCheck_.reset();
    busCheck_.reset();
    windowRealized_.disconnect();
    cpuSamples_.disconnect();
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    preloads_.clear();
    front_.reset();
}

void WebKitEngine::KeepPagesShown() {
    auto* window = dynamic_cast<Gtk::Window*>(box_.get_toplevel());
    windowRealized_.disconnect();
    if (window == nullptr) {
        shownWhileMinimized_.reset();
        return;
    }
    const auto watch = [this, window] {
        shownWhileMinimized_ = std::make_unique<ShownWhileMinimized>(window->get_window()->gobj());
    };
    if (window->get_realized()) {
        watch();
    } else {
        windowRealized_ = window->signal_realize().connect(watch);
    }
}

WebKitEngine::InFlight WebKitEngine::PagesInFlight() const {
    InFlight now;
    const auto count = [&now](const PageView& view) {
        if (!view.Busy() && !view.Awaiting()) return;
        ++now.pages;
        if (view.Busy()) ++now.atWork;
    };
    if (front_ != nullptr) count(*front_);
    for (const Preload& preload : preloads_) {
        if (preload.view != nullptr) count(*preload.view);
    }
    return now;
}

WebKitWebView* WebKitEngine::FrontView() const {
    return front_ != nullptr ? front_->View() : nullptr;
}

bool WebKitEngine::LetGoToMakeRoom() {
    // Spare views first, then the page loaded furthest ahead that is still loading: its entry is
    // loaded again once there is room, or at its turn. The page the run waits for stays.
    if (pool_.LetGoOfSpareNow()) return true;
    for (auto preload = preloads_.rbegin(); preload != preloads_.rend(); ++preload) {
        if (preload->view == nullptr) continue;
        pool_.LetGoNow(std::move(preload->view));
        preloads_.erase(std::next(preload).base());
        return true;
    }
    return false;
}

void WebKitEngine::LetGoOfSpareViewsLater() {
    // Once nothing follows, the spare views' web processes hold only memory until the next run
    // starts new ones. They go from the main loop: the view whose read raised this navigation
    // may be among them and is still on the stack.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (following_.empty()) pool_.LetGoOfSpare();
        },
        *this));
}

void WebKitEngine::Navigate(const std::string& address, const std::vector<std::string>& following) {
    answers_.Renew();
    if (raisingCompletion_) {
        LoadFor(address, following);
        return;
    }
    // A navigation from outside the completion handler starts a run: the run sees every site as
    // it is now, not as an earlier run fetched it, in views the earlier run never used.
    DropPreloads();
    pool_.Retire(std::move(front_));
    pool_.LetGoOfSpare();
    busCheck_.reset();  // an earlier run's, not yet answered
    // WebKit would end the whole program when its sandbox cannot start: no page is loaded
    // unconfined, and the user is told why. Checked before every run, so that a launcher that
    // stopped working since the last one is found here, not by WebKit at its next web process;
    // the window answers while the launcher is tried.
    if (SandboxSwitchedOffByUser()) {
        StartRun(address, following);
        return;
    }
    launcherCheck_ = std::make_unique<LauncherCheck>(
        sandboxLauncher_, [this, address, following](const std::string& whyNot) {
            if (!whyNot.empty()) {
                RefuseRun(whyNot);
                return;
            }
            // Nor would WebKit start a web process whose D-Bus proxy cannot start.
            busCheck_ =
                std::make_unique<BusCheck>([this, address, following](const std::string& whyNot) {
                    if (whyNot.empty()) {
                        StartRun(address, following);
                    } else {
                        RefuseRun(whyNot);
                    }
                });
        });
}

void WebKitEngine::RefuseRun(const std::string& why) {
    if (onRunRefused) onRunRefused(why);
}

void WebKitEngine::StartRun(const std::string& address, const std::vector<std::string>& following) {
    front_ = pool_.Make();
    LoadFor(address, following);
}

void WebKitEngine::LoadFor(const std::string& address, const std::vector<std::string>& following) {
    ++loadsAsked_;
    following_ = following;
    if (const auto preload = PreloadFor(Addresses(preloads_), address)) {
        // The page is already loading, or read: its view, if it still has one, becomes the one
        // the run waits on.
        pool_.Retire(std::move(front_));
        Preload& taken = preloads_[*preload];
        front_ = std::move(taken.view);
        std::optional<DocumentSnapshot> read = std::move(taken.read);
        const std::string uri = std::move(taken.uri);
        preloads_.erase(preloads_.begin() + static_cast<std::ptrdiff_t>(*preload));
        if (read) CompleteLater(std::move(*read), uri);
    } else {
        // Every page is loaded in a view that holds nothing of another site: one that has
        // loaded nothing yet, or a spare one that has forgotten its sites.
        if (front_ == nullptr || !front_->Fresh()) {
            pool_.Retire(std::move(front_));
            front_ = pool_.Take();
        }
        front_->Load(address);
    }
    LoadAhead();
    // Without loading ahead nothing follows any entry: the spare views wait for the run's end.
    if (LookAhead() > 0 && following_.empty() && pool_.HasSpare()) LetGoOfSpareViewsLater();
}

void WebKitEngine::LoadAhead() {
    pool_.StopWaitingForAView();
    const PreloadPlan plan =
        PlanPreloads(Addresses(preloads_), following_, static_cast<size_t>(LookAhead()));
    // The preloads edited away go first, so that their views serve the entries that are new.
    for (const size_t index : plan.drop) pool_.Retire(std::move(preloads_[index].view));
    // Pages load at once besides the one the run waits for; reads waiting for their turn are
    // bounded as a whole, as a page's markup may be large.
    std::size_t loading = 0;
    std::size_t held = 0;
    // Of the pages in flight, those that take the machine's cores.
    int atWorkNow = front_ != nullptr && front_->Busy() ? 1 : 0;
    for (const std::optional<std::size_t>& from : plan.serveFrom) {
        if (!from) continue;
        const Preload& kept = preloads_[*from];
        if (kept.view != nullptr) ++loading;
        if (kept.view != nullptr && kept.view->Busy()) ++atWorkNow;
        if (kept.read) held += kept.read->bodyHtml.size();
    }
    bool mayStart = held < kHeldReadsBytes && !memoryGuard_.Crowded();
    // The nearest entries start first; one that cannot start now is asked for again when a
    // page loading ahead has been read, or a view is free.
    std::deque<Preload> planned;
    for (size_t i = 0; i < plan.serveFrom.size(); ++i) {
        if (const auto from = plan.serveFrom[i]) {
            planned.push_back(std::move(preloads_[*from]));
            continue;
        }
        mayStart = mayStart && loading + 1 < static_cast<std::size_t>(pagesInFlight_.Allowed()) &&
                   atWorkNow < std::min(pagesAtWork_.Allowed(), pagesInFlight_.Allowed());
        std::unique_ptr<PageView> view = mayStart ? pool_.TakeForPageAhead() : nullptr;
        if (view == nullptr) {
            mayStart = false;
            continue;
        }
        view->Load(following_[i]);
        planned.push_back(Preload{following_[i], std::move(view), std::nullopt, {}});
        ++loading;
        ++atWorkNow;
    }
    preloads_ = std::move(planned);
    if (!cpuSamples_.connected() && !following_.empty() &&
        (pagesAtWork_.Adapts() || pagesInFlight_.Adapts())) {
        constexpr unsigned kCpuSampleMs = 250;
        cpuSamples_ = Glib::signal_timeout().connect([this] { return SampleCpu(); }, kCpuSampleMs);
    }
}

bool WebKitEngine::SampleCpu() {
    if (following_.empty() && preloads_.empty()) return false;  // no page left to load ahead
    const std::optional<CpuTimes> times = ReadCpuTimes(cores_);
    if (!times) {
        pagesAtWork_.OnNoSample();
        LoadAhead();
        return false;
    }
    bool more = pagesAtWork_.OnSample(*times, pagesInFlight_.Allowed());
    if (const std::optional<double> idle = pagesAtWork_.IdleShare()) {
        const InFlight now = Counted();
        if (pagesInFlight_.OnSample(*idle, now.pages, now.atWork, !memoryGuard_.Crowded())) {
            // As many views may wait as pages may be in flight: more in flight does not mean
            // more views made.
            pool_.KeepAtMost(static_cast<std::size_t>(pagesInFlight_.Allowed()));
            more = true;
        }
    }
    if (more) LoadAhead();
    return true;
}

WebKitEngine::InFlight WebKitEngine::Counted() const {
    InFlight now{1, front_ != nullptr && front_->Busy() ? 1 : 0};
    for (const Preload& preload : preloads_) {
        if (preload.view == nullptr) continue;
        ++now.pages;
        if (preload.view->Busy()) ++now.atWork;
    }
    return now;
}

std::vector<std::string> WebKitEngine::Addresses(const std::deque<Preload>& preloads) {
    std::vector<std::string> addresses;
    for (const Preload& preload : preloads) addresses.push_back(preload.address);
    return addresses;
}

void WebKitEngine::DropPreloads() {
    for (Preload& preload : preloads_) pool_.Retire(std::move(preload.view));
    preloads_.clear();
    following_.clear();
}

void WebKitEngine::Stop() {
    // A run not yet started does not start.
    launcherCheck_.reset();
    busCheck_.reset();
    if (front_ != nullptr) front_->Stop();
    DropPreloads();
    if (pool_.HasSpare()) LetGoOfSpareViewsLater();
}

void WebKitEngine::OnRead(const PageView* view, DocumentSnapshot snapshot) {
    if (front_ != nullptr && view == front_.get()) {
        Complete(std::move(snapshot), UriOf(front_->View()));
        return;
    }
    // A preload keeps its read until its turn, and its view takes the next entry: the page is
    // done with, as it will be at its turn.
    const auto read = std::find_if(preloads_.begin(), preloads_.end(), [view](const auto& preload) {
        return preload.view.get() == view;
    });
    if (read == preloads_.end()) return;
    read->uri = UriOf(read->view->View());
    read->read = std::move(snapshot);
    pool_.Retire(std::move(read->view));
    LoadAhead();
}

void WebKitEngine::CompleteLater(DocumentSnapshot snapshot, std::string url) {
    // Raised from the main loop, as every completion is: never inside the handler's Navigate.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, answer = answers_.Current(), snapshot = std::move(snapshot),
         url = std::move(url)]() mutable {
            if (answers_.IsCurrent(answer)) Complete(std::move(snapshot), url);
        },
        *this));
}

void WebKitEngine::Complete(DocumentSnapshot snapshot, const std::string& url) {
    document_ = std::move(snapshot);
    if (!onDocumentComplete) return;
    const bool outer = raisingCompletion_;
    const unsigned loadsBefore = loadsAsked_;
    raisingCompletion_ = true;
    GuardCallback([&] { onDocumentComplete(url); });
    raisingCompletion_ = outer;
    // No next entry asked for: the run is over.
    if (loadsAsked_ == loadsBefore && pool_.HasSpare()) LetGoOfSpareViewsLater();
}

}  // namespace kestrova
