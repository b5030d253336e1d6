#include "engine/core/EarlyReadRule.h"

#include <utility>

#include "engine/core/StaticSource.h"
#include "engine/core/WaitReasons.h"

namespace kestrova {

void EarlyReadRule::OnLoaded() {
    judged_ = false;
    scriptsDecide_ = false;
    whyItMayChange_.clear();
    answerBeforeVerdict_.reset();
    questionsLeft_ = kQuestionsWhileNetworkMoves;
    StopAskingAgain();
}

EarlyReadRule::Next EarlyReadRule::OnSourceVerdict(std::string_view whyItMayChange,
                                                   bool refreshHeader) {
    judged_ = true;
    scriptsDecide_ = !whyItMayChange.empty() && OnlyScriptsAct(whyItMayChange);
    if (scriptsDecide_) {
        // Its scripts may have left nothing to run: its web process, asked at the load, knows.
        whyItMayChange_ = whyItMayChange;
        if (answerBeforeVerdict_)
            return Consider(*std::exchange(answerBeforeVerdict_, std::nullopt), refreshHeader);
        return {};
    }
    answerBeforeVerdict_.reset();
    if (!whyItMayChange.empty()) return LeaveToSettleRule(std::string(whyItMayChange));
    if (tally_ != nullptr) ++tally_->readAtLoad;
    return {Next::Do::ReadNow};
}

EarlyReadRule::Next EarlyReadRule::OnAnswer(ScriptsAnswer answer, bool refreshHeader) {
    if (!judged_) {
        answerBeforeVerdict_ = std::move(answer);
        return {};
    }
    if (!scriptsDecide_) return {};
    return Consider(answer, refreshHeader);
}

EarlyReadRule::Next EarlyReadRule::Consider(const ScriptsAnswer& answer, bool refreshHeader) {
    std::string why = answer.why;
    if (why.empty() && refreshHeader) why = wait::kRefreshHeader;
    if (why.empty() && answer.networkMoved) {
        // Asked again once the network is still (a style's image, fetched as the page is laid
        // out, often comes after the load).
        if (questionsLeft_ > 0) {
            --questionsLeft_;
            return {Next::Do::AskOnceNetworkStill};
        }
        why = wait::kRequestInFlight;
    }
    const bool askedBefore = askingAgain_;
    if (!why.empty()) {
        if (!askedBefore && tally_ != nullptr) ++tally_->scriptsLeft[why];
        if (!PendingWorkEnds(why)) {
            StopAskingAgain();
            if (!askedBefore) return LeaveToSettleRule(whyItMayChange_);
            if (tally_ != nullptr) ++tally_->waitedBecause[whyItMayChange_];
            return {};
        }
        // It only waits meanwhile; the settle rule reads it unless its work runs out first.
        const Next next{Next::Do::AskAgainLater, !askedBefore, AskAgainAfterMs(askedAgain_)};
        askingAgain_ = true;
        return next;
    }
    StopAskingAgain();
    if (tally_ != nullptr)
        ++(askedBefore ? tally_->readOnceScriptsWorkRanOut : tally_->readWhenScriptsDone);
    return {Next::Do::TakeAnswersBody};
}

bool EarlyReadRule::OnAskAgainDue() {
    if (!askingAgain_) return false;
    ++askedAgain_;
    return true;
}

void EarlyReadRule::OnRead() {
    // Read by the settle rule while its work was still running out.
    if (askingAgain_ && tally_ != nullptr) ++tally_->waitedBecause[whyItMayChange_];
    StopAskingAgain();
}

void EarlyReadRule::Stop() { StopAskingAgain(); }

EarlyReadRule::Next EarlyReadRule::LeaveToSettleRule(const std::string& why) {
    if (tally_ != nullptr && !why.empty()) ++tally_->waitedBecause[why];
    return {Next::Do::Wait, true};
}

void EarlyReadRule::StopAskingAgain() {
    askingAgain_ = false;
    askedAgain_ = 0;
}

}  // namespace kestrova
