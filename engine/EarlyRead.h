#pragma once
// Reads a loaded page before the settle rule would, where that is known to read the same
// (engine/core/EarlyReadRule.h): it judges the page's source, asks its web process what its
// scripts left to run and asks again while that runs out, and says when to read. With both ways
// asked for (the shadow mode), it reads such a page then, keeps that read, lets the settle rule
// read it too, and compares the two.

#include <sigc++/connection.h>
#include <sigc++/trackable.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/PageRequests.h"
#include "engine/ViewQuestions.h"
#include "engine/core/DocumentSnapshot.h"
#include "engine/core/EarlyReadRule.h"
#include "engine/core/PageLife.h"
#include "engine/core/ReadTally.h"

namespace kestrova {

class EarlyRead : public sigc::trackable {
public:
    // `life` tells whether the page asked about is still settling; `requests`, whether its
    // network moved meanwhile. The tally, if any, counts how pages are read.
    EarlyRead(WebKitWebView* view, ViewQuestions& questions, const PageLife& life,
              const PageRequests& requests, ReadTally* tally, bool readBothWays);
    EarlyRead(const EarlyRead&) = delete;
    EarlyRead& operator=(const EarlyRead&) = delete;
    ~EarlyRead();

    // The page of `ticket` has loaded: judged anew.
    void OnLoaded(Tickets::Ticket ticket);
    // A request of the page started or ended.
    void OnNetworkChanged();
    // The page was read (by whatever rule); with both ways, its read at load is compared.
    void OnRead(Tickets::Ticket ticket, const DocumentSnapshot& settled);
    // The page let go of: nothing more is asked.
    void Stop();
    // A new page is asked for: nothing of the last one counts.
    void ForgetPage();
    // Whether the page of `ticket` is left to the settle rule: it only waits.
    bool OnlyWaits(Tickets::Ticket ticket) const { return onlyWaits_ == ticket; }

    // Nothing can change the document before the settle rule would read it: read it now.
    std::function<void(Tickets::Ticket)> readNow;
    // The same, known from its web process, which read the body in that moment (nothing when
    // the document has no body).
    std::function<void(Tickets::Ticket, std::optional<std::string> body)> readAnswersBody;
    // Raised from the main loop once the page is left to the settle rule.
    std::function<void()> onOnlyWaits;

private:
    void CheckSource(Tickets::Ticket ticket);
    void Ask(Tickets::Ticket ticket);
    void Act(Tickets::Ticket ticket, EarlyReadRule::Next next,
             std::optional<std::string> body = std::nullopt);
    void AskWhenNetworkStill();
    void AskAgainAfter(Tickets::Ticket ticket, unsigned delayMs);
    void LeaveToSettleRule();
    void KeepEarlyRead(Tickets::Ticket ticket, std::string bodyHtml);
    void CountDiffering(const std::string& uri);

    WebKitWebView* const view_;
    ViewQuestions& questions_;
    const PageLife& life_;
    const PageRequests& requests_;
    ReadTally* const tally_;
    const bool readBothWays_;
    EarlyReadRule rule_;
    unsigned networkAtQuestion_ = 0;  // the requests' moves when the web process was asked
    std::optional<Tickets::Ticket> askWhenNetworkStill_;
    std::optional<Tickets::Ticket> onlyWaits_;  // the load left to the settle rule
    sigc::connection askAgain_;
    // Reading both ways: the read at load of the page now settling, and the load it belongs to.
    struct ReadAtLoad {
        Tickets::Ticket ticket;
        std::string uri;
        std::string bodyHtml;
    };
    std::optional<ReadAtLoad> readAtLoad_;
};

}  // namespace kestrova
