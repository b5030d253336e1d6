#include "engine/PageView.h"

#include <glibmm/main.h>
#include <gtkmm/widget.h>

#include <string_view>

#include "engine/EngineSetup.h"
#include "engine/WebKitFacts.h"
#include "engine/core/AddressToUri.h"
#include "engine/core/Addresses.h"
#include "platform/ErrorReport.h"

namespace kestrova {
namespace {

constexpr unsigned kWatchdogIntervalMs = 1000;

PageView* Self(gpointer data) { return static_cast<PageView*>(data); }

Micros Now() { return g_get_monotonic_time(); }

}  // namespace

PageView::PageView(WebKitWebContext* context, WebProcessMemoryGuard* guard, ReadTally* tally,
                   bool readBothWays, Deadlines deadlines)
    : guard_(guard),
      view_(WEBKIT_WEB_VIEW(g_object_ref_sink(MakeEngineView(context)))),
      widget_(Glib::wrap(GTK_WIDGET(view_.get()))),
      questions_(view_.get()),
      life_(guard != nullptr ? guard->LimitMiB() : 0, deadlines),
      requests_([this] { RequestsChanged(); }),
      newTab_(view_.get(), questions_),
      earlyRead_(view_.get(), questions_, life_, requests_, tally, readBothWays),
      forgetting_(questions_, tally),
      clock_(tally != nullptr ? &tally->times : nullptr) {
    newTab_.onReady = [this](std::string uri) { StartVisit(std::move(uri)); };
    earlyRead_.readNow = [this](Tickets::Ticket ticket) { Carry(life_.OnCannotChange(ticket)); };
    earlyRead_.readAnswersBody = [this](Tickets::Ticket ticket, std::optional<std::string> body) {
        ReadAnswersBody(ticket, std::move(body));
    };
    earlyRead_.onOnlyWaits = [this] {
        if (onOnlyWaits) onOnlyWaits();
    };
    forgetting_.onFresh = [this] {
        if (onFresh) onFresh();
    };
    forgetting_.onKeepsSiteData = [this] {
        if (onKeepsSiteData) onKeepsSiteData();
    };
    forgetting_.onOwnMemory = [this] {
        if (onOwnMemory) onOwnMemory();
    };
    ConnectSignals();
}

PageView::~PageView() {
    watchdog_.disconnect();
    questions_.Cancel();
    requests_.ForgetAll();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    // A page stuck in a script loop would otherwise keep its process running after we are gone.
    webkit_web_view_terminate_web_process(view_.get());
}

void PageView::ConnectSignals() {
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
    g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(OnUriChanged), this);
    g_signal_connect(view_.get(), "notify::is-web-process-responsive",
                     G_CALLBACK(OnResponsivenessChanged), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     this);
    g_signal_connect(view_.get(), "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
    g_signal_connect(view_.get(), "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
}

void PageView::Load(const std::string& address) {
    forgetting_.OnLoad();
    earlyRead_.ForgetPage();
    clock_.Asked(Now());
    newTab_.Prepare(AddressToUri(address));
}

void PageView::StartVisit(std::string uri) {
    clock_.Started(Now(), newTab_.StartsProcess());
    Carry(life_.Load(uri));
}

void PageView::Stop() {
    newTab_.Drop();
    const Step step = life_.Stop();
    webkit_web_view_stop_loading(view_.get());
    Carry(step);
}

void PageView::Retire() {
    newTab_.Drop();
    earlyRead_.Stop();
    // An empty page: the one held stops running its scripts and frees its memory. What its site
    // left is forgotten once the empty page is in, when no script of the site runs to write more.
    const bool blankComing = life_.Retire();
    if (blankComing) webkit_web_view_load_uri(view_.get(), kBlankPage);
    // What the page left in its web process decides whether the view serves another, asked
    // once the empty page is in (the page's garbage is collected first).
    forgetting_.OnRetire(blankComing);
    WatchWhileAwaited();
}

bool PageView::Busy() const {
    return newTab_.Preparing() || life_.Loading() ||
           (life_.Awaiting() && !earlyRead_.OnlyWaits(life_.Ticket()));
}

void PageView::Carry(const Step& step) {
    // G_MESSAGES_DEBUG=kestrova-engine follows each page's life.
    if (step.what != Step::Do::Nothing) {
        g_log("kestrova-engine", G_LOG_LEVEL_DEBUG, "view %p, %s: %s %s%s", this,
              StageName(life_.CurrentStage()), StepName(step.what), step.uri.c_str(),
              step.reason.c_str());
    }
    switch (step.what) {
        case Step::Do::Nothing:
            break;
        case Step::Do::LoadUri:
            webkit_web_view_load_uri(view_.get(), step.uri.c_str());
            life_.Requested(UriOf(view_.get()));
            break;
        case Step::Do::LoadAgainFresh:
            // What the first try left (cookies, storage, cached copies) goes first.
            questions_.Clear(WEBKIT_WEBSITE_DATA_ALL, [this, ticket = step.ticket](bool) {
                if (!life_.At(Stage::Requested, ticket)) return;  // stopped or replaced meanwhile
                Carry({Step::Do::LoadUri, life_.RequestedUri(), 0, {}, ticket});
            });
            break;
        case Step::Do::AskHowQuiet:
            questions_.Evaluate(kQuietForScript, [this, ticket = step.ticket](ScriptResult result) {
                // A document that cannot be asked cannot settle either: its read says why.
                const double quietMs = result.error || result.value == nullptr ||
                                               !jsc_value_is_number(result.value.get())
                                           ? static_cast<double>(kSettleQuietMs)
                                           : jsc_value_to_double(result.value.get());
                Carry(life_.OnQuietFor(ticket, quietMs, Now()));
            });
            break;
        case Step::Do::AskHowQuietLater:
            Glib::signal_timeout().connect_once(
                sigc::track_obj(
                    [this, ticket = step.ticket] { Carry(life_.OnSettleTimer(ticket)); }, *this),
                static_cast<unsigned>(step.delayMs));
            break;
        case Step::Do::ReadBody:
            ReadBody(step.ticket);
            break;
        case Step::Do::GiveUp:
            // What is still loading goes; its events come to a load that is over.
            webkit_web_view_stop_loading(view_.get());
            [[fallthrough]];
        case Step::Do::CompleteEmpty: {
            forgetting_.OnCompletedEmpty();
            DocumentSnapshot empty;
            empty.notLoaded = step.reason;
            CompleteLater(std::move(empty), step.ticket);
            break;
        }
        case Step::Do::Ping:
            questions_.Evaluate("0", [this](ScriptResult result) {
                // Failed when the process ended; that is no answer.
                if (!result.error) life_.OnSignOfLife();
            });
            break;
        case Step::Do::EndWebProcess:
            EndWebProcessSoon();
            break;
    }
    WatchWhileAwaited();
}

// Pings cost only while something of ours waits on the web process.
void PageView::WatchWhileAwaited() {
    if (life_.Awaiting() && !watchdog_.connected()) {
        watchdog_ = Glib::signal_timeout().connect(
            [this] {
                GuardCallback([&] { Carry(life_.OnWatchdogTick(Now())); });
                return true;
            },
            kWatchdogIntervalMs);
    } else if (!life_.Awaiting()) {
        watchdog_.disconnect();
    }
}

void PageView::ReadBody(Tickets::Ticket ticket) {
    questions_.Call(kReadBodyFunction, [this, ticket](ScriptResult result) {
        // No answer at all: the process has ended under the read, and its end decides.
        if (result.error && g_error_matches(result.error.get(), WEBKIT_JAVASCRIPT_ERROR,
                                            WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
            return;
        }
        FinishRead(ticket, SnapshotOf(result.value.get(), result.error.get(),
                                      MainDocumentStatus(view_.get())));
    });
}

void PageView::ReadAnswersBody(Tickets::Ticket ticket, std::optional<std::string> body) {
    const Step step = life_.OnCannotChange(ticket);
    if (step.what != Step::Do::ReadBody) {
        Carry(step);
        return;
    }
    DocumentSnapshot snapshot;
    snapshot.hasBody = body.has_value();
    snapshot.bodyHtml = std::move(body).value_or("");
    snapshot.httpStatus = MainDocumentStatus(view_.get());
    FinishRead(step.ticket, std::move(snapshot));
}

void PageView::FinishRead(Tickets::Ticket ticket, DocumentSnapshot snapshot) {
    if (!life_.TakeRead(ticket)) return;
    clock_.Read(Now(), life_.LoadedAt());
    WatchWhileAwaited();
    forgetting_.OnRead();
    earlyRead_.OnRead(ticket, snapshot);
    // The site whose resources the memory cache now holds is where the page ended up.
    if (const char* uri = webkit_web_view_get_uri(view_.get())) newTab_.PageEndedAt(uri);
    if (onRead) onRead(std::move(snapshot));
}

void PageView::CompleteLater(DocumentSnapshot snapshot, Tickets::Ticket ticket) {
    // Raised from the main loop: the handler navigates, which must not happen inside WebKit's
    // own signal emission.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, ticket, snapshot = std::move(snapshot)]() mutable {
            if (!life_.TakeRead(ticket)) return;
            WatchWhileAwaited();
            if (onRead) onRead(std::move(snapshot));
        },
        *this));
}

