#include "engine/core/PageLife.h"

#include <cassert>

#include "engine/core/Addresses.h"

namespace kestrova {
namespace {

// "30 s", "2 min".
std::string DurationText(Micros duration) {
    const Micros seconds = duration / 1'000'000;
    if (seconds >= 120 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

// "2 GiB", "512 MiB"; "its bound" when unknown.
std::string MemoryText(unsigned mebibytes) {
    if (mebibytes == 0) return "its bound";
    return mebibytes % 1024 == 0 ? std::to_string(mebibytes / 1024) + " GiB"
                                 : std::to_string(mebibytes) + " MiB";
}

}  // namespace

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::Idle:
            return "idle";
        case Stage::Retired:
            return "retired";
        case Stage::Requested:
            return "requested";
        case Stage::MovingInPage:
            return "moving in page";
        case Stage::Started:
            return "started";
        case Stage::Committed:
            return "committed";
        case Stage::Failed:
            return "failed";
        case Stage::Settling:
            return "settling";
        case Stage::Reading:
            return "reading";
    }
    return "?";
}

const char* StepName(Step::Do what) {
    switch (what) {
        case Step::Do::Nothing:
            return "nothing";
        case Step::Do::LoadUri:
            return "load";
        case Step::Do::LoadAgainFresh:
            return "load again, fresh";
        case Step::Do::AskHowQuiet:
            return "ask how quiet";
        case Step::Do::AskHowQuietLater:
            return "ask how quiet later";
        case Step::Do::ReadBody:
            return "read the body";
        case Step::Do::CompleteEmpty:
            return "complete empty";
        case Step::Do::GiveUp:
            return "give up";
        case Step::Do::Ping:
            return "ping";
        case Step::Do::EndWebProcess:
            return "end the web process";
    }
    return "?";
}

std::string ProcessEndReason(ProcessEnd cause, unsigned memoryLimitMiB) {
    switch (cause) {
        case ProcessEnd::ExceededMemoryLimit:
        case ProcessEnd::EndedForMemory:
            if (memoryLimitMiB == 0) return "Used too much memory and was stopped";
            return "Used more than " + MemoryText(memoryLimitMiB) + " of memory and was stopped";
        case ProcessEnd::EndedForEngineBound:
            return "Ended to keep the engine within " + MemoryText(memoryLimitMiB) + " of memory";
        case ProcessEnd::EndedUnresponsive:
            return "Stopped responding and was stopped";
        case ProcessEnd::Crashed:
        case ProcessEnd::EndedByApi:
            break;
    }
    return "The page's web process ended";
}

bool IsAllowedTransition(Stage from, Stage to) {
    if (from == to) return true;
    // A new load, Stop and Retire may come in any stage.
    if (to == Stage::Requested || to == Stage::Idle || to == Stage::Retired) return true;
    switch (from) {
        case Stage::Idle:
            return to == Stage::Started || to == Stage::Reading;
        case Stage::Retired:
            return to == Stage::Reading;
        case Stage::Requested:
            return to == Stage::MovingInPage || to == Stage::Started || to == Stage::Reading;
        case Stage::MovingInPage:
            return to == Stage::Started || to == Stage::Reading;
        case Stage::Started:
            return to == Stage::Committed || to == Stage::Failed || to == Stage::Reading;
        case Stage::Committed:
            return to == Stage::Started || to == Stage::Failed || to == Stage::Settling ||
                   to == Stage::Reading;
        case Stage::Failed:
            return to == Stage::Reading;
        case Stage::Settling:
            return to == Stage::Started || to == Stage::Reading;
        case Stage::Reading:
            return false;
    }
    return false;
}

void PageLife::SetStage(Stage next) {
    assert(IsAllowedTransition(stage_, next));
    stage_ = next;
}

Step PageLife::Load(const std::string& uri) {
    tickets_.Renew();
    key_ = uri;
    askedAgain_ = false;
    if (IsNoSiteAddress(uri)) return CompleteEmpty("Not a web address");
    BeginRequest();
    return {Step::Do::LoadUri, key_, 0, {}, tickets_.Current()};
}

void PageLife::BeginRequest() {
    SetStage(Stage::Requested);
    goingTo_ = key_;
    failure_.clear();
    responseRefused_ = false;
    answered_ = false;
    laterLoadAllowed_ = false;
    pageRedirects_ = 0;
    pingSentAt_ = 0;
    processRunning_ = true;
}

void PageLife::Requested(std::string_view requestedUri) {
    if (stage_ != Stage::Requested) return;
    if (!requestedUri.empty()) key_ = goingTo_ = requestedUri;
    // An address that differs from the held document's only by its fragment moves within that
    // document: the engine reports no load at all.
    if (!documentUri_.empty() && key_.find('#') != std::string::npos &&
        WithoutFragment(key_) == WithoutFragment(documentUri_)) {
        SetStage(Stage::MovingInPage);
    }
}

void PageLife::OnLoadStarted(Micros now) {
    switch (stage_) {
        case Stage::MovingInPage:
            // The engine loads the page after all: the read made for a move is not this page's.
            tickets_.Renew();
            startedAt_ = now;
            SetStage(Stage::Started);
            break;
        case Stage::Requested:
            startedAt_ = now;
            SetStage(Stage::Started);
            break;
        case Stage::Idle:
            // The page's own load after its read (a stopped load of ours may still report its
            // start: it was never allowed as the page's own).
            if (laterLoadAllowed_) {
                laterLoadAllowed_ = false;
                SetStage(Stage::Started);
            }
            break;
        case Stage::Committed:
        case Stage::Settling:
            // The page sends itself on: read where it lands, like a server redirect.
            ++pageRedirects_;
            answered_ = false;
            tickets_.Renew();
            SetStage(Stage::Started);
            break;
        default:
            break;
    }
}

void PageLife::OnCommitted(std::string_view documentUri) {
    // Also while retired: the view holds its last page until the empty one has committed, and a
    // load asked for meanwhile moves within that page if only its fragment differs.
    documentUri_ = documentUri;
    if (stage_ == Stage::Retired && documentUri == kBlankPage) emptyPageCommitted_ = true;
    if (stage_ != Stage::Started) return;
    if (responseRefused_) {
        // An answer with nothing to show that the engine shows as an empty page anyway.
        SetStage(Stage::Failed);
        return;
    }
    if (!answered_ && documentUri == kBlankPage && WithoutFragment(goingTo_) != kBlankPage) {
        // Nothing was fetched: the engine refused the address (a port browsers never use) and
        // shows an empty page of its own in its place.
        failure_ = RefusedAddressReason(key_);
        SetStage(Stage::Failed);
        return;
    }
    answered_ = true;
    SetStage(Stage::Committed);
}

Step PageLife::OnFinished(bool engineStillLoading, Micros now) {
    if (stage_ == Stage::Retired && emptyPageCommitted_ && documentUri_ == kBlankPage)
        emptyPageIn_ = true;
    if (stage_ == Stage::Committed) {
        SetStage(Stage::Settling);
        loadedAt_ = now;
        return {Step::Do::AskHowQuiet, {}, 0, {}, tickets_.Current()};
    }
    // Failed, or ended before it committed (a redirect the engine cancels itself). A superseded
    // load's FINISHED comes while ours is still loading.
    if (stage_ == Stage::Failed) return CompleteEmpty(failure_);
    if (stage_ == Stage::Started && !engineStillLoading) {
        return CompleteEmpty(failure_.empty() ? "The load was cancelled" : failure_);
    }
    return {};
}

void PageLife::OnFailed(bool cancellation, std::string_view message) {
    // A cancellation belongs to a load we replaced or stopped, unless the answer itself ended
    // the load (it shows no document).
    if ((stage_ == Stage::Started || stage_ == Stage::Committed) &&
        (!cancellation || responseRefused_)) {
        if (!responseRefused_) failure_ = message;
        SetStage(Stage::Failed);
    }
}

NavigationVerdict PageLife::OnNavigation(std::string_view uri, bool serverRedirect) {
    if (stage_ == Stage::Retired) return NavigationVerdict::Allow;
    if (stage_ == Stage::Idle) {
        laterLoadAllowed_ = true;  // the page moves on after its read
        return NavigationVerdict::Allow;
    }
    const bool ours = (stage_ == Stage::Requested || stage_ == Stage::MovingInPage) && uri == key_;
    if (ours && stage_ == Stage::MovingInPage) return NavigationVerdict::AllowAndReadInPage;
    if (ours || serverRedirect || MayFollowPageNavigation(uri)) {
        goingTo_ = uri;
        return NavigationVerdict::Allow;
    }
    return NavigationVerdict::Ignore;
}

bool PageLife::MayFollowPageNavigation(std::string_view uri) const {
    if (stage_ != Stage::Committed && stage_ != Stage::Settling) return false;
    if (pageRedirects_ >= kMaxPageRedirects || uri.empty()) return false;
    return uri != documentUri_ && uri != WithoutFragment(documentUri_) && !IsNoSiteAddress(uri);
}

void PageLife::OnMainResponse(bool shown, std::string_view reason) {
    answered_ = true;
    if (shown) return;
    responseRefused_ = true;
    failure_ = reason;
}

void PageLife::OnMovedInPage(std::string_view documentUri, bool engineStillLoading) {
    if (stage_ != Stage::Idle || engineStillLoading) return;
    documentUri_ = documentUri;
}

void PageLife::OnRequests(int inFlight, Micros now) {
    requestsInFlight_ = inFlight;
    lastNetworkActivity_ = now;
}

Step PageLife::OnQuietFor(Tickets::Ticket ticket, double documentQuietMs, Micros now) {
    if (!SettlingWith(ticket)) return {};
    const SettleVerdict verdict =
        DecideSettle({documentQuietMs, requestsInFlight_, lastNetworkActivity_, loadedAt_, now});
    if (verdict.readNow) {
        SetStage(Stage::Reading);
        return {Step::Do::ReadBody, {}, 0, {}, tickets_.Current()};
    }
    return {Step::Do::AskHowQuietLater, {}, verdict.askAgainInMs, {}, tickets_.Current()};
}

Step PageLife::OnCannotChange(Tickets::Ticket ticket) {
    if (!SettlingWith(ticket)) return {};
    SetStage(Stage::Reading);
    return {Step::Do::ReadBody, {}, 0, {}, tickets_.Current()};
}

Step PageLife::OnSettleTimer(Tickets::Ticket ticket) {
    if (!SettlingWith(ticket)) return {};
    return {Step::Do::AskHowQuiet, {}, 0, {}, tickets_.Current()};
}

bool PageLife::TakeRead(Tickets::Ticket ticket) {
    if (!tickets_.IsCurrent(ticket)) return false;
    if (stage_ == Stage::MovingInPage) {
        documentUri_ = key_;
    } else if (stage_ != Stage::Reading) {
        return false;
    }
    SetStage(Stage::Idle);
    return true;
}

Step PageLife::Stop() {
    switch (stage_) {
        case Stage::Settling:
            // The page has finished loading: its rows are owed. Nothing more is waited for.
            SetStage(Stage::Reading);
            return {Step::Do::ReadBody, {}, 0, {}, tickets_.Current()};
        case Stage::Reading:
            return {};
        case Stage::Retired:
            return {};
        default:
            tickets_.Renew();
            SetStage(Stage::Idle);
            laterLoadAllowed_ = false;
            return {};
    }
}

bool PageLife::Retire() {
    tickets_.Renew();
    SetStage(Stage::Retired);
    emptyPageCommitted_ = false;
    emptyPageIn_ = false;
    laterLoadAllowed_ = false;
    return processRunning_;
}

Step PageLife::CompleteEmpty(std::string reason) {
    SetStage(Stage::Reading);
    return {Step::Do::CompleteEmpty, {}, 0, std::move(reason), tickets_.Current()};
}

Step PageLife::EndWebProcess(ProcessEnd cause, Micros now) {
    endRequested_ = true;
    endRequestedAt_ = now;
    endCause_ = cause;
    return {Step::Do::EndWebProcess, {}, 0, {}, tickets_.Current()};
}

Step PageLife::CheckDeadlines(Micros now) {
    switch (stage_) {
        case Stage::Started:
        case Stage::Committed:
        case Stage::Failed:
            break;
        default:
            return {};
    }
    std::string reason;
    if (!answered_ && now - startedAt_ >= deadlines_.answer) {
        // Nothing may have come, or the engine may hold what came: it takes an answer as one only
        // once it has seen enough of it to know its kind (512 bytes), or its end.
        reason = "The page did not arrive in " + DurationText(deadlines_.answer);
    } else if (now - startedAt_ >= deadlines_.load) {
        reason = "The page did not finish loading in " + DurationText(deadlines_.load);
    } else {
        return {};
    }
    SetStage(Stage::Reading);
    return {Step::Do::GiveUp, {}, 0, std::move(reason), tickets_.Current()};
}

Step PageLife::OnWatchdogTick(Micros now) {
    // The engine reports the end of a process it was asked to end, but not always at once: if it
    // never does, the end is taken as done.
    if (endRequested_ && now - endRequestedAt_ > kEndReportPatience) {
        return OnProcessEnded(endCause_);
    }
    // A process that does not answer is ended first: stopping its load would not reach it.
    const Step watch = WatchProcess(now);
    if (watch.what == Step::Do::EndWebProcess || endRequested_) return watch;
    if (Step giveUp = CheckDeadlines(now); giveUp.what != Step::Do::Nothing) return giveUp;
    return watch;
}

Step PageLife::WatchProcess(Micros now) {
    if (!Awaiting() || !processRunning_ || endRequested_) {
        pingSentAt_ = 0;
        return {};
    }
    if (pingSentAt_ == 0) {
        pingSentAt_ = now;
        return {Step::Do::Ping, {}, 0, {}, tickets_.Current()};
    }
    if (now - pingSentAt_ > Patience()) return EndWebProcess(ProcessEnd::EndedUnresponsive, now);
    return {};
}

bool PageLife::Loading() const {
    switch (stage_) {
        case Stage::Requested:
        case Stage::MovingInPage:
        case Stage::Started:
        case Stage::Committed:
            return true;
        default:
            return false;
    }
}

Micros PageLife::Patience() const {
    switch (stage_) {
        case Stage::Requested:
        case Stage::MovingInPage:
            return kPatienceBeforeOurLoad;
        case Stage::Started:
        case Stage::Committed:
        case Stage::Failed:
            return kPatienceWhileOurPageLoads;
        default:
            return kPatienceOnceLoaded;
    }
}

Step PageLife::OnReportedUnresponsive(Micros now) {
    // A held page that loops after its read is ended at once. A page of ours, and a process
    // that has yet to start it (slow on a busy machine, not stuck), have the watchdog's patience.
    if (endRequested_ || !processRunning_ || Awaiting()) return {};
    return EndWebProcess(ProcessEnd::EndedUnresponsive, now);
}

Step PageLife::OnProcessEnded(ProcessEnd reported) {
    // The cause is the one we asked for, if we did, whenever the engine reports the end.
    const ProcessEnd cause = endRequested_ ? endCause_ : reported;
    endRequested_ = false;
    // The document, any answer owed, any ping and any request went with the process.
    tickets_.Renew();
    processRunning_ = false;
    pingSentAt_ = 0;
    requestsInFlight_ = 0;
    documentUri_.clear();
    switch (stage_) {
        case Stage::Idle:
        case Stage::Retired:
            return {};
        case Stage::Requested:
        case Stage::MovingInPage:
            // Nothing of our page ran there yet: ours is asked once more in a fresh process.
            if (!askedAgain_) {
                askedAgain_ = true;
                BeginRequest();
                return {Step::Do::LoadUri, key_, 0, {}, tickets_.Current()};
            }
            break;
        default:
            // Ended for not answering: slow on a busy machine, or a page that never yields. It
            // is given one more try, as a new visitor, before it counts as the page's doing.
            if (cause == ProcessEnd::EndedUnresponsive && !askedAgain_) {
                askedAgain_ = true;
                BeginRequest();
                return {Step::Do::LoadAgainFresh, key_, 0, {}, tickets_.Current()};
            }
            break;
    }
    return CompleteEmpty(ProcessEndReason(cause, memoryLimitMiB_));
}

}  // namespace kestrova
