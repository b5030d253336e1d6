#include "engine/core/ForgetSiteRule.h"

namespace kestrova {

void ForgetSiteRule::OnLoad() {
    visits_.Renew();
    holdsSiteData_ = true;
    knownWithoutWorkers_ = false;
    committed_ = false;
    keepsSiteData_ = false;
    emptyPageShown_ = false;
    askingOwnMemory_ = false;
    ownMemoryAsked_ = false;
}

ForgetSiteRule::Next ForgetSiteRule::OnRead() { return {.countWorkers = true}; }

ForgetSiteRule::Next ForgetSiteRule::OnCompletedEmpty() {
    if (committed_) return {.countWorkers = true};
    knownWithoutWorkers_ = true;
    return {};
}

void ForgetSiteRule::OnRetire(bool emptyPageComing, Micros now) {
    retiredAt_ = now;
    // A view none of whose documents was shown since it was last asked holds what it held then.
    askingOwnMemory_ = committed_ && emptyPageComing;
    ownMemoryAsked_ = false;
    if (askingOwnMemory_) ownMemory_.reset();
}

ForgetSiteRule::Next ForgetSiteRule::OnEmptyPageShown() {
    emptyPageShown_ = true;
    Next next = ClearOnceNothingRuns();
    if (askingOwnMemory_ && !ownMemoryAsked_) {
        ownMemoryAsked_ = true;
        next.askOwnMemory = true;
    }
    return next;
}

ForgetSiteRule::Next ForgetSiteRule::ClearOnceNothingRuns() {
    // A service worker's registration is out of reach of the engine's clear: a view whose site
    // may have one is never given another page.
    if (!holdsSiteData_ || forgetting_ != 0 || !knownWithoutWorkers_ || !emptyPageShown_) return {};
    holdsSiteData_ = false;
    forgetting_ = 2;
    return {.clear = true};
}

ForgetSiteRule::Next ForgetSiteRule::OnWorkersCounted(Tickets::Ticket visit,
                                                      std::optional<int> workers) {
    if (!visits_.IsCurrent(visit)) return {};
    if (workers != 0) return FoundToKeepSiteData();
    knownWithoutWorkers_ = true;
    return ClearOnceNothingRuns();
}

ForgetSiteRule::Next ForgetSiteRule::OnForgotten(Tickets::Ticket visit, bool done) {
    Next next;
    // A step that failed, or a load in between, leaves the view holding a site's data: it is
    // never fresh again and is not given another page.
    if (!done || !visits_.IsCurrent(visit)) {
        holdsSiteData_ = true;
        if (visits_.IsCurrent(visit)) next = FoundToKeepSiteData();
    }
    --forgetting_;
    next.fresh = Fresh();
    return next;
}

ForgetSiteRule::Next ForgetSiteRule::OnOwnMemory(Tickets::Ticket visit,
                                                 std::optional<unsigned long long> bytes) {
    if (!visits_.IsCurrent(visit)) return {};
    askingOwnMemory_ = false;
    if (bytes.value_or(0) > 0) ownMemory_ = bytes;
    return {.ownMemoryKnown = true, .fresh = Fresh()};
}

ForgetSiteRule::Next ForgetSiteRule::OnProcessEnded() {
    // Nothing is known of what it held, as when a process does not answer.
    if (!askingOwnMemory_ || ownMemoryAsked_) return {};
    askingOwnMemory_ = false;
    return {.ownMemoryKnown = true};
}

ForgetSiteRule::Next ForgetSiteRule::FoundToKeepSiteData() {
    if (keepsSiteData_) return {};
    keepsSiteData_ = true;
    return {.keepsSiteData = true};
}

bool ForgetSiteRule::Forgetting(bool retired, Micros now) const {
    constexpr Micros kPatience = 1'000'000;
    return retired && !Fresh() && !keepsSiteData_ && now - retiredAt_ < kPatience;
}

}  // namespace kestrova
