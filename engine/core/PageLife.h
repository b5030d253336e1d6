#pragma once
// The life of the pages one view loads, as plain decisions over plain facts: what each event of
// the engine means in each stage of our load, when a settling page is read, which of the page's
// own navigations are followed, when a web process that stopped answering is ended and what the
// end of a web process means. The view reads the facts from the engine, tells them here, and
// carries out the step it is given; time is passed in, never read from a clock.

#include <string>
#include <string_view>

#include "engine/core/SettleRule.h"
#include "engine/core/Tickets.h"

namespace kestrova {

// Navigations a page starts itself before it is read are followed, as a browser follows
// redirects, up to this many.
inline constexpr int kMaxPageRedirects = 20;
// A web process that has not answered for this long is ended. Before our load runs there, it
// is a process still starting (a view is only given a page once nothing of an earlier one
// runs there), slow when the machine is busy: our load is asked again in a fresh one. Once
// our page runs there, it does not yield: while it loads it is given longer, as a very large
// page can keep its process busy that long (a 50 MB page: 14 s here), and it is asked once
// more in a fresh process, as a new visitor, before its site is a failed fetch.
inline constexpr Micros kPatienceWhileOurPageLoads = 30'000'000;
inline constexpr Micros kPatienceBeforeOurLoad = kPatienceWhileOurPageLoads;
inline constexpr Micros kPatienceOnceLoaded = 10'000'000;
// How long the engine may take to report the end of a web process we ended.
inline constexpr Micros kEndReportPatience = 2'000'000;

// How long a page may take once the engine has started it, as browser automation gives it: its
// answer must arrive within 30 s (a server that accepts and never answers, a dropped packet, one
// that sends the start of its answer and holds the rest),
// and the page must have loaded within 2 minutes in all (a server that trickles its page
// without end, or holds a part of it open: nothing a visitor would wait for). Either makes the
// site a failed fetch. (A web process slow to start the load is the watchdog's.)
struct Deadlines {
    Micros answer = 30'000'000;
    Micros load = 120'000'000;
};

// Where the load we wait for stands.
enum class Stage {
    Idle,          // nothing asked, or our page has been read and is held
    Retired,       // nothing is held for anyone until the next load
    Requested,     // asked for; the engine has not started it
    MovingInPage,  // asked for an address that only moves within the held document
    Started,       // the engine loads it (or a page's own navigation that we follow)
    Committed,     // its document has arrived and is loading
    Failed,        // it failed; its FINISHED ends it
    Settling,      // loaded; waiting for the settle rule
    Reading,       // its body is being read, or its empty answer is on its way
};
const char* StageName(Stage stage);

// Why a web process ended, as the engine reports it or as we caused it.
enum class ProcessEnd {
    Crashed,              // it crashed or was killed from outside
    ExceededMemoryLimit,  // the engine ended it at its memory limit
    EndedForMemory,       // our memory guard ended it, for what it held itself
    EndedForEngineBound,  // our memory guard ended it, to keep the engine's processes in bound
    EndedUnresponsive,    // it stopped answering and we ended it
    EndedByApi,           // someone asked the engine to end it
};
// The reason a user reads for a site whose web process ended so; `memoryLimitMiB` is the most a
// web process may hold, 0 when unknown.
std::string ProcessEndReason(ProcessEnd cause, unsigned memoryLimitMiB = 0);

// What the view is to do.
struct Step {
    enum class Do {
        Nothing,
        LoadUri,           // load `uri`, then tell Requested()
        LoadAgainFresh,    // forget what the view's site left, then as LoadUri
        AskHowQuiet,       // ask the document how long it has been quiet (OnQuietFor)
        AskHowQuietLater,  // the same after `delayMs` (OnSettleTimer)
        ReadBody,          // read the body (OnBodyRead)
        CompleteEmpty,     // from the main loop: an empty document, not loaded for `reason`
        GiveUp,            // stop loading, then as CompleteEmpty
        Ping,              // ask the web process for any answer (OnSignOfLife)
        EndWebProcess,     // end the web process (its end is told through OnProcessEnded)
    };
    Do what = Do::Nothing;
    std::string uri;
    int delayMs = 0;
    std::string reason;
    Tickets::Ticket ticket = 0;  // what the answer of this step must carry

    bool operator==(const Step&) const = default;
};

const char* StepName(Step::Do what);

enum class NavigationVerdict { Allow, Ignore, AllowAndReadInPage };

class PageLife {
public:
    // `memoryLimitMiB`: the most a web process may hold, for the reason a user reads.
    explicit PageLife(unsigned memoryLimitMiB = 0, Deadlines deadlines = {})
        : memoryLimitMiB_(memoryLimitMiB), deadlines_(deadlines) {}