void PageView::EndWebProcessSoon() {
    // Outside WebKit's own signal emission: ending the process emits signals of its own, and its
    // end is told to the lifecycle whenever the engine reports it.
    Glib::signal_idle().connect_once(
        sigc::track_obj([this] { webkit_web_view_terminate_web_process(view_.get()); }, *this));
}

void PageView::RequestsChanged() {
    earlyRead_.OnNetworkChanged();
    life_.OnRequests(requests_.InFlight(), Now());
}

void PageView::OnProgress(GObject*, GParamSpec*, gpointer data) noexcept {
    // Progress is reported by the web process: it answers, however busy its page keeps it.
    Self(data)->life_.OnSignOfLife();
}

void PageView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        const std::string uri = UriOf(view);
        // The empty page of a new tab: no page of ours, nothing for its lifecycle.
        if (self.newTab_.TakeLoadEvent(uri, event)) return;
        if (self.guard_ != nullptr &&
            (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)) {
            self.guard_->LookForProcessesSoon();  // the load may have a process of its own
        }
        self.life_.OnSignOfLife();
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self.life_.OnLoadStarted(Now());
                self.requests_.ForgetRefreshHeader();
                break;
            case WEBKIT_LOAD_COMMITTED:
                self.forgetting_.OnCommitted();
                self.life_.OnCommitted(uri);
                // The requests of the document replaced end with it, whether or not the engine
                // reports their end.
                self.requests_.ForgetAll(webkit_web_view_get_main_resource(view));
                self.requests_.NoteChange(true);
                break;
            case WEBKIT_LOAD_FINISHED:
                self.Carry(self.life_.OnFinished(webkit_web_view_is_loading(view), Now()));
                if (self.life_.EmptyPageIn()) self.forgetting_.OnEmptyPageShown();
                if (self.life_.CurrentStage() == Stage::Settling) {
                    self.clock_.Loaded(self.life_.LoadedAt());
                    self.earlyRead_.OnLoaded(self.life_.Ticket());
                }
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
        }
        self.WatchWhileAwaited();
    });
}

