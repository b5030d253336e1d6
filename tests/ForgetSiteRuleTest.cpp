// A view done with its page is fresh again only once nothing its site left can reach the next
// page: the empty page in, no service worker, both steps of the clear done, and what its web
// process holds known.

#include <gtest/gtest.h>

#include "engine/core/ForgetSiteRule.h"

namespace kestrova {
namespace {

using Next = ForgetSiteRule::Next;

constexpr Micros kSecond = 1'000'000;

// A view that served one page, read, and was retired at 10 s.
ForgetSiteRule ReadAndRetired() {
    ForgetSiteRule rule;
    rule.OnLoad();
    rule.OnCommitted();
    EXPECT_EQ(rule.OnRead(), Next{.countWorkers = true});
    rule.OnRetire(true, 10 * kSecond);
    return rule;
}

TEST(ForgetSiteRuleTest, AViewNeverUsedIsFreshAndOneThatLoadedIsNot) {
    ForgetSiteRule rule;
    EXPECT_TRUE(rule.Fresh());
    rule.OnLoad();
    EXPECT_FALSE(rule.Fresh());
}

TEST(ForgetSiteRuleTest, ARetiredViewIsFreshOnceTheEmptyPageTheWorkersTheClearAndItsMemoryAre) {
    // The answers in each order they can come in; fresh exactly with the last one.
    enum class Answer { Workers, EmptyPage, Memory };
    const std::vector<std::vector<Answer>> orders = {
        {Answer::Workers, Answer::EmptyPage, Answer::Memory},
        {Answer::EmptyPage, Answer::Workers, Answer::Memory},
        {Answer::EmptyPage, Answer::Memory, Answer::Workers},
    };
    for (const auto& order : orders) {
        ForgetSiteRule rule = ReadAndRetired();
        const Tickets::Ticket visit = rule.Visit();
        bool cleared = false;
        const auto clearIfAsked = [&](const Next& next) {
            if (!next.clear) return;
            cleared = true;
            EXPECT_FALSE(rule.OnForgotten(visit, true).fresh);
        };
        for (const Answer answer : order) {
            EXPECT_FALSE(rule.Fresh());
            switch (answer) {
                case Answer::Workers:
                    clearIfAsked(rule.OnWorkersCounted(visit, 0));
                    break;
                case Answer::EmptyPage: {
                    const Next next = rule.OnEmptyPageShown();
                    EXPECT_TRUE(next.askOwnMemory);
                    clearIfAsked(next);
                    break;
                }
                case Answer::Memory:
                    EXPECT_TRUE(rule.OnOwnMemory(visit, 50 << 20).ownMemoryKnown);
                    break;
            }
        }
        ASSERT_TRUE(cleared);
        EXPECT_FALSE(rule.Fresh()) << "one step of the clear is still to answer";
        EXPECT_TRUE(rule.OnForgotten(visit, true).fresh);
        EXPECT_TRUE(rule.Fresh());
        EXPECT_EQ(rule.OwnMemoryAtRetire(), 50u << 20);
    }
}

TEST(ForgetSiteRuleTest, AServiceWorkerAFailedClearOrAnUnansweredCountKeepTheSiteForGood) {
    struct Case {
        const char* name;
        std::optional<int> workers;
        bool clearDone;
    };
    const Case cases[] = {
        {"a service worker", 1, true},
        {"the count could not be asked", std::nullopt, true},
        {"a step of the clear failed", 0, false},
    };
    for (const Case& c : cases) {
        ForgetSiteRule rule = ReadAndRetired();
        const Tickets::Ticket visit = rule.Visit();
        Next next = rule.OnEmptyPageShown();
        rule.OnOwnMemory(visit, std::nullopt);
        next = rule.OnWorkersCounted(visit, c.workers);
        if (next.clear) {
            next = rule.OnForgotten(visit, c.clearDone);
            next.fresh = rule.OnForgotten(visit, true).fresh;
        }
        EXPECT_TRUE(next.keepsSiteData) << c.name;
        EXPECT_FALSE(next.fresh) << c.name;
        EXPECT_TRUE(rule.KeepsSiteData()) << c.name;
        EXPECT_FALSE(rule.Fresh()) << c.name;
        EXPECT_FALSE(rule.Forgetting(true, 10 * kSecond)) << c.name;
        // Said once.
        EXPECT_FALSE(rule.OnWorkersCounted(visit, 1).keepsSiteData) << c.name;
    }
}

TEST(ForgetSiteRuleTest, AnswersOfAnEarlierVisitCountForNothingButAClearTheyCut) {
    ForgetSiteRule rule = ReadAndRetired();
    const Tickets::Ticket first = rule.Visit();
    EXPECT_TRUE(rule.OnEmptyPageShown().askOwnMemory);
    EXPECT_TRUE(rule.OnWorkersCounted(first, 0).clear);
    rule.OnLoad();  // the view serves the next page before its clear answered
    EXPECT_EQ(rule.OnWorkersCounted(first, 1), Next{});
    EXPECT_EQ(rule.OnOwnMemory(first, 1), Next{});
    // The clear began for the first visit: its answers leave the view holding a site's data,
    // without calling it one that keeps it.
    EXPECT_EQ(rule.OnForgotten(first, true), Next{});
    EXPECT_EQ(rule.OnForgotten(first, true), Next{});
    EXPECT_FALSE(rule.Fresh());
    EXPECT_FALSE(rule.KeepsSiteData());
}

TEST(ForgetSiteRuleTest, APageNotLoadedIsAskedAboutWorkersOnlyIfADocumentWasShown) {
    ForgetSiteRule refused;
    refused.OnLoad();
    EXPECT_EQ(refused.OnCompletedEmpty(), Next{});
    refused.OnRetire(true, 0);
    const Next next = refused.OnEmptyPageShown();
    EXPECT_TRUE(next.clear) << "known to have no service worker";
    EXPECT_FALSE(next.askOwnMemory) << "no document of its was shown since it was last asked";

    ForgetSiteRule shown;
    shown.OnLoad();
    shown.OnCommitted();
    EXPECT_EQ(shown.OnCompletedEmpty(), Next{.countWorkers = true});
}

TEST(ForgetSiteRuleTest, AProcessThatEndsBeforeItsEmptyPageLeavesItsMemoryUnknown) {
    ForgetSiteRule rule = ReadAndRetired();
    EXPECT_EQ(rule.OnProcessEnded(), Next{.ownMemoryKnown = true});
    EXPECT_EQ(rule.OwnMemoryAtRetire(), std::nullopt);
    EXPECT_EQ(rule.OnProcessEnded(), Next{});
    // Asked already: its answer (or its failure) tells.
    ForgetSiteRule asked = ReadAndRetired();
    asked.OnEmptyPageShown();
    EXPECT_EQ(asked.OnProcessEnded(), Next{});
}

TEST(ForgetSiteRuleTest, ARetiredViewIsForgettingForASecondAtMost) {
    const ForgetSiteRule rule = ReadAndRetired();
    EXPECT_TRUE(rule.Forgetting(true, 10 * kSecond));
    EXPECT_TRUE(rule.Forgetting(true, 11 * kSecond - 1));
    EXPECT_FALSE(rule.Forgetting(true, 11 * kSecond));
    EXPECT_FALSE(rule.Forgetting(false, 10 * kSecond)) << "not retired";
}

}  // namespace
}  // namespace kestrova
