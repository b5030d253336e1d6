#pragma once
// The engine's views: made, kept spare once done with their page (forgetting their site, or
// fresh again), and let go of. Each view starts a web process of its own, and its website data
// are its own too, forgotten before it serves another page. A view done with its page serves
// another only once it has forgotten its site and while the web processes hold little of their
// own (engine/core/ViewReuse.h decides); the others go, their processes with them.

#include <gtkmm/fixed.h>
#include <sigc++/connection.h>
#include <sigc++/trackable.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Confinement.h"
#include "engine/core/DocumentSnapshot.h"
#include "engine/core/PageLife.h"
#include "engine/core/ReadTally.h"
#include "engine/core/ViewReuse.h"

extern "C" {
typedef struct _WebKitWebContext WebKitWebContext;
}

namespace kestrova {

class PageView;

// How long a page loaded ahead may wait for a retired view to forget its site, at the most.
inline constexpr unsigned kFreshViewPatienceMs = 100;

class ViewPool : public sigc::trackable {
public:
    struct Settings {
        bool readBothWays = false;  // each view reads a page that could be read early both ways
        Deadlines deadlines = {};
        std::size_t kept = 2;  // spare views kept at the most
    };
    // The guard bounds every view's web process; the tally counts how their pages are read.
    // Both outlive the pool.
    ViewPool(WebKitWebContext* context, WebProcessMemoryGuard& guard, ReadTally& tally,
             Settings settings);
    ViewPool(const ViewPool&) = delete;
    ViewPool& operator=(const ViewPool&) = delete;
    ~ViewPool();

    // Where every view is mapped, for the component's box on the window.
    Gtk::Widget& Widget() { return views_; }

    // A view that has loaded nothing yet.
    std::unique_ptr<PageView> Make();
    // A spare view that has forgotten its sites, or else a new one.
    std::unique_ptr<PageView> Take();
    // The same for a page loaded ahead, which rather waits the few milliseconds until a retired
    // view has forgotten its site than start a web process (which costs more, and its memory):
    // none then, and onViewFree is raised once one may be fresh.
    std::unique_ptr<PageView> TakeForPageAhead();
    // The page asked for does not wait for a view any more.
    void StopWaitingForAView() { waitingForFreshView_.disconnect(); }
    // A view done with its page: kept spare, or let go of.
    void Retire(std::unique_ptr<PageView> view);
    // From now on, spare views are kept up to this many (never fewer than two: one page at a
    // time needs one that loads while the other forgets).
    void KeepAtMost(std::size_t kept) { kept_ = std::max<std::size_t>(kept, 2); }
    bool HasSpare() const { return !spare_.empty(); }
    // The spare views go, from the main loop.
    void LetGoOfSpare();
    // The spare views go now, their processes ended: whether there were any.
    bool LetGoOfSpareNow();
    // A view goes now, its process ended, and nothing of it is reported.
    void LetGoNow(std::unique_ptr<PageView> view);

    // A view read a page.
    std::function<void(const PageView* view, DocumentSnapshot snapshot)> onRead;
    // A page waiting for a view may be given one now: a view became fresh, a page left to the
    // settle rule only waits, or the time to wait for a fresh view is up.
    std::function<void()> onViewFree;

private:
    std::unique_ptr<PageView> TakeFresh();
    void JudgeRetired(PageView& view);
    void LetGoIfSpare(PageView& view);
    void LetGoLater(std::unique_ptr<PageView> view);
    void TakeOffWindow(PageView& view);
    void ViewFree() {
        if (onViewFree) onViewFree();
    }

    WebKitWebContext* const context_;
    WebProcessMemoryGuard& guard_;
    ReadTally& tally_;
    const Settings settings_;
    std::size_t kept_;
    Gtk::Fixed views_;  // every view, mapped where the window has no room
    std::vector<std::unique_ptr<PageView>> spare_;  // oldest first
    std::vector<std::unique_ptr<PageView>> letGo_;  // gone once the main loop is free
    sigc::connection waitingForFreshView_;
};

}  // namespace kestrova
