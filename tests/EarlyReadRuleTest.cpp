// A loaded page is read early only when its source, or its web process, tells that nothing can
// change it before the settle rule would read it; what only runs out is asked about again, and
// anything else is left to the settle rule.

#include <gtest/gtest.h>

#include "engine/core/EarlyReadRule.h"

namespace kestrova {
namespace {

using Next = EarlyReadRule::Next;
using Do = EarlyReadRule::Next::Do;

// An empty reason means the scripts left nothing pending, so the body sent along may be taken. The
// last flag tells whether the network moved meanwhile.
ScriptsAnswer Nothing() { return {"", "<p>body</p>", false}; }
// A reason comes without a body: there is nothing to take until a later answer has an empty
// reason.
ScriptsAnswer Left(const char* why) { return {why, std::nullopt, false}; }

TEST(EarlyReadRuleTest, TheSourceAloneDecidesUnlessOnlyScriptsCouldChangeThePage) {
    struct Case {
        const char* why;
        // The flag after `what` is true on the step that first counts a reason for the load, and
        // false on steps that count none. The number is the delay in ms before asking again.
        Next next;
        int readAtLoad;
        int waited;  // counted as waited for `why`
    };
    const Case cases[] = {
        {"", {Do::ReadNow}, 1, 0},
        {"a refresh", {Do::Wait, true}, 0, 1},
        {"not an HTML document", {Do::Wait, true}, 0, 1},
        {"an embedded object", {Do::Wait, true}, 0, 1},
        {"a Refresh header", {Do::Wait, true}, 0, 1},
        {"not scanned (too large)", {Do::Wait, true}, 0, 1},
        // Left to what its web process answers.
        {"a script", {Do::Wait}, 0, 0},
        {"a frame", {Do::Wait}, 0, 0},
        {"an event handler attribute", {Do::Wait}, 0, 0},
    };
    for (const Case& c : cases) {
        ReadTally tally;
        EarlyReadRule rule(&tally);
        rule.OnLoaded();
        EXPECT_EQ(rule.OnSourceVerdict(c.why, false), c.next) << c.why;
        EXPECT_EQ(tally.readAtLoad, c.readAtLoad) << c.why;
        // Looking up a missing reason inserts 0, so the script, frame and handler rows also show
        // that nothing was counted yet.
        EXPECT_EQ(tally.waitedBecause[c.why], c.waited) << c.why;
    }
}

// What a scripted page's web process answers, one answer after another, and what each leads to.
struct Exchange {
    ScriptsAnswer answer;
    // When true, it outweighs an answer that says nothing is left: the page waits, counted as "a
    // Refresh header".
    bool refreshHeader = false;
    Next next;
};

TEST(EarlyReadRuleTest, AScriptedPageIsReadWhenItsScriptsLeftNothingOrOnceWhatTheyLeftRanOut) {
    struct Case {
        const char* name;
        std::vector<Exchange> exchanges;
        ReadTally counted;  // of its fields, those the case sets
    };
    ReadTally readAtOnce;
    readAtOnce.readWhenScriptsDone = 1;
    ReadTally ranOut;
    ranOut.readOnceScriptsWorkRanOut = 1;
    ranOut.scriptsLeft = {{"a timer", 1}};
    // A wait is counted twice over: `scriptsLeft` names what the scripts left, `waitedBecause`
    // keeps the reason the source gave.
    ReadTally worker;
    worker.scriptsLeft = {{"a worker", 1}};
    worker.waitedBecause = {{"a script", 1}};
    // Just the first thing left is counted; the posted message that ends the asking adds no entry
    // of its own.
    ReadTally workerLater;
    workerLater.scriptsLeft = {{"an animation frame", 1}};
    workerLater.waitedBecause = {{"a script", 1}};
    ReadTally refresh;
    refresh.scriptsLeft = {{"a Refresh header", 1}};
    refresh.waitedBecause = {{"a script", 1}};
    // The three answers that ask for a still network count nothing. The fourth is counted as a
    // request in flight and starts the timed asking at 40 ms.
    ReadTally moved;
    moved.scriptsLeft = {{"a request in flight", 1}};
    moved.readOnceScriptsWorkRanOut = 1;
    // The reason is empty and a body is present, yet the moved network keeps that body from being
    // taken.
    const ScriptsAnswer movedAnswer{"", "<p>body</p>", true};
    const Case cases[] = {
        {"nothing left", {{Nothing(), false, {Do::TakeAnswersBody}}}, readAtOnce},
        {"a timer, then nothing",
         {{Left("a timer"), false, {Do::AskAgainLater, true, 40}},
          {Left("a timer"), false, {Do::AskAgainLater, false, 50}},
          {Left("a timer"), false, {Do::AskAgainLater, false, 62}},
          {Nothing(), false, {Do::TakeAnswersBody}}},
         ranOut},
        {"a worker", {{Left("a worker"), false, {Do::Wait, true}}}, worker},
        {"frames, then what is not followed",
         {{Left("an animation frame"), false, {Do::AskAgainLater, true, 40}},
          {Left("a message posted"), false, {Do::Wait}}},
         workerLater},
        {"a frame's Refresh header", {{Nothing(), true, {Do::Wait, true}}}, refresh},
        {"the network moved: asked again once still, three times, then as a request in flight",
         {{movedAnswer, false, {Do::AskOnceNetworkStill}},
          {movedAnswer, false, {Do::AskOnceNetworkStill}},
          {movedAnswer, false, {Do::AskOnceNetworkStill}},
          {movedAnswer, false, {Do::AskAgainLater, true, 40}},
          {Nothing(), false, {Do::TakeAnswersBody}}},
         moved},
    };
    for (const Case& c : cases) {
        ReadTally tally;
        EarlyReadRule rule(&tally);
        rule.OnLoaded();
        // The verdict has to come first, or the answers below would merely be held. "a script"
        // gives the default step: wait, with nothing counted.
        ASSERT_EQ(rule.OnSourceVerdict("a script", false), Next{}) << c.name;
        for (const Exchange& exchange : c.exchanges) {
            EXPECT_EQ(rule.OnAnswer(exchange.answer, exchange.refreshHeader), exchange.next)
                << c.name << ": " << exchange.answer.why;
            // Plays the timer running out; true means the page is still to be asked, and the next
            // exchange is that answer.
            if (exchange.next.what == Do::AskAgainLater) {
                EXPECT_TRUE(rule.OnAskAgainDue());
            }
        }
        EXPECT_EQ(tally.readAtLoad, 0) << c.name;
        EXPECT_EQ(tally.readWhenScriptsDone, c.counted.readWhenScriptsDone) << c.name;
        EXPECT_EQ(tally.readOnceScriptsWorkRanOut, c.counted.readOnceScriptsWorkRanOut) << c.name;
        // Whole maps are compared, so a reason counted in excess fails too.
        EXPECT_EQ(tally.scriptsLeft, c.counted.scriptsLeft) << c.name;
        EXPECT_EQ(tally.waitedBecause, c.counted.waitedBecause) << c.name;
    }
}

TEST(EarlyReadRuleTest, AnAnswerBeforeTheSourcesVerdictWaitsForIt) {
    ReadTally tally;
    EarlyReadRule rule(&tally);
    rule.OnLoaded();
    EXPECT_EQ(rule.OnAnswer(Nothing(), false), Next{});
    // The verdict releases the answer held since before it, without a second one being asked for.
    EXPECT_EQ(rule.OnSourceVerdict("a script", false), Next{Do::TakeAnswersBody});
    EXPECT_EQ(tally.readWhenScriptsDone, 1);

    // A page whose source says more than its scripts act: the answer counts for nothing.
    EarlyReadRule object(&tally);
    // This rule shares the tally with the first, so the count staying at 1 below shows that it
    // added no read.
    object.OnLoaded();
    object.OnAnswer(Nothing(), false);
    // The inner parentheses keep the macro from splitting its argument at the comma between the
    // braces.
    EXPECT_EQ(object.OnSourceVerdict("an embedded object", false), (Next{Do::Wait, true}));
    EXPECT_EQ(object.OnAnswer(Nothing(), false), Next{});
    EXPECT_EQ(tally.readWhenScriptsDone, 1);
}

TEST(EarlyReadRuleTest, APageReadByTheSettleRuleWhileItsWorkRanOutCountsAsWaitedFor) {
    ReadTally tally;
    EarlyReadRule rule(&tally);
    rule.OnLoaded();
    rule.OnSourceVerdict("a frame", false);
    rule.OnAnswer(Left("a timer"), false);
    EXPECT_TRUE(rule.AskingAgain());
    // The read by the settle rule ends the asking and counts the wait under the source's "a
    // frame", not under "a timer".
    rule.OnRead();
    EXPECT_FALSE(rule.AskingAgain());
    EXPECT_FALSE(rule.OnAskAgainDue()) << "read: nothing is asked any more";
    EXPECT_EQ(tally.waitedBecause, (std::map<std::string, int>{{"a frame", 1}}));
}

TEST(EarlyReadRuleTest, AnotherLoadIsJudgedAnew) {
    // Without a tally the rule still decides; it just has nowhere to count.
    EarlyReadRule rule;
    rule.OnLoaded();
    rule.OnSourceVerdict("a script", false);
    rule.OnAnswer({"", "<p>x</p>", true}, false);
    rule.OnAnswer(Left("a timer"), false);
    // Loading again while a timed question is pending drops that question, the earlier verdict and
    // the earlier answers.
    rule.OnLoaded();
    EXPECT_FALSE(rule.AskingAgain());
    // Had the old "a script" verdict survived, this answer would be taken at once.
    EXPECT_EQ(rule.OnAnswer(Nothing(), false), Next{}) << "no verdict yet for this load";
    EXPECT_EQ(rule.OnSourceVerdict("a script", false), Next{Do::TakeAnswersBody});
}

TEST(EarlyReadRuleTest, APageIsAskedAgainSoonAtFirstThenLessOften) {
    // Each delay is the one before times 5/4, rounded down at every step, up to 250: 50 gives 62,
    // 62 gives 77 (rounding only at the end would give 78), and 233 would give 291, so it stays at
    // 250.
    const unsigned expected[] = {40, 50, 62, 77, 96, 120, 150, 187, 233, 250, 250};
    for (int asked = 0; asked < 11; ++asked) EXPECT_EQ(AskAgainAfterMs(asked), expected[asked]);
}

}  // namespace
}  // namespace kestrova