gboolean PageView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error,
                                gpointer data) noexcept {
    return GuardCallback(TRUE, [&] {
        PageView& self = *Self(data);
        const std::string_view uri = failingUri != nullptr ? failingUri : "";
        if (!self.newTab_.OwnsLoadOf(uri))
            self.life_.OnFailed(IsCancellation(error), ReasonForLoadError(error, uri));
        return TRUE;  // never show the engine's error page
    });
}

gboolean PageView::OnTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                               gpointer data) noexcept {
    return GuardCallback(FALSE, [&] {
        // The load fails as in a browser whose user does not accept the certificate.
        Self(data)->life_.OnFailed(false, "Certificate not trusted");
        return FALSE;
    });
}

gboolean PageView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) noexcept {
    return GuardCallback(FALSE, [&]() -> gboolean {
        PageView& self = *Self(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* requested =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                const std::string_view uri = requested != nullptr ? requested : "";
                if (self.newTab_.OwnsLoadOf(uri)) return FALSE;
                // Whatever the verdict, what the page's scripts left to run is asked again: a
                // page that sends itself on did so by no work of theirs that is followed.
                self.requests_.NoteChange(false);
                switch (
                    self.life_.OnNavigation(uri, webkit_navigation_action_is_redirect(action))) {
                    case NavigationVerdict::Allow:
                        return FALSE;
                    case NavigationVerdict::Ignore:
                        webkit_policy_decision_ignore(decision);
                        break;
                    case NavigationVerdict::AllowAndReadInPage:
                        // A move within the document raises no load event. The read sent after
                        // the decision runs after the move; if the engine loads the page after
                        // all, its STARTED comes first and the read is dropped.
                        webkit_policy_decision_use(decision);
                        self.ReadBody(self.life_.Ticket());
                        break;
                }
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                webkit_policy_decision_ignore(decision);
                return TRUE;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                const bool mainResource =
                    webkit_response_policy_decision_is_main_frame_main_resource(response);
                const Shows shows = WhatResponseShows(response);
                if (mainResource) {
                    self.life_.OnMainResponse(shows == Shows::Document, WhyNothingShown(shows));
                }
                if (shows == Shows::Document || shows == Shows::NoDocument) return FALSE;
                // Nothing is ever downloaded, nor an empty answer shown: the page gives an
                // empty document instead.
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    });
}

void PageView::OnUriChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        // The page moved within its own document (a fragment or pushState of its own).
        PageView& self = *Self(data);
        if (const char* uri = webkit_web_view_get_uri(self.view_.get())) {
            self.life_.OnMovedInPage(uri, webkit_web_view_is_loading(self.view_.get()));
        }
    });
}

void PageView::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                     gpointer data) noexcept {
    GuardCallback([&] { Self(data)->requests_.Started(resource); });
}

void PageView::OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        if (webkit_web_view_get_is_web_process_responsive(self.view_.get())) return;
        self.Carry(self.life_.OnReportedUnresponsive(Now()));
    });
}

void PageView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        self.requests_.ForgetAll();
        self.newTab_.OnProcessEnded();
        self.forgetting_.OnProcessEnded();
        self.Carry(self.life_.OnProcessEnded(EndCause(reason, self.guard_)));
    });
}

}  // namespace kestrova
