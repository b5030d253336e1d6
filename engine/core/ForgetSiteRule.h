#pragma once
// When a view done with its page is fresh again, so that nothing its site left (cookies,
// storage, the window's name) can reach the next page it serves; and when it never will be (a
// service worker, which the engine's clear does not reach, or a clear that failed). Plain
// decisions: the view tells what happened, the rule says what to do next, and
// engine/SiteForgetting.h asks the web process and carries it out.

#include <optional>

#include "engine/core/SettleRule.h"
#include "engine/core/Tickets.h"

namespace kestrova {

class ForgetSiteRule {
public:
    // What to do next; more than one at once in this order.
    struct Next {
        bool countWorkers = false;    // ask how many service workers the page's origin has
        bool askOwnMemory = false;    // ask the web process what it holds of its own
        bool clear = false;           // forget the window's name and the website data
        bool ownMemoryKnown = false;  // what the process holds is known now, or never will be
        bool fresh = false;           // the view is fresh again
        bool keepsSiteData = false;   // the view is found to keep what its site left, for good

        bool operator==(const Next&) const = default;
    };

    // What the answers asked for must carry: only those of the visit asked in count.
    Tickets::Ticket Visit() const { return visits_.Current(); }

    // A page is asked for: the view holds its site's data from now on.
    void OnLoad();
    // A document of the visit's site is shown in the view (its scripts may have run).
    void OnCommitted() { committed_ = true; }
    // The page is read: whether its origin has a service worker is asked of the page.
    Next OnRead();
    // The page ended without a read (not loaded, given up). A site none of whose documents was
    // shown ran no script, so it registered no service worker.
    Next OnCompletedEmpty();
    // The page is let go of; `emptyPageComing`: its web process shows the empty page instead,
    // once it is in, what the process holds is asked (if a document was shown since last asked).
    void OnRetire(bool emptyPageComing, Micros now);
    // The empty page is in: no script of the site runs there any more to write more.
    Next OnEmptyPageShown();
    // How many service workers the origin has, or nothing when that could not be asked.
    Next OnWorkersCounted(Tickets::Ticket visit, std::optional<int> workers);
    // One of the clear's two steps (the window's name, the website data) answered.
    Next OnForgotten(Tickets::Ticket visit, bool done);
    // What the web process holds of its own, in bytes; nothing when it could not tell.
    Next OnOwnMemory(Tickets::Ticket visit, std::optional<unsigned long long> bytes);
    // The web process ended: an empty page that was still to come never will.
    Next OnProcessEnded();

    // Whether no site has left anything in the view: never used, or retired and forgotten (and
    // what its web process holds is known, if it was asked).
    bool Fresh() const { return !holdsSiteData_ && forgetting_ == 0 && !askingOwnMemory_; }
    // Whether the view, `retired`, is still forgetting its site and may yet be fresh: it has not
    // been found to keep anything, and was retired a moment ago. Forgetting takes an empty page
    // and two answers, a few milliseconds; a view whose process has gone, or that never
    // answers, is given up on soon.
    bool Forgetting(bool retired, Micros now) const;
    bool KeepsSiteData() const { return keepsSiteData_; }
    // What the web process held of its own when the page was retired; none when no document was
    // shown since, or it could not tell.
    std::optional<unsigned long long> OwnMemoryAtRetire() const { return ownMemory_; }
    Micros RetiredAt() const { return retiredAt_; }

private:
    Next ClearOnceNothingRuns();
    Next FoundToKeepSiteData();

    Tickets visits_;
    bool holdsSiteData_ = false;        // a site has been loaded since the view was last forgotten
    int forgetting_ = 0;                // steps of the clear not yet answered
    bool knownWithoutWorkers_ = false;  // the page had no service worker registered
    bool committed_ = false;            // a document of the visit's site was shown here
    bool keepsSiteData_ = false;        // found to keep what its site left: never fresh again
    bool emptyPageShown_ = false;       // retired, and the empty page is in
    bool askingOwnMemory_ = false;      // retired: its web process is to say what it holds
    bool ownMemoryAsked_ = false;       // ... and has been asked, the empty page being in
    std::optional<unsigned long long> ownMemory_;  // ... and what it answered
    Micros retiredAt_ = 0;
};

}  // namespace kestrova
