/*
 * Carries out, for one view, what EarlyReadRule decides about reading a loaded page ahead of the
 * settle rule. Each load starts two inquiries side by side: a look at the fetched source and a
 * question to the web process. Both verdicts end in Act, which reads, waits, or arranges the next
 * question by timer or by network stillness. Their answers carry the load's ticket and are dropped
 * once PageLife no longer settles with it. OnRead closes the cycle and, when both ways are read,
 * compares the kept early read with the settled one.
 */
#include "engine/EarlyRead.h"

#include <glibmm/main.h>

#include <utility>

#include "engine/EngineSetup.h"
#include "engine/PendingWorkMessage.h"
#include "engine/WebKitFacts.h"
#include "engine/core/StaticSource.h"
#include "platform/ErrorReport.h"

namespace kestrova {

EarlyRead::EarlyRead(WebKitWebView* view, ViewQuestions& questions, const PageLife& life,
                     const PageRequests& requests, ReadTally* tally, bool readBothWays)
    : view_(view),
      questions_(questions),
      life_(life),
      requests_(requests),
      tally_(tally),
      readBothWays_(readBothWays),
      rule_(tally) {}

EarlyRead::~EarlyRead() { askAgain_.disconnect(); }

void EarlyRead::OnLoaded(Tickets::Ticket ticket) {
    // Judged anew, as is a page it sent itself on to after being left to wait.
    onlyWaits_.reset();
    askAgain_.disconnect();
    rule_.OnLoaded();
    // A source declared too large gets its verdict inside this very call, so the state of the last
    // load has to be cleared before it.
    CheckSource(ticket);
    Ask(ticket);
}

// Leaves readAtLoad_ in place, so a later OnRead can still compare it; ForgetPage drops it
// uncounted.
void EarlyRead::Stop() {
    askAgain_.disconnect();
    rule_.Stop();
}

void EarlyRead::ForgetPage() {
    Stop();
    readAtLoad_.reset();
}

void EarlyRead::CheckSource(Tickets::Ticket ticket) {
    // Whether anything can change the document now that it has loaded, from the source as
    // fetched: a page that cannot change needs no wait.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    if (resource == nullptr) return;
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    // The length is the one the server declared: 0 when it gave none, and such a source is fetched
    // and scanned.
    if (response != nullptr &&
        webkit_uri_response_get_content_length(response) > kLargestScannedSource) {
        Act(ticket,
            rule_.OnSourceVerdict("not scanned (too large)", requests_.RefreshHeaderSeen()));
        return;
    }
    questions_.FetchData(resource, [this, ticket](ResourceData source) {
        if (!life_.SettlingWith(ticket)) return;
        std::string_view why = "its source could not be had";
        if (source.fetched && source.response != nullptr) {
            const char* mimeType = webkit_uri_response_get_mime_type(source.response);
            why = WhyDocumentMayChange(
                source.bytes, mimeType != nullptr ? mimeType : "",
                HeaderValue(source.response, "Refresh"),
                HeaderCharset(webkit_uri_response_get_http_headers(source.response)));
        }
        Act(ticket, rule_.OnSourceVerdict(why, requests_.RefreshHeaderSeen()));
    });
}

void EarlyRead::Ask(Tickets::Ticket ticket) {
    // Nothing of the network may move between the question and the answer: a request that ends
    // meanwhile may have a script or a handler to run after the answer.
    networkAtQuestion_ = requests_.Changes();
    questions_.Send(kPendingWorkMessage, [this, ticket](MessageResult result) {
        if (!life_.SettlingWith(ticket)) return;
        // These defaults stand when the reply fails or has another shape. Requests in flight alone
        // would miss one that started and ended in between: 0 before and 0 after, yet Changes()
        // has moved on.
        ScriptsAnswer answer{std::string(wait::kNotKnown), std::nullopt,
                             requests_.InFlight() > 0 || requests_.Changes() != networkAtQuestion_};
        if (GVariant* parameters = result.Parameters("(sms)")) {
            const char* reason = nullptr;
            const char* markup = nullptr;
            // Both strings are borrowed from the variant, hence the copies below. A null markup
            // leaves the body unset, which is not the same as an empty body.
            g_variant_get(parameters, "(&sm&s)", &reason, &markup);
            answer.why = reason;
            if (markup != nullptr) answer.body = markup;
        }
        // Copied first, because the answer is moved into the rule while Act may still need the
        // body.
        std::optional<std::string> body = answer.body;
        Act(ticket, rule_.OnAnswer(std::move(answer), requests_.RefreshHeaderSeen()),
            std::move(body));
    });
}

void EarlyRead::Act(Tickets::Ticket ticket, EarlyReadRule::Next next,
                    std::optional<std::string> body) {
    using Do = EarlyReadRule::Next::Do;
    if (next.what != Do::AskAgainLater) askAgain_.disconnect();
    if (next.onlyWaits) LeaveToSettleRule();
    switch (next.what) {
        case Do::Wait:
            break;
        case Do::ReadNow:
            // The early read is only kept here, not handed on, so that the settle rule still reads
            // the page.
            if (readBothWays_) {
                questions_.Call(kReadBodyFunction, [this, ticket](ScriptResult result) {
                    KeepEarlyRead(ticket,
                                  SnapshotOf(result.value.get(), result.error.get(), 0).bodyHtml);
                });
            } else if (readNow) {
                readNow(ticket);
            }
            break;
        case Do::TakeAnswersBody:
            if (readBothWays_) {
                KeepEarlyRead(ticket, std::move(body).value_or(""));
            } else if (readAnswersBody) {
                readAnswersBody(ticket, std::move(body));
            }
            break;
        case Do::AskAgainLater:
            AskAgainAfter(ticket, next.delayMs);
            break;
        case Do::AskOnceNetworkStill:
            // Tried at once, since the network may already be still; otherwise the ticket stays
            // parked until OnNetworkChanged.
            askWhenNetworkStill_ = ticket;
            AskWhenNetworkStill();
            break;
    }
}

void EarlyRead::OnNetworkChanged() { AskWhenNetworkStill(); }

void EarlyRead::AskWhenNetworkStill() {
    if (!askWhenNetworkStill_ || requests_.InFlight() > 0) return;
    // Taken out before asking, so a parked ticket leads to one question at most, and a stale one
    // is discarded.
    const Tickets::Ticket ticket = *std::exchange(askWhenNetworkStill_, std::nullopt);
    if (life_.SettlingWith(ticket)) Ask(ticket);
}

void EarlyRead::AskAgainAfter(Tickets::Ticket ticket, unsigned delayMs) {
    askAgain_.disconnect();
    askAgain_ = Glib::signal_timeout().connect(
        sigc::track_obj(
            [this, ticket] {
                GuardCallback([&] {
                    // The ticket is checked first: the rule hears nothing of a timer that belongs
                    // to a page already left.
                    if (life_.SettlingWith(ticket) && rule_.OnAskAgainDue()) Ask(ticket);
                });
                return false;
            },
            *this),
        delayMs);
}

void EarlyRead::LeaveToSettleRule() {
    // Marked at once, but announced from the main loop, so the listener does not run in the middle
    // of Act.
    onlyWaits_ = life_.Ticket();
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (onOnlyWaits) onOnlyWaits();
        },
        *this));
}

