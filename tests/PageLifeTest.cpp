// A page's life in a view, told as the engine reports it, without an engine: when a page is read,
// which of its own navigations are followed, what the end of its web process means in every
// stage, and that an answer meant for an earlier load never counts.

#include <gtest/gtest.h>

#include "engine/core/PageLife.h"
#include "engine/core/PreloadPlan.h"
#include "engine/core/SettleRule.h"

namespace kestrova {
namespace {

// Times are in microseconds, so 500 * kMs is 500'000. The quiet time given to OnQuietFor is in
// plain milliseconds, while the moment beside it is in Micros.
constexpr Micros kMs = 1000;
const std::string kPage = "http://site.test/page";

using Do = Step::Do;

// A lifecycle whose load of kPage stands at `stage`; the page finished loading at time 0.
PageLife At(Stage stage) {
    // The stage is reached through the events that lead to it, so each return has to stand before
    // the events of the next stage. A stage without a return of its own, such as MovingInPage,
    // would come out as Reading.
    PageLife life;
    if (stage == Stage::Idle) return life;
    life.Load(kPage);
    life.Requested(kPage);
    if (stage == Stage::Requested) return life;
    life.OnLoadStarted();
    if (stage == Stage::Started) return life;
    // A failure branches off after the start and has to return before the commit, which a failed
    // load does not get here. The finish is still owed, and tests that start from Failed send it
    // themselves.
    if (stage == Stage::Failed) {
        life.OnFailed(false, "Connection refused");
        return life;
    }
    life.OnCommitted(kPage);
    if (stage == Stage::Committed) return life;
    life.OnRequests(0, 0);
    life.OnFinished(false, 0);
    if (stage == Stage::Settling) return life;
    // Quiet for exactly the interval, at a moment just as far from the finish at 0: the least that
    // moves the page from Settling to Reading.
    life.OnQuietFor(life.Ticket(), kSettleQuietMs, kSettleQuietMs * kMs);
    return life;  // Reading
}

// The same page once it has been read and is held.
PageLife ReadAndHeld() {
    // Taking the read brings the stage back to Idle, so the stage alone does not tell this page
    // from one that was never loaded. What differs is the document it holds.
    PageLife life = At(Stage::Reading);
    EXPECT_TRUE(life.TakeRead(life.Ticket()));
    return life;
}

TEST(SettleRule, ReadsOnceDocumentAndNetworkHaveBeenQuietOrAtTheCap) {
    struct Case {
        const char* name;
        SettleFacts facts;
        SettleVerdict expected;
    };
    // The facts are, in order, how long the document has been quiet in ms, the requests in flight,
    // when the last one ended, when the page loaded, and now. With the load at 0, now is also the
    // time since the load, which the cap is measured against.
    const Micros loaded = 0;
    // The wait is what is left of the 500 ms interval, rounded up: 500 - 499.5 gives 1, not 0. A
    // request in flight asks for the whole 500; one that ended at 700 ms, seen at 900 ms, leaves
    // 300. The cap at 5000 ms wins when it is nearer: at 4800 ms it leaves 200, though the
    // document alone would need 400 more.
    const Case cases[] = {
        {"both quiet for the interval", {500, 0, loaded, loaded, 500 * kMs}, {true, 0}},
        {"the document changed just now", {499.5, 0, loaded, loaded, 700 * kMs}, {false, 1}},
        {"a request still in flight", {900, 1, loaded, loaded, 900 * kMs}, {false, 500}},
        {"a request ended 200 ms ago", {900, 0, 700 * kMs, loaded, 900 * kMs}, {false, 300}},
        {"changing without end: read at the cap",
         {0, 3, 4999 * kMs, loaded, 5000 * kMs},
         {true, 0}},
        {"the cap comes before the quiet interval",
         {100, 0, loaded, loaded, 4800 * kMs},
         {false, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettleVerdict verdict = DecideSettle(c.facts);
        EXPECT_EQ(verdict.readNow, c.expected.readNow);
        EXPECT_EQ(verdict.askAgainInMs, c.expected.askAgainInMs);
    }
}

// Loading pages take the machine's cores; a loaded page only waits to be read.
TEST(PageLife, APageIsLoadingFromItsRequestUntilItHasLoaded) {
    const std::pair<Stage, bool> cases[] = {
        {Stage::Idle, false},     {Stage::Requested, true}, {Stage::Started, true},
        {Stage::Committed, true}, {Stage::Failed, false},   {Stage::Settling, false},
        {Stage::Reading, false},
    };
    for (const auto& [stage, loading] : cases) {
        SCOPED_TRACE(StageName(stage));
        EXPECT_EQ(At(stage).Loading(), loading);
    }
    // A held page stands at Idle as in the first pair, but gets there through a whole load, so it
    // is checked on its own.
    EXPECT_FALSE(ReadAndHeld().Loading());
}

TEST(PageLife, ASettlingPageIsAskedAgainUntilQuietThenRead) {
    PageLife life = At(Stage::Settling);
    // One ticket serves the whole load, from settling to the read; TakeRead uses it up.
    const auto ticket = life.Ticket();
    // 100 ms of quiet is short of the 500 needed, so a timer is asked for. When it fires the page
    // is asked again, and the answer of 500 ms leads to the read.
    EXPECT_EQ(life.OnQuietFor(ticket, 100, 100 * kMs).what, Do::AskHowQuietLater);
    EXPECT_EQ(life.OnSettleTimer(ticket).what, Do::AskHowQuiet);
    EXPECT_EQ(life.OnQuietFor(ticket, 500, 500 * kMs).what, Do::ReadBody);
    EXPECT_EQ(life.CurrentStage(), Stage::Reading);
    EXPECT_TRUE(life.TakeRead(ticket));
    EXPECT_FALSE(life.TakeRead(ticket)) << "one read per load";
    EXPECT_EQ(life.CurrentStage(), Stage::Idle);
}

TEST(PageLife, APageThatCannotChangeIsReadAtOnceButOnlyWhileItSettles) {
    PageLife life = At(Stage::Settling);
    const auto ticket = life.Ticket();
    EXPECT_EQ(life.OnCannotChange(ticket).what, Do::ReadBody);
    EXPECT_EQ(life.CurrentStage(), Stage::Reading);
    // The ticket is still the current one here, so it is the stage, now Reading, that turns both
    // late answers away.
    EXPECT_EQ(life.OnCannotChange(ticket).what, Do::Nothing) << "already being read";
    EXPECT_EQ(life.OnQuietFor(ticket, 500, 500 * kMs).what, Do::Nothing) << "one read";

    // An answer about a load that has since been replaced, or one not yet loaded, reads nothing.
    PageLife moved = At(Stage::Settling);
    const auto before = moved.Ticket();
    moved.Load(kPage + "2");
    EXPECT_EQ(moved.OnCannotChange(before).what, Do::Nothing);
    // Again the ticket is current, but the page has only committed: until it has finished loading
    // there is nothing to settle, and the answer must not start a read early.
    PageLife committed = At(Stage::Committed);
    EXPECT_EQ(committed.OnCannotChange(committed.Ticket()).what, Do::Nothing);
}

TEST(PageLife, ThePagesOwnNavigationsAreFollowedFromItsCommitUntilItsRead) {
    struct Case {
        const char* name;
        Stage stage;
        // The limit is 20: with 19 already followed one more is allowed, and with 20 the next is
        // ignored. Without a limit, pages that send themselves on and on would never be read.
        int redirectsBefore;  // the page's own navigations already followed
        std::string target;
        bool serverRedirect;
        NavigationVerdict expected;
    };
    // Before our page commits, the document still shown may be the one navigating, so only the
    // address asked for or a server's redirect passes. From the commit on, the page's own moves
    // pass, except to its own address or a script address, past the limit, or once the read has
    // begun.
    const Case cases[] = {
        {"ours", Stage::Requested, 0, kPage, false, NavigationVerdict::Allow},
        {"the previous document's, before ours starts", Stage::Requested, 0,
         "http://site.test/old-timer", false, NavigationVerdict::Ignore},
        {"before our page commits", Stage::Started, 0, "http://site.test/next", false,
         NavigationVerdict::Ignore},
        {"a server redirect before the commit", Stage::Started, 0, "http://site.test/next", true,
         NavigationVerdict::Allow},
        {"a script redirect after the commit", Stage::Committed, 0, "http://site.test/next", false,
         NavigationVerdict::Allow},
        {"while it settles", Stage::Settling, 0, "http://site.test/next", false,
         NavigationVerdict::Allow},
        {"the 20th", Stage::Settling, 19, "http://site.test/next", false, NavigationVerdict::Allow},
        {"the 21st", Stage::Settling, 20, "http://site.test/next", false,
         NavigationVerdict::Ignore},
        {"to itself", Stage::Settling, 0, kPage, false, NavigationVerdict::Ignore},
        {"a script address", Stage::Settling, 0, "javascript:void(0)", false,
         NavigationVerdict::Ignore},
        {"while it is being read", Stage::Reading, 0, "http://site.test/next", false,
         NavigationVerdict::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLife life = At(c.stage);
        // OnNavigation is not called for these hops, so the count has to rise from the load events
        // alone.
        for (int i = 0; i < c.redirectsBefore; ++i) {
            // Each followed navigation starts, commits and finishes loading anew.
            life.OnLoadStarted();
            life.OnCommitted(kPage + "?hop=" + std::to_string(i));
            life.OnFinished(false, 0);
        }
        // The last hop left an address such as "?hop=19" committed. Committing kPage again has the
        // navigation judged from the same address as in the cases without hops.
        if (c.redirectsBefore > 0) life.OnCommitted(kPage);
        EXPECT_EQ(life.OnNavigation(c.target, c.serverRedirect), c.expected);
    }
}

TEST(PageLife, AfterItsReadThePageMayMoveOnAndIsReadAgain) {
    PageLife life = ReadAndHeld();
    EXPECT_EQ(life.OnNavigation("http://site.test/next", false), NavigationVerdict::Allow);
    // No Load or Requested comes first: from a held page, a start that nobody asked for is taken
    // as the page's own next load.
    life.OnLoadStarted();
    EXPECT_EQ(life.CurrentStage(), Stage::Started) << "a later completion of its own";

    // Stop leaves the stage at Idle, just as a read does, so the life has to remember which of the
    // two it was. Otherwise the late start would bring the abandoned load back.
    PageLife stopped = At(Stage::Started);
    stopped.Stop();
    stopped.OnLoadStarted();
    EXPECT_EQ(stopped.CurrentStage(), Stage::Idle) << "a stopped load's late start is no page's";
}

TEST(PageLife, AFinishedOfASupersededLoadIsDropped) {
    PageLife life = At(Stage::Started);
    life.Load("http://site.test/second");
    // The second load has been asked for but has not started, so a failure or finish that arrives
    // now can only belong to the first. Taking it for the second would complete that one empty
    // before it began.
    life.Requested("http://site.test/second");
    life.OnFailed(true, "Load request cancelled");  // the first load, cancelled by the second
    EXPECT_EQ(life.OnFinished(true, 0), Step{}) << "it comes while the second loads";
    EXPECT_EQ(life.CurrentStage(), Stage::Requested);
}

TEST(PageLife, ALoadThatFailsOrShowsNoDocumentIsAnEmptyDocumentWithItsReason) {
    PageLife failed = At(Stage::Failed);
    // The reason was given to OnFailed and is kept until the finish, which hands it out with a
    // ticket. The empty document is then taken with that ticket, just like a real one.
    const Step step = failed.OnFinished(false, 0);
    EXPECT_EQ(step.what, Do::CompleteEmpty);
    EXPECT_EQ(step.reason, "Connection refused");
    EXPECT_TRUE(failed.TakeRead(step.ticket));

    PageLife download = At(Stage::Started);
    // The refusal is recorded before the cancellation it causes, and the first reason has to
    // stand: "Frame load interrupted" would tell the user nothing about the download.
    download.OnMainResponse(false, "Answered with a download");
    download.OnFailed(true, "Frame load interrupted");  // the engine cancels what we refused
    EXPECT_EQ(download.OnFinished(false, 0).reason, "Answered with a download");

    PageLife script;
    // Load itself completes this one, so the caller must look at the step it returns before making
    // a request.
    EXPECT_EQ(script.Load("javascript:alert(1)").what, Do::CompleteEmpty) << "nothing to fetch";
}

TEST(PageLife, AnAddressThatOnlyMovesInTheHeldDocumentIsReadWithoutALoad) {
    PageLife life = ReadAndHeld();
    // Only the fragment differs from the held page's address, so Requested leads to MovingInPage
    // and the navigation's verdict asks for the read. No start, commit or finish is waited for.
    life.Load(kPage + "#part");
    life.Requested(kPage + "#part");
    EXPECT_EQ(life.CurrentStage(), Stage::MovingInPage);
    EXPECT_EQ(life.OnNavigation(kPage + "#part", false), NavigationVerdict::AllowAndReadInPage);
    // Taken while the move is under way. The start that follows makes it stale, so a read already
    // on its way cannot be taken for the page now loading.
    const auto ticket = life.Ticket();
    life.OnLoadStarted();  // the engine loads the page after all
    EXPECT_FALSE(life.TakeRead(ticket)) << "the read made for the move is not this page's";
    EXPECT_EQ(life.CurrentStage(), Stage::Started);
}

TEST(PageLife, TheEndOfAWebProcessCompletesEveryLoadOfOursAsAFailedFetch) {
    struct Case {
        const char* name;
        // A function and not a value, because the events change the life: the 8 stages and 6
        // causes make 48 runs, each from a fresh one.
        std::function<PageLife()> at;
        // The answer for causes other than unresponsiveness, which turns CompleteEmpty into
        // another try.
        Do expected;
    };
    const Case stages[] = {
        {"requested: asked again in a fresh process", [] { return At(Stage::Requested); },
         Do::LoadUri},
        {"started", [] { return At(Stage::Started); }, Do::CompleteEmpty},
        {"committed", [] { return At(Stage::Committed); }, Do::CompleteEmpty},
        {"failed", [] { return At(Stage::Failed); }, Do::CompleteEmpty},
        {"settling", [] { return At(Stage::Settling); }, Do::CompleteEmpty},
        {"reading", [] { return At(Stage::Reading); }, Do::CompleteEmpty},
        {"read and held", ReadAndHeld, Do::Nothing},
        {"never loaded", [] { return PageLife(); }, Do::Nothing},
    };
    // What the user reads beside the site's rows (no memory limit given: "its bound").
    const std::pair<ProcessEnd, const char*> causes[] = {
        {ProcessEnd::Crashed, "The page's web process ended"},
        {ProcessEnd::ExceededMemoryLimit, "Used too much memory and was stopped"},
        {ProcessEnd::EndedForMemory, "Used too much memory and was stopped"},
        {ProcessEnd::EndedForEngineBound, "Ended to keep the engine within its bound of memory"},
        {ProcessEnd::EndedUnresponsive, "Stopped responding and was stopped"},
        {ProcessEnd::EndedByApi, "The page's web process ended"},
    };
    for (const Case& c : stages) {
        for (const auto& [cause, reason] : causes) {
            SCOPED_TRACE(std::string(c.name) + ", " + reason);
            PageLife life = c.at();
            // Taken before the end, to show afterwards that an answer still under way from the old
            // process is dropped.
            const auto before = life.Ticket();
            const Step step = life.OnProcessEnded(cause);
            // Ended for not answering while it loads: one more try, as a new visitor.
            const bool triedAgain =
                cause == ProcessEnd::EndedUnresponsive && c.expected == Do::CompleteEmpty;
            // A load merely requested gives LoadUri even for an unresponsive process: our page had
            // not begun, so the old process says nothing about it and the plain request is
            // repeated.
            EXPECT_EQ(step.what, triedAgain ? Do::LoadAgainFresh : c.expected);
            EXPECT_FALSE(life.TakeRead(before)) << "no answer owed by the old process counts";
            EXPECT_EQ(life.OnQuietFor(before, 1000, 1000 * kMs), Step{});
            // The step brings a new ticket, since the old one has just been refused. Taking the
            // empty document with it closes the load.
            if (step.what == Do::CompleteEmpty) {
                EXPECT_EQ(step.reason, reason);
                EXPECT_TRUE(life.TakeRead(step.ticket));
                EXPECT_EQ(life.CurrentStage(), Stage::Idle);
            }
            if (step.what == Do::LoadUri || step.what == Do::LoadAgainFresh) {
                EXPECT_EQ(step.uri, kPage);
                // The retry stands at Requested, the stage that gave LoadUri the first time, yet
                // now it completes empty. The try is remembered across the reload, so a process
                // that keeps ending cannot keep the load going round for ever.
                life.Requested(kPage);
                EXPECT_EQ(life.OnProcessEnded(cause).what, Do::CompleteEmpty)
                    << "asked again once only";
            }
        }
    }
}

TEST(PageLife, AnEndForMemorySaysTheLimit) {
    // The limit is in MiB: 2048 is written as 2 GiB, while 512 stays in MiB. Without a limit the
    // reasons name no number, as in the causes of the test above.
    PageLife life(2048);
    life.Load(kPage);
    life.OnLoadStarted();
    EXPECT_EQ(life.OnProcessEnded(ProcessEnd::EndedForMemory).reason,
              "Used more than 2 GiB of memory and was stopped");
    EXPECT_EQ(ProcessEndReason(ProcessEnd::ExceededMemoryLimit, 512),
              "Used more than 512 MiB of memory and was stopped");
    EXPECT_EQ(ProcessEndReason(ProcessEnd::EndedForEngineBound, 2048),
              "Ended to keep the engine within 2 GiB of memory")
        << "not the page's own size";
}

TEST(PageLife, AWebProcessThatStopsAnsweringIsEndedAfterThePatienceOfItsStage) {
    struct Case {
        const char* name;
        std::function<PageLife()> at;
        // Counted from the ping that was not answered, not from the start of the load.
        Micros patience;
        Do afterEnd;
    };
    const Case cases[] = {
        {"a process slow to start, before our load", [] { return At(Stage::Requested); },
         kPatienceBeforeOurLoad, Do::LoadUri},
        {"our page loops while it loads", [] { return At(Stage::Committed); },
         kPatienceWhileOurPageLoads, Do::LoadAgainFresh},
        {"our page loops while it settles", [] { return At(Stage::Settling); }, kPatienceOnceLoaded,
         Do::LoadAgainFresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLife life = c.at();
        // The first tick sends the ping. A tick exactly one patience later still waits, and one a
        // millisecond past it ends the process: the patience has to be exceeded, not just reached.
        EXPECT_EQ(life.OnWatchdogTick(1000 * kMs).what, Do::Ping);
        EXPECT_EQ(life.OnWatchdogTick(1000 * kMs + c.patience), Step{});
        EXPECT_EQ(life.OnWatchdogTick(1001 * kMs + c.patience).what, Do::EndWebProcess);
        // However the engine reports the end, it is the end we asked for: tried once more in a
        // fresh process, and a second time that does not answer is the page's doing.
        const Step step = life.OnProcessEnded(ProcessEnd::EndedByApi);
        EXPECT_EQ(step.what, c.afterEnd);
        // Well after the first round, so the clock does not run backwards between the two.
        const Micros again = 2000 * kMs + c.patience;
        life.Requested(kPage);
        // The start puts all three cases at the same stage, so the second round uses the patience
        // of a loading page whatever the first one used.
        life.OnLoadStarted(again);
        EXPECT_EQ(life.OnWatchdogTick(again).what, Do::Ping);
        EXPECT_EQ(life.OnWatchdogTick(again + kPatienceWhileOurPageLoads + kMs).what,
                  Do::EndWebProcess);
        const Step last = life.OnProcessEnded(ProcessEnd::EndedByApi);
        EXPECT_EQ(last.what, Do::CompleteEmpty);
        // An end reported as EndedByApi would otherwise read "The page's web process ended".
        // Because the life asked for this end, the reason is the unresponsiveness behind it.
        EXPECT_EQ(last.reason, "Stopped responding and was stopped");
    }

    PageLife answering = At(Stage::Settling);
    // The ping goes out at 1 ms and the sign of life answers it, so the tick one patience later
    // sends a new ping. Had the first still been open, that tick would have reached the patience
    // exactly and returned an empty step.
    answering.OnWatchdogTick(kMs);
    answering.OnSignOfLife();
    EXPECT_EQ(answering.OnWatchdogTick(kPatienceOnceLoaded + kMs).what, Do::Ping);

    PageLife held = ReadAndHeld();
    EXPECT_FALSE(held.Awaiting()) << "nothing is watched while nothing of ours waits";
    EXPECT_EQ(held.OnWatchdogTick(0), Step{});
    // Held pages get no pings, so the engine's report is acted on at once. While a load is awaited
    // the same report is left to the watchdog, which has its own clock.
    EXPECT_EQ(held.OnReportedUnresponsive(0).what, Do::EndWebProcess)
        << "a held page that loops is ended once the engine finds it stuck";
    EXPECT_EQ(At(Stage::Settling).OnReportedUnresponsive(0), Step{})
        << "our own page gets the watchdog's patience";
    EXPECT_EQ(At(Stage::Requested).OnReportedUnresponsive(0), Step{})
        << "and so does a process that has yet to start it";
}

TEST(PageLife, AnEndTheEngineNeverReportsIsTakenAsDone) {
    PageLife life = At(Stage::Started);
    life.OnWatchdogTick(kMs);
    // The ping goes out at 1 ms, so its patience is reached at kPatienceWhileOurPageLoads + 1 ms,
    // and one more millisecond is the first moment past it.
    const Micros endAskedAt = kPatienceWhileOurPageLoads + 2 * kMs;
    ASSERT_EQ(life.OnWatchdogTick(endAskedAt).what, Do::EndWebProcess);
    // A second wait starts when the end is asked for, and it too has to be exceeded: exactly
    // kEndReportPatience later nothing happens yet. Without this wait, an end that is not reported
    // would leave the load open for good.
    EXPECT_EQ(life.OnWatchdogTick(endAskedAt + kEndReportPatience), Step{});
    const Step step = life.OnWatchdogTick(endAskedAt + kEndReportPatience + kMs);
    EXPECT_EQ(step.what, Do::LoadAgainFresh) << "as if reported: tried once more";
}

TEST(PageLife, APageThatIsNotAnsweredOrNotLoadedInTimeIsGivenUpAsAFailedFetch) {
    // First the time a page has to arrive, 30 s, then the time it has to finish loading, 120 s.
    const Deadlines deadlines{30'000 * kMs, 120'000 * kMs};
    struct Case {
        const char* name;
        std::function<void(PageLife&)> events;  // after the load was asked for at 0
        // One microsecond short of the deadline, which strikes when it is reached and not only
        // when it is passed: 29'999'999 is quiet, 30'000'000 gives up.
        Micros quietUntil;                      // the last tick that gives up nothing
        const char* reason;
    };
    const Case cases[] = {
        {"a server that never answers", [](PageLife& life) { life.OnLoadStarted(); },
         30'000 * kMs - 1, "The page did not arrive in 30 s"},
        {"a redirect to a server that never answers",
         [](PageLife& life) {
             life.OnLoadStarted();
             // A redirect brings no answer yet, so the page is still held to the 30 s for
             // arriving.
             life.OnNavigation("http://elsewhere.test/", true);
         },
         30'000 * kMs - 1, "The page did not arrive in 30 s"},
        {"a server that trickles its page",
         [](PageLife& life) {
             life.OnLoadStarted();
             // The answer is in, so the 30 s no longer apply and the 120 s for finishing do.
             life.OnMainResponse(true);
         },
         120'000 * kMs - 1, "The page did not finish loading in 2 min"},
        {"a page whose part never comes",
         [](PageLife& life) {
             life.OnLoadStarted();
             life.OnMainResponse(true);
             life.OnCommitted(kPage);
         },
         120'000 * kMs - 1, "The page did not finish loading in 2 min"},
        {"a page that sends itself to a server that never answers",
         [](PageLife& life) {
             life.OnLoadStarted();
             life.OnMainResponse(true);
             life.OnCommitted(kPage);
             life.OnNavigation("http://elsewhere.test/", false);
             // The new start waits for an answer again, so the 30 s are back in force although an
             // earlier page has already arrived and committed.
             life.OnLoadStarted();
         },
         30'000 * kMs - 1, "The page did not arrive in 30 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLife life(0, deadlines);
        life.Load(kPage);
        life.Requested(kPage);
        c.events(life);
        // One tick a second: with a deadline of 30 s the loop ends after 29 s, and the tick below
        // it lands on the deadline itself.
        for (Micros now = 1000 * kMs; now <= c.quietUntil; now += 1000 * kMs) {
            ASSERT_NE(life.OnWatchdogTick(now).what, Do::GiveUp) << now;
            // Without an answer to the ping, the watchdog could end the process first and the
            // deadline would not be what is tested.
            life.OnSignOfLife();  // the web process itself answers all along
        }
        const Step step = life.OnWatchdogTick(c.quietUntil + 1);
        ASSERT_EQ(step.what, Do::GiveUp);
        EXPECT_EQ(step.reason, c.reason);
        // The stopped load's own events change nothing; the empty answer is the load's end.
        life.OnFailed(true, "Load request cancelled");
        EXPECT_EQ(life.OnFinished(false, c.quietUntil + 2), Step{});
        // The step's ticket outlives the cancelled load's late failure and finish, and taking the
        // empty document with it is what brings the stage to Idle.
        EXPECT_TRUE(life.TakeRead(step.ticket));
        EXPECT_EQ(life.CurrentStage(), Stage::Idle);
    }

    PageLife settling = At(Stage::Settling);
    // The tick may still send a ping; only giving up is ruled out.
    EXPECT_NE(settling.OnWatchdogTick(1000'000 * kMs).what, Do::GiveUp)
        << "a loaded page is the settle rule's, never too late";
}

TEST(PageLife, AnAddressTheEngineRefusesOrAnAnswerWithNothingToShowIsAFailedFetch) {
    struct Case {
        const char* name;
        std::string address;
        std::function<void(PageLife&)> events;  // from the load's start
        std::string reason;                     // empty: a page that loaded
    };
    // A blank page committed in place of the address asked for is the mark of a refusal, and the
    // port for the reason is read from that address. It is no refusal when the blank page was
    // itself asked for, or when the page had already answered.
    const Case cases[] = {
        {"a port browsers never use: an empty page in its place", "http://site.test:6000/",
         [](PageLife& life) { life.OnCommitted("about:blank"); },
         "Port 6000 is one that browsers never use"},
        {"another address refused so", "http://site.test/",
         [](PageLife& life) { life.OnCommitted("about:blank"); },
         "The engine refused to load this address"},
        {"a 304 to a first visit, shown empty anyway", "http://site.test/",
         [](PageLife& life) {
             // The reason from the response has to survive the commit of the very address asked
             // for, which by itself looks like a normal load.
             life.OnMainResponse(false, "Answered 304 Not Modified to a first visit");
             life.OnCommitted("http://site.test/");
         },
         "Answered 304 Not Modified to a first visit"},
        {"the blank page itself", "about:blank",
         [](PageLife& life) { life.OnCommitted("about:blank"); }, ""},
        {"a page that answered and then went blank by itself", "http://site.test/",
         [](PageLife& life) {
             life.OnMainResponse(true);
             life.OnCommitted("http://site.test/");
             life.OnNavigation("about:blank", false);
             life.OnLoadStarted();
             life.OnCommitted("about:blank");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageLife life;
        life.Load(c.address);
        life.Requested(c.address);
        life.OnLoadStarted();
        c.events(life);
        const Step step = life.OnFinished(false, 0);
        // A page that loaded goes on to settle, so its finish asks how quiet it is. A refused one
        // skips settling and is completed at once.
        if (c.reason.empty()) {
            EXPECT_EQ(step.what, Do::AskHowQuiet);
        } else {
            EXPECT_EQ(step.what, Do::CompleteEmpty);
            EXPECT_EQ(step.reason, c.reason);
        }
    }
}

TEST(PageLife, StopReadsALoadedPageAsItStandsAndAbandonsOneStillLoading) {
    // The wait for quiet is cut short, and what the page holds by now is still read. From
    // Committed the result is nothing at all: no step, the later finish ignored and the old ticket
    // refused.
    EXPECT_EQ(At(Stage::Settling).Stop().what, Do::ReadBody);
    PageLife loading = At(Stage::Committed);
    const auto ticket = loading.Ticket();
    EXPECT_EQ(loading.Stop(), Step{});
    EXPECT_EQ(loading.CurrentStage(), Stage::Idle);
    EXPECT_EQ(loading.OnFinished(false, 0), Step{});
    EXPECT_FALSE(loading.TakeRead(ticket));
}

TEST(PageLife, ARetiredViewReportsNothingOfTheBlankPageItLoads) {
    PageLife life = ReadAndHeld();
    EXPECT_TRUE(life.Retire()) << "its web process holds a page to let go of";
    EXPECT_FALSE(life.EmptyPageIn());
    EXPECT_EQ(life.OnNavigation("about:blank", false), NavigationVerdict::Allow);
    // The empty page counts as in only after both its commit and its finish. The finish returns an
    // empty step, where that of a wanted page would ask how quiet it is and start a read.
    life.OnLoadStarted();
    life.OnCommitted("about:blank");
    EXPECT_FALSE(life.EmptyPageIn()) << "committed, not yet finished";
    EXPECT_EQ(life.OnFinished(false, 0), Step{});
    EXPECT_TRUE(life.EmptyPageIn());
    EXPECT_FALSE(PageLife().Retire()) << "a view that never loaded has nothing to let go of";

    // A page given up before it showed a document, in a view whose last document is a new tab's
    // empty page: the end of its stopped load comes once it is retired, and is not the empty
    // page that replaces it.
    PageLife givenUp;
    givenUp.Load(kPage);
    givenUp.Requested(kPage);
    // Committed before any start, so it belongs to the earlier document. It leaves the blank
    // address as the last one committed, and a check of the address alone would take the empty
    // page for already in.
    givenUp.OnCommitted("about:blank");  // the new tab's, before the page was asked for
    givenUp.OnLoadStarted(0);
    // 31 s after the start at 0, past the time a life made without deadlines of its own allows for
    // a page to arrive.
    EXPECT_EQ(givenUp.OnWatchdogTick(31'000'000).what, Step::Do::GiveUp);
    ASSERT_TRUE(givenUp.TakeRead(givenUp.Ticket()));
    givenUp.Retire();
    EXPECT_EQ(givenUp.OnFinished(false, 0), Step{});
    EXPECT_FALSE(givenUp.EmptyPageIn()) << "the stopped load's end";
    // After Retire the empty page needs a start of its own. Only then do a commit and a finish
    // count for it, which tells them from the stopped load's.
    givenUp.OnLoadStarted(0);
    givenUp.OnCommitted("about:blank");
    givenUp.OnFinished(false, 0);
    EXPECT_TRUE(givenUp.EmptyPageIn());
    EXPECT_FALSE(PageLife().EmptyPageIn());

    // Asked for a page before the empty one has replaced the last: the engine moves within the
    // page still held when only the fragment differs, and raises no load.
    PageLife reused = ReadAndHeld();
    // Retiring does not forget the held address: it is still compared with the next one asked for.
    // Waiting at Requested instead would be waiting for a start that does not come.
    reused.Retire();
    reused.Load(kPage + "#b");
    reused.Requested(kPage + "#b");
    EXPECT_EQ(reused.CurrentStage(), Stage::MovingInPage);
}

TEST(PreloadPlan, KeepsWhatStillFollowsOncePerOccurrenceAndStartsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> loading;
        std::vector<std::string> following;
        // The first list has a slot for each entry that follows, up to the look-ahead, holding the
        // index of the preload to use or nothing where one must be started. The second lists the
        // preloads no slot uses. With b, c, d loading and c, d, e following, c is at 1, d at 2, e
        // has to be started and b, at 0, is left over.
        PreloadPlan expected;
    };
    const Case cases[] = {
        {"the run moves on by one", {"b", "c", "d"}, {"c", "d", "e"}, {{1, 2, std::nullopt}, {0}}},
        {"an entry changed after its preload started",
         {"b", "c", "d"},
         {"b", "x", "d"},
         {{0, std::nullopt, 2}, {1}}},
        {"repeated entries", {"a", "b", "a"}, {"a", "a", "b"}, {{0, 2, 1}, {}}},
        {"an entry repeated more often than it loads",
         {"a", "b"},
         {"a", "a", "a"},
         {{0, std::nullopt, std::nullopt}, {1}}},
        {"fewer entries follow than load", {"a", "b", "c"}, {"c"}, {{2}, {0, 1}}},
        {"only as many as the look-ahead",
         {},
         {"a", "b", "c", "d"},
         {{std::nullopt, std::nullopt, std::nullopt}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The look-ahead is 3, so of the four entries in the last case "d" gets no slot. A preload
        // serves one slot only: a, b, a against a, a, b gives 0, 2, 1.
        EXPECT_EQ(PlanPreloads(c.loading, c.following, 3), c.expected);
    }
    EXPECT_EQ(PreloadFor({"a", "b", "a"}, "a"), 0u) << "the first, in the run's order";
    // No match gives nullopt and not 0, which is a valid index.
    EXPECT_EQ(PreloadFor({"a"}, "c"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
