#pragma once
// Whether a loaded page is read before the settle rule would read it, and what to do until then:
// decided from what its source says (engine/core/StaticSource.h) and from what its web process
// answers of the work its scripts left (engine/PendingWorkMessage.h). A page whose source shows
// nothing that could change it is read at once; one that only its scripts could change is read
// when its web process tells that they left nothing that can run before the quiet rule's moment,
// asked again while what they left runs out by itself; any other waits for the settle rule.
// Plain decisions: the view asks, tells the answers here and carries out what it is told
// (engine/EarlyRead.h). Every decision is for the page loaded last; answers of earlier loads are
// dropped before they come here. How the pages came to be read is counted in the tally.

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ReadTally.h"

namespace kestrova {

// How long after an answer the page is asked again: soon at first (a frame or two, a short
// timer), less often while its work goes on (an animation that never ends).
inline constexpr unsigned AskAgainAfterMs(int askedAgain) {
    unsigned delay = 40;
    for (int i = 0; i < askedAgain && delay < 250; ++i) delay = delay * 5 / 4;
    return delay < 250 ? delay : 250;
}
// How often a page whose network moved while it was asked is asked again once it is still,
// before the move counts as a request in flight.
inline constexpr int kQuestionsWhileNetworkMoves = 3;

// What the page's web process answered.
struct ScriptsAnswer {
    std::string why;  // the first reason the document may still change; empty when none
    std::optional<std::string> body;  // when none: the body markup, read in that same moment
    // A request of the page was in flight, or one started or ended, between the question and
    // the answer: it may have a script or a handler to run after the answer.
    bool networkMoved = false;
};

class EarlyReadRule {
public:
    struct Next {
        enum class Do {
            Wait,                 // nothing until the next answer, or the settle rule
            ReadNow,              // nothing can change the document: read its body now
            TakeAnswersBody,      // the answer's body was read when nothing could change it
            AskAgainLater,        // ask the web process again after `delayMs`
            AskOnceNetworkStill,  // ask again once none of the page's requests is in flight
        };
        Do what = Do::Wait;
        // From now on the page only waits (it takes no core): the settle rule reads it, unless
        // what its scripts left runs out first.
        bool onlyWaits = false;
        unsigned delayMs = 0;

        bool operator==(const Next&) const = default;
    };

    explicit EarlyReadRule(ReadTally* tally = nullptr) : tally_(tally) {}

    // The page has loaded (or one it sent itself on to): judged anew.
    void OnLoaded();
    // Why its source says the document may change, or empty when nothing can. `refreshHeader`:
    // a resource of the page was answered with a Refresh header, which scripts do not show.
    Next OnSourceVerdict(std::string_view whyItMayChange, bool refreshHeader);
    // What its web process answered; one that comes before the source's verdict waits for it.
    Next OnAnswer(ScriptsAnswer answer, bool refreshHeader);
    // The time to ask again has come: whether to ask.
    bool OnAskAgainDue();
    // The page is read, whoever read it, or let go of: nothing more is asked for it.
    void OnRead();
    void Stop();

    bool AskingAgain() const { return askingAgain_; }

private:
    Next Consider(const ScriptsAnswer& answer, bool refreshHeader);
    // Counted as waited for `why` once read by the settle rule (none given: not yet known).
    Next LeaveToSettleRule(const std::string& why);
    void StopAskingAgain();

    ReadTally* const tally_;
    bool judged_ = false;         // the source's verdict is in
    bool scriptsDecide_ = false;  // ... and only the page's scripts could change it
    std::string whyItMayChange_;  // ... for this reason of the source
    std::optional<ScriptsAnswer> answerBeforeVerdict_;
    int questionsLeft_ = kQuestionsWhileNetworkMoves;
    // While the work its scripts left runs out, the page is asked again until it has, or the
    // settle rule reads it first.
    bool askingAgain_ = false;
    int askedAgain_ = 0;  // ... how often so far
};

}  // namespace kestrova
