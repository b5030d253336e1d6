#include "engine/WebKitEngine.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "engine/EngineSetup.h"
#include "engine/PageView.h"
#include "engine/core/PreloadPlan.h"
#include "platform/ErrorReport.h"
#include "platform/core/Errors.h"

namespace kestrova {
namespace {

// Pages are laid out as in a desktop browser window of the size browser automation uses; the
// component's own box on the window clips them.
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    webkit_download_cancel(download);
}

}  // namespace

WebKitEngine::WebKitEngine(Options options)
    : sandboxLauncher_(std::move(options.sandboxLauncher)),
      pagesInFlight_(std::max(1, options.pagesInFlight)),
      readAhead_(std::max(pagesInFlight_ - 1, options.readAhead)),
      pagesAtWork_(options.pagesAtWork > 0 ? options.pagesAtWork : g_get_num_processors(),
                   options.pagesAtWork > 0 ? options.pagesAtWork : pagesInFlight_),
      cores_(CoresOfThisProcess()),
      readBothWays_(options.readBothWays),
      deadlines_(options.deadlines),
      memoryGuard_(options.memoryLimitMiB != 0 ? options.memoryLimitMiB
                                               : DefaultWebProcessMemoryLimitMiB()),
      context_(MakeEngineContext(memoryGuard_.LimitMiB(), options.followPendingWork)),
      front_(NewView()) {
    // No scroll bars, but the views keep their own size inside whatever box the window gives.
    box_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    box_.set_shadow_type(Gtk::SHADOW_NONE);
    box_.set_can_focus(false);
    box_.add(views_);
    box_.show_all();
    box_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { KeepPagesShown(); });
    memoryGuard_.onOverBudget = [this] { return LetGoToMakeRoom(); };
    memoryGuard_.onRoomAgain = [this] { LoadAhead(); };
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(CancelDownload), this);
}