void EarlyRead::OnRead(Tickets::Ticket ticket, const DocumentSnapshot& settled) {
    askAgain_.disconnect();
    rule_.OnRead();
    if (!readAtLoad_) return;
    // Taken out, so one early read is compared only once.
    const ReadAtLoad early = *std::exchange(readAtLoad_, std::nullopt);
    // Another ticket: the settled read is of where the page went after it was read at load.
    if (early.ticket == ticket && early.bodyHtml == settled.bodyHtml) {
        if (tally_ != nullptr) ++tally_->comparedBothWays;
        return;
    }
    CountDiffering(early.uri);
}

void EarlyRead::KeepEarlyRead(Tickets::Ticket ticket, std::string bodyHtml) {
    // A page read at its load that sent itself on before its settled read: read once, the row
    // would have been of the page it left.
    if (readAtLoad_) CountDiffering(readAtLoad_->uri);
    // The address is noted now, as the view may have moved on by the time of the comparison.
    readAtLoad_.emplace(ReadAtLoad{ticket, UriOf(view_), std::move(bodyHtml)});
}

// Differing pages count as compared too: eight equal and two differing give comparedBothWays 10
// and two addresses.
void EarlyRead::CountDiffering(const std::string& uri) {
    if (tally_ == nullptr) return;
    ++tally_->comparedBothWays;
    tally_->differingBothWays.push_back(uri);
    g_warning("read at load differs from the settled read: %s", uri.c_str());
}

}  // namespace kestrova