    Stage CurrentStage() const { return stage_; }
    Tickets::Ticket Ticket() const { return tickets_.Current(); }
    // The address of the load asked for.
    const std::string& RequestedUri() const { return key_; }
    // Whether something of ours waits on the web process: only then is it watched.
    bool Awaiting() const { return stage_ != Stage::Idle && stage_ != Stage::Retired; }
    // Whether our page is asked for or loading: once loaded, it only waits to be read.
    bool Loading() const;
    // When our page (or the one it sent itself on to) last finished loading.
    Micros LoadedAt() const { return loadedAt_; }
    // Whether the load asked for with `ticket` is still in this stage: what was asked of it
    // then still counts.
    bool At(Stage stage, Tickets::Ticket ticket) const {
        return stage_ == stage && tickets_.IsCurrent(ticket);
    }
    bool SettlingWith(Tickets::Ticket ticket) const { return At(Stage::Settling, ticket); }

    // Our load of `uri` (as the address bar reads the entry). LoadUri, or CompleteEmpty for an
    // address with nothing to fetch.
    Step Load(const std::string& uri);
    // The load has been handed to the engine, which reports it under `requestedUri`;
    // `heldDocumentUri` is the address of the document the view holds.
    void Requested(std::string_view requestedUri);

    // The engine has started a load in the view, at `now`.
    void OnLoadStarted(Micros now = 0);
    void OnCommitted(std::string_view documentUri);
    Step OnFinished(bool engineStillLoading, Micros now);
    void OnFailed(bool cancellation, std::string_view message);
    NavigationVerdict OnNavigation(std::string_view uri, bool serverRedirect);
    // The main resource's answer: `shown` is false when it gives no document to show
    // (a download, an attachment, 204, 205, a 304 to a first visit); `reason` says which.
    void OnMainResponse(bool shown, std::string_view reason = {});
    // The page moved within its own document after its read.
    void OnMovedInPage(std::string_view documentUri, bool engineStillLoading);
    // The number of the page's requests in flight changed (one started or ended).
    void OnRequests(int inFlight, Micros now);

    Step OnQuietFor(Tickets::Ticket ticket, double documentQuietMs, Micros now);
    Step OnSettleTimer(Tickets::Ticket ticket);
    // Nothing can change the loaded document any more (engine/core/StaticSource.h): it is read
    // now, as the settle rule would read it later.
    Step OnCannotChange(Tickets::Ticket ticket);
    // Whether a read (or an empty answer) with this ticket is still owed; if so the load is over.
    bool TakeRead(Tickets::Ticket ticket);

    // Stop Check: a page that has loaded is read as it stands (ReadBody); one still loading is
    // abandoned.
    Step Stop();
    // Lets go of the page held; whether a web process holds a page that must be let go of (the
    // view then loads the empty page in its place).
    bool Retire();
    // Whether, retired, the empty page that replaces the page let go of is in: its own load
    // committed and finished. The end of a load that was stopped or failed before it showed a
    // document comes while retired too, with the address of what the view showed before (a new
    // tab's empty page): it is not that page.
    bool EmptyPageIn() const { return stage_ == Stage::Retired && emptyPageIn_; }

    // Every second while something of ours waits: the page's deadlines, and whether its web
    // process still answers.
    Step OnWatchdogTick(Micros now);
    // The web process answered a ping, or reported something of its own: it is not stuck.
    void OnSignOfLife() { pingSentAt_ = 0; }
    // The engine says the web process does not answer (after its own few seconds).
    Step OnReportedUnresponsive(Micros now);
    Step OnProcessEnded(ProcessEnd reported);

    // The page's own navigations while it loads: followed from its commit until its read, up to
    // kMaxPageRedirects and never to the document itself.
    bool MayFollowPageNavigation(std::string_view uri) const;

private:
    void SetStage(Stage next);
    Micros Patience() const;
    void BeginRequest();
    Step CompleteEmpty(std::string reason);
    Step EndWebProcess(ProcessEnd cause, Micros now);
    Step CheckDeadlines(Micros now);
    Step WatchProcess(Micros now);

    const unsigned memoryLimitMiB_;
    const Deadlines deadlines_;
    Stage stage_ = Stage::Idle;
    Tickets tickets_;
    std::string key_;                  // the URI of the load we asked for
    std::string documentUri_;          // the address of the document the view holds
    std::string goingTo_;              // where the load (or its last hop) was headed
    std::string failure_;              // why our load ended without a document
    bool laterLoadAllowed_ = false;    // after its read, the page itself asked to move on
    bool emptyPageCommitted_ = false;  // retired, and the empty page's own load committed
    bool emptyPageIn_ = false;         // ... and finished
    bool responseRefused_ = false;     // the main answer shows no document
    bool answered_ = false;            // the server of the page (or of its last hop) answered
    Micros startedAt_ = 0;             // when the engine started our load (or its last try)
    bool processRunning_ = false;      // a page has been asked for since the process started
    bool askedAgain_ = false;          // our load was asked again after a process ended before it
    int pageRedirects_ = 0;
    int requestsInFlight_ = 0;
    Micros lastNetworkActivity_ = 0;
    Micros loadedAt_ = 0;
    Micros pingSentAt_ = 0;      // 0: no ping unanswered
    bool endRequested_ = false;  // we asked for the end of the web process, for endCause_
    Micros endRequestedAt_ = 0;
    ProcessEnd endCause_ = ProcessEnd::Crashed;
};

// Whether the lifecycle may go from one stage to the next; checked in debug builds.
bool IsAllowedTransition(Stage from, Stage to);

}  // namespace kestrova