WebKitEngine::~WebKitEngine() {
    launcherCheck_.reset();
    busCheck_.reset();
    windowRealized_.disconnect();
    waitingForFreshView_.disconnect();
    cpuSamples_.disconnect();
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    preloads_.clear();
    spare_.clear();
    released_.clear();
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

WebKitWebView* WebKitEngine::FrontView() const {
    return front_ != nullptr ? front_->View() : nullptr;
}

std::unique_ptr<PageView> WebKitEngine::NewView() {
    // Each view starts a web process of its own: a page that loops or grows ends only its own.
    // Its website data are its own as well, forgotten before it is given another page.
    auto view = std::make_unique<PageView>(context_.get(), &memoryGuard_, &tally_, readBothWays_,
                                           deadlines_);
    ++tally_.times.viewsMade;
    view->onRead = [this, page = view.get()](DocumentSnapshot snapshot) {
        OnRead(page, std::move(snapshot));
    };
    // An entry may be waiting for a view to load in, or for a page to stop taking a core.
    view->onFresh = [this] { LoadAhead(); };
    view->onOwnMemory = [this, page = view.get()] { JudgeRetired(*page); };
    view->onKeepsSiteData = [this, page = view.get()] { LetGoIfSpare(*page); };
    view->onOnlyWaits = [this] { LoadAhead(); };
    view->Widget().set_size_request(kViewWidth, kViewHeight);
    views_.put(view->Widget(), 0, 0);
    view->Widget().show();
    return view;
}

std::unique_ptr<PageView> WebKitEngine::FreshSpareView() {
    // Only a view that has forgotten its sites serves another; the others wait to be released.
    const auto fresh =
        std::find_if(spare_.begin(), spare_.end(), [](const auto& view) { return view->Fresh(); });
    if (fresh == spare_.end()) return nullptr;
    std::unique_ptr<PageView> view = std::move(*fresh);
    spare_.erase(fresh);
    return view;
}

std::unique_ptr<PageView> WebKitEngine::SpareView() {
    std::unique_ptr<PageView> view = FreshSpareView();
    return view != nullptr ? std::move(view) : NewView();
}

std::unique_ptr<PageView> WebKitEngine::ViewForPreload() {
    // A page loaded ahead waits the few milliseconds until a retired view has forgotten its
    // site rather than start a web process (which costs more, and its memory): the view's
    // freshness asks again, and so does a timer for a view that never gets there.
    if (std::unique_ptr<PageView> view = FreshSpareView()) return view;
    if (std::none_of(spare_.begin(), spare_.end(),
                     [](const auto& view) { return view->Forgetting(); })) {
        return NewView();
    }
    if (!waitingForFreshView_.connected()) {
        waitingForFreshView_ = Glib::signal_timeout().connect(
            [this] {
                LoadAhead();
                return false;
            },
            kFreshViewPatienceMs);
    }
    return nullptr;
}

bool WebKitEngine::LetGoToMakeRoom() {
    // Spare views first, then the page loaded furthest ahead that is still loading: its entry is
    // loaded again once there is room, or at its turn. The page the run waits for stays.
    if (!spare_.empty()) {
        for (std::unique_ptr<PageView>& view : spare_) ReleaseNow(std::move(view));
        spare_.clear();
        return true;
    }
    for (auto preload = preloads_.rbegin(); preload != preloads_.rend(); ++preload) {
        if (preload->view == nullptr) continue;
        ReleaseNow(std::move(preload->view));
        preloads_.erase(std::next(preload).base());
        return true;
    }
    return false;
}

void WebKitEngine::ReleaseNow(std::unique_ptr<PageView> view) {
    // Its process ends with it, and nothing of it is reported.
    TakeOffWindow(*view);
    view.reset();
}

void WebKitEngine::TakeOffWindow(PageView& view) {
    // Not Gtk::Container::remove: it keeps the view alive for its C++ wrapper, which never goes,
    // so every view let go of stayed in the program with its website data and their threads.
    gtk_container_remove(GTK_CONTAINER(views_.gobj()), GTK_WIDGET(view.View()));
}

unsigned long long WebKitEngine::ReusedBelowBytes() const {
    return std::min(kWebProcessesReusedBelowBytes,
                    (static_cast<unsigned long long>(memoryGuard_.LimitMiB()) << 20) / 4);
}

bool WebKitEngine::ServesAgain(const PageView& view) const {
    const std::optional<unsigned long long> own = view.OwnMemoryAtRetire();
    if (!own) return memoryGuard_.WebProcessesOwn() <= ReusedBelowBytes();
    // Judged with the processes that hold less than its own: one that holds more (a large
    // page still loading, one allocating until the guard ends it, or a view with more left
    // behind, judged in turn when it retires) does not end every view retired beside it. Its
    // own process may be counted twice, if it grew since the guard last looked: the safe way.
    return *own + memoryGuard_.WebProcessesOwnBelow(*own) <= ReusedBelowBytes();
}

void WebKitEngine::JudgeRetired(PageView& view) {
    if (!ServesAgain(view)) LetGoIfSpare(view);
}

void WebKitEngine::LetGoIfSpare(PageView& view) {
    const auto spare = std::find_if(spare_.begin(), spare_.end(),
                                    [&view](const auto& kept) { return kept.get() == &view; });
    if (spare == spare_.end()) return;  // let go of already
    ReleaseLater(std::move(*spare));
    spare_.erase(spare);
}

void WebKitEngine::Retire(std::unique_ptr<PageView> view) {
    if (view == nullptr) return;  // a page read ahead has no view left to retire
    view->Retire();
    // One known to keep its site's data (a service worker) would only hold a web process's
    // memory while it waits; it goes now, as it does if that is found later (LetGoIfSpare).
    if (view->KeepsSiteData()) {
        ReleaseLater(std::move(view));
        return;
    }
    // A view whose web process is asked what its page left there is judged by the answer
    // (JudgeRetired); one none of whose documents was shown since holds what it held when last
    // judged.
    spare_.push_back(std::move(view));
    // A view that never forgets its site (a service worker, a page that hangs, a load that
    // failed once its page had been shown) is never given another page: no more views wait than
    // pages load at once. Those go first, then those still forgetting, then fresh ones, each the
    // oldest first.
    const auto worth = [](const std::unique_ptr<PageView>& spare) {
        return spare->Fresh() ? 2 : spare->Forgetting() ? 1 : 0;
    };
    // One page at a time needs two: one loads while the other forgets.
    const auto kept = static_cast<size_t>(std::max(pagesInFlight_, 2));
    while (spare_.size() > kept) {
        const auto gone = std::min_element(
            spare_.begin(), spare_.end(),
            [&worth](const auto& a, const auto& b) { return worth(a) < worth(b); });
        ReleaseLater(std::move(*gone));
        spare_.erase(gone);
    }
}

void WebKitEngine::ReleaseSpareViewsLater() {
    // Once nothing follows, the spare views' web processes hold only memory until the next run
    // starts new ones. They go from the main loop: the view whose read raised this navigation
    // may be among them and is still on the stack.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (following_.empty()) ReleaseSpareViews();
        },
        *this));
}

