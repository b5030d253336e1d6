#include "engine/ViewPool.h"

#include <glibmm/main.h>

#include <algorithm>

#include "engine/PageView.h"
#include "engine/core/ViewReuse.h"

namespace kestrova {
namespace {

// Pages are laid out as in a desktop browser window of the size browser automation uses; the
// component's own box on the window clips them.
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;

}  // namespace

ViewPool::ViewPool(WebKitWebContext* context, WebProcessMemoryGuard& guard, ReadTally& tally,
                   Settings settings)
    : context_(context), guard_(guard), tally_(tally), settings_(settings), kept_(settings.kept) {}

ViewPool::~ViewPool() {
    waitingForFreshView_.disconnect();
    spare_.clear();
    letGo_.clear();
}

std::unique_ptr<PageView> ViewPool::Make() {
    // Each view starts a web process of its own: a page that loops or grows ends only its own.
    auto view = std::make_unique<PageView>(context_, &guard_, &tally_, settings_.readBothWays,
                                           settings_.deadlines);
    ++tally_.times.viewsMade;
    view->onRead = [this, page = view.get()](DocumentSnapshot snapshot) {
        if (onRead) onRead(page, std::move(snapshot));
    };
    // An entry may be waiting for a view to load in, or for a page to stop taking a core.
    view->onFresh = [this] { ViewFree(); };
    view->onOwnMemory = [this, page = view.get()] { JudgeRetired(*page); };
    view->onKeepsSiteData = [this, page = view.get()] { LetGoIfSpare(*page); };
    view->onOnlyWaits = [this] { ViewFree(); };
    view->Widget().set_size_request(kViewWidth, kViewHeight);
    views_.put(view->Widget(), 0, 0);
    view->Widget().show();
    return view;
}

std::unique_ptr<PageView> ViewPool::TakeFresh() {
    // Only a view that has forgotten its sites serves another; the others wait to be let go of.
    const auto fresh =
        std::find_if(spare_.begin(), spare_.end(), [](const auto& view) { return view->Fresh(); });
    if (fresh == spare_.end()) return nullptr;
    std::unique_ptr<PageView> view = std::move(*fresh);
    spare_.erase(fresh);
    return view;
}

std::unique_ptr<PageView> ViewPool::Take() {
    std::unique_ptr<PageView> view = TakeFresh();
    return view != nullptr ? std::move(view) : Make();
}

std::unique_ptr<PageView> ViewPool::TakeForPageAhead() {
    // The view's freshness asks again, and so does a timer for a view that never gets there.
    if (std::unique_ptr<PageView> view = TakeFresh()) return view;
    if (std::none_of(spare_.begin(), spare_.end(),
                     [](const auto& view) { return view->Forgetting(); })) {
        return Make();
    }
    if (!waitingForFreshView_.connected()) {
        waitingForFreshView_ = Glib::signal_timeout().connect(
            [this] {
                ViewFree();
                return false;
            },
            kFreshViewPatienceMs);
    }
    return nullptr;
}

void ViewPool::Retire(std::unique_ptr<PageView> view) {
    if (view == nullptr) return;  // a page read ahead has no view left to retire
    view->Retire();
    // One known to keep its site's data (a service worker) would only hold a web process's
    // memory while it waits; it goes now, as it does if that is found later (LetGoIfSpare).
    if (view->KeepsSiteData()) {
        LetGoLater(std::move(view));
        return;
    }
    // A view whose web process is asked what its page left there is judged by the answer
    // (JudgeRetired); one none of whose documents was shown since holds what it held when last
    // judged.
    spare_.push_back(std::move(view));
    // A view that never forgets its site (a service worker, a page that hangs, a load that
    // failed once its page had been shown) is never given another page: no more views wait than
    // are kept.
    while (true) {
        std::vector<SpareViewState> states;
        for (const auto& spare : spare_) states.push_back({spare->Fresh(), spare->Forgetting()});
        const std::optional<std::size_t> gone = SpareViewToLetGo(states, kept_);
        if (!gone) break;
        LetGoLater(std::move(spare_[*gone]));
        spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(*gone));
    }
}

void ViewPool::JudgeRetired(PageView& view) {
    ReuseFacts facts;
    facts.ownAtRetire = view.OwnMemoryAtRetire();
    facts.allProcessesOwn = guard_.WebProcessesOwn();
    if (facts.ownAtRetire)
        facts.processesOwnBelowIt = guard_.WebProcessesOwnBelow(*facts.ownAtRetire);
    facts.reusedBelowBytes = ReusedBelowBytes(guard_.LimitMiB());
    if (!ServesAgain(facts)) LetGoIfSpare(view);
}

void ViewPool::LetGoIfSpare(PageView& view) {
    const auto spare = std::find_if(spare_.begin(), spare_.end(),
                                    [&view](const auto& kept) { return kept.get() == &view; });
    if (spare == spare_.end()) return;  // let go of already
    LetGoLater(std::move(*spare));
    spare_.erase(spare);
}

void ViewPool::LetGoOfSpare() {
    for (std::unique_ptr<PageView>& view : spare_) LetGoLater(std::move(view));
    spare_.clear();
}

bool ViewPool::LetGoOfSpareNow() {
    if (spare_.empty()) return false;
    for (std::unique_ptr<PageView>& view : spare_) LetGoNow(std::move(view));
    spare_.clear();
    return true;
}

void ViewPool::LetGoNow(std::unique_ptr<PageView> view) {
    TakeOffWindow(*view);
    view.reset();
}

void ViewPool::LetGoLater(std::unique_ptr<PageView> view) {
    // From the main loop: the view whose read raised this may be among them and is still on the
    // stack.
    if (letGo_.empty()) {
        Glib::signal_idle().connect_once(sigc::track_obj(
            [this] {
                for (std::unique_ptr<PageView>& gone : letGo_) TakeOffWindow(*gone);
                letGo_.clear();
            },
            *this));
    }
    letGo_.push_back(std::move(view));
}

void ViewPool::TakeOffWindow(PageView& view) {
    // Not Gtk::Container::remove: it keeps the view alive for its C++ wrapper, which never goes,
    // so every view let go of stayed in the program with its website data and their threads.
    gtk_container_remove(GTK_CONTAINER(views_.gobj()), GTK_WIDGET(view.View()));
}

}  // namespace kestrova