void WebKitEngine::ReleaseSpareViews() {
    for (std::unique_ptr<PageView>& view : spare_) ReleaseLater(std::move(view));
    spare_.clear();
}

void WebKitEngine::ReleaseLater(std::unique_ptr<PageView> view) {
    // From the main loop, as above.
    if (released_.empty()) {
        Glib::signal_idle().connect_once(sigc::track_obj(
            [this] {
                for (std::unique_ptr<PageView>& gone : released_) TakeOffWindow(*gone);
                released_.clear();
            },
            *this));
    }
    released_.push_back(std::move(view));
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
    Retire(std::move(front_));
    ReleaseSpareViews();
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
    front_ = NewView();
    LoadFor(address, following);
}

void WebKitEngine::LoadFor(const std::string& address, const std::vector<std::string>& following) {
    ++loadsAsked_;
    following_ = following;
    if (const auto preload = PreloadFor(Addresses(preloads_), address)) {
        // The page is already loading, or read: its view, if it still has one, becomes the one
        // the run waits on.
        Retire(std::move(front_));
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
            Retire(std::move(front_));
            front_ = SpareView();
        }
        front_->Load(address);
    }
    LoadAhead();
    // Without loading ahead nothing follows any entry: the spare views wait for the run's end.
    if (LookAhead() > 0 && following_.empty() && !spare_.empty()) ReleaseSpareViewsLater();
}

void WebKitEngine::LoadAhead() {
    waitingForFreshView_.disconnect();
    const PreloadPlan plan =
        PlanPreloads(Addresses(preloads_), following_, static_cast<size_t>(LookAhead()));
    // The preloads edited away go first, so that their views serve the entries that are new.
    for (const size_t index : plan.drop) Retire(std::move(preloads_[index].view));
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
        mayStart = mayStart && loading + 1 < static_cast<std::size_t>(pagesInFlight_) &&
                   atWorkNow < pagesAtWork_.Allowed();
        std::unique_ptr<PageView> view = mayStart ? ViewForPreload() : nullptr;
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
    if (!cpuSamples_.connected() && !following_.empty() && pagesAtWork_.Adapts()) {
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
    if (pagesAtWork_.OnSample(*times)) LoadAhead();
    return true;
}

std::vector<std::string> WebKitEngine::Addresses(const std::deque<Preload>& preloads) {
    std::vector<std::string> addresses;
    for (const Preload& preload : preloads) addresses.push_back(preload.address);
    return addresses;
}

void WebKitEngine::DropPreloads() {
    for (Preload& preload : preloads_) Retire(std::move(preload.view));
    preloads_.clear();
    following_.clear();
}

void WebKitEngine::Stop() {
    // A run not yet started does not start.
    launcherCheck_.reset();
    busCheck_.reset();
    if (front_ != nullptr) front_->Stop();
    DropPreloads();
    if (!spare_.empty()) ReleaseSpareViewsLater();
}

std::string WebKitEngine::UriOf(const PageView& view) {
    const char* uri = webkit_web_view_get_uri(view.View());
    return uri != nullptr ? uri : "";
}

void WebKitEngine::OnRead(const PageView* view, DocumentSnapshot snapshot) {
    if (front_ != nullptr && view == front_.get()) {
        Complete(std::move(snapshot), UriOf(*front_));
        return;
    }
    // A preload keeps its read until its turn, and its view takes the next entry: the page is
    // done with, as it will be at its turn.
    const auto read = std::find_if(preloads_.begin(), preloads_.end(), [view](const auto& preload) {
        return preload.view.get() == view;
    });
    if (read == preloads_.end()) return;
    read->uri = UriOf(*read->view);
    read->read = std::move(snapshot);
    Retire(std::move(read->view));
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
    if (loadsAsked_ == loadsBefore && !spare_.empty()) ReleaseSpareViewsLater();
}

}  // namespace kestrova
