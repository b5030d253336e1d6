#include "platform/PageView.h"

#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "platform/Confinement.h"
#include "platform/EngineSetup.h"
#include "platform/ErrorReport.h"
#include "platform/core/AddressToUri.h"

namespace kestrova {
namespace {

// A web process that has not answered a ping for this long is stuck in a script. While its page
// settles it may be busy laying out a large page: it gets longer there.
constexpr std::int64_t kUnresponsiveMicroseconds = 3'000'000;
constexpr std::int64_t kUnresponsiveWhileSettlingMicroseconds = 10'000'000;
constexpr unsigned kWatchdogIntervalMs = 1000;

PageView* Self(gpointer data) { return static_cast<PageView*>(data); }

bool IsCancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) return false;
    const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// 204 and 205 say there is no document to show: the engine keeps the previous one.
bool ShowsNoDocument(WebKitURIResponse* response) {
    const guint status = webkit_uri_response_get_status_code(response);
    return status == 204 || status == 205;
}

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool HasScheme(std::string_view uri, std::string_view scheme) {
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

// Addresses with nothing to fetch: a script (never run in the page held) and the engine's own
// pages, which are no site and may never finish loading.
bool IsNoSiteAddress(std::string_view uri) {
    return HasScheme(uri, "javascript") || HasScheme(uri, "webkit") ||
           HasScheme(uri, "webkit-pdfjs-viewer");
}

std::int64_t Now() { return g_get_monotonic_time(); }

}  // namespace

PageView::PageView(WebKitWebContext* context, WebProcessMemoryGuard* guard)
    : guard_(guard), cancellable_(g_cancellable_new()) {
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(MakeEngineView(context))));
    widget_ = Glib::wrap(GTK_WIDGET(view_.get()));
    ConnectSignals();
    watchdog_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &PageView::CheckResponsiveness),
                                               kWatchdogIntervalMs);
}

PageView::~PageView() {
    watchdog_.disconnect();
    settleTimer_.disconnect();
    g_cancellable_cancel(cancellable_.get());
    ForgetResourcesInFlight();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    // A page stuck in a script loop would otherwise keep its process running after we are gone.
    webkit_web_view_terminate_web_process(view_.get());
}

void PageView::ConnectSignals() {
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_.get(), "permission-request", G_CALLBACK(OnPermissionRequest), this);
    g_signal_connect(view_.get(), "authenticate", G_CALLBACK(OnAuthenticate), this);
    g_signal_connect(view_.get(), "print", G_CALLBACK(OnPrint), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(OnUriChanged), this);
    g_signal_connect(view_.get(), "notify::is-web-process-responsive",
                     G_CALLBACK(OnResponsivenessChanged), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     this);
    g_signal_connect(view_.get(), "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
}

void PageView::Load(const std::string& address) {
    const std::string uri = AddressToUri(address);
    if (IsNoSiteAddress(uri)) {
        ForgetPreviousLoad();
        CompleteEmptyLater();
        return;
    }
    LoadOurs(uri);
}

// Whatever the view was waiting for or holding for anyone is over: a new page is asked for.
void PageView::ForgetPreviousLoad() {
    ++generation_;
    retired_ = false;
    endedWhileLoading_ = false;
    settleTimer_.disconnect();
}

void PageView::LoadOurs(const std::string& uri) {
    ForgetPreviousLoad();
    load_ = Stage::Requested;
    refusedMainResponse_ = false;
    laterLoadAllowed_ = false;
    pageRedirects_ = 0;
    webProcessRunning_ = true;
    key_ = uri;
    webkit_web_view_load_uri(view_.get(), uri.c_str());
    if (const char* requested = webkit_web_view_get_uri(view_.get())) key_ = requested;
    // An address that differs from the held document's only by its fragment moves within that
    // document: the engine reports no load at all (see OnDecidePolicy).
    sameDocumentExpected_ = !documentUri_.empty() && key_.find('#') != std::string::npos &&
                            WithoutFragment(key_) == WithoutFragment(documentUri_);
}

void PageView::Stop() {
    switch (load_) {
        case Stage::Settling:
            // The page has finished loading: its rows are owed. Nothing more is waited for.
            settleTimer_.disconnect();
            webkit_web_view_stop_loading(view_.get());
            ReadBody(false);
            return;
        case Stage::Reading:
            webkit_web_view_stop_loading(view_.get());
            return;
        default:
            ++generation_;
            load_ = Stage::Idle;
            settleTimer_.disconnect();
            webkit_web_view_stop_loading(view_.get());
    }
}

void PageView::Retire() {
    ++generation_;
    load_ = Stage::Idle;
    retired_ = true;
    documentUri_.clear();
    settleTimer_.disconnect();
    // An empty page: the one held stops running its scripts and frees its memory.
    if (webProcessRunning_) webkit_web_view_load_uri(view_.get(), "about:blank");
}

// While our page loads, only the page itself may move the view on: once it has committed, its
// frames load and its own redirects are followed, up to a browser's limit and never to itself.
// Before that, a navigation comes from the previous document and would cancel ours.
bool PageView::MayFollowPageNavigation(const char* uri) const {
    if (load_ != Stage::Committed && load_ != Stage::Settling) return false;
    if (pageRedirects_ >= kMaxPageRedirects || uri == nullptr) return false;
    const std::string_view target(uri);
    return target != documentUri_ && target != WithoutFragment(documentUri_) &&
           !IsNoSiteAddress(target);
}

void PageView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        if (self.guard_ != nullptr &&
            (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)) {
            self.guard_->LookForProcessesSoon();  // the load may have a process of its own
        }
        if (self.retired_) return;
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self.sameDocumentExpected_ = false;
                if (self.load_ == Stage::Requested ||
                    (self.load_ == Stage::Idle && self.laterLoadAllowed_)) {
                    // Ours, or the page's own after its read (a stopped load of ours may still
                    // report its start: it was never allowed as the page's own).
                    self.laterLoadAllowed_ = false;
                    self.load_ = Stage::Started;
                } else if (self.load_ == Stage::Committed || self.load_ == Stage::Settling) {
                    // The page sends itself on: read where it lands, like a server redirect.
                    ++self.pageRedirects_;
                    ++self.generation_;
                    self.settleTimer_.disconnect();
                    self.load_ = Stage::Started;
                }
                break;
            case WEBKIT_LOAD_COMMITTED:
                if (const char* uri = webkit_web_view_get_uri(view)) self.documentUri_ = uri;
                if (self.load_ == Stage::Started) self.load_ = Stage::Committed;
                break;
            case WEBKIT_LOAD_FINISHED:
                if (self.load_ == Stage::Committed) {
                    self.StartSettling();
                } else if (self.load_ == Stage::Failed ||
                           (self.load_ == Stage::Started && !webkit_web_view_is_loading(view))) {
                    // Failed, or ended before it committed (a redirect the engine cancels
                    // itself). A superseded load's FINISHED comes while ours is still loading.
                    self.CompleteEmptyLater();
                }
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
        }
    });
}

gboolean PageView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                gpointer data) noexcept {
    return GuardCallback(TRUE, [&] {
        PageView& self = *Self(data);
        // A cancellation belongs to a load we replaced or stopped, unless the answer itself
        // ended the load (we refused it, or it shows no document).
        if ((self.load_ == Stage::Started || self.load_ == Stage::Committed) &&
            (!IsCancellation(error) || self.refusedMainResponse_)) {
            self.load_ = Stage::Failed;
        }
        return TRUE;  // never show the engine's error page
    });
}

gboolean PageView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) noexcept {
    return GuardCallback(FALSE, [&]() -> gboolean {
        PageView& self = *Self(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                if (!self.AwaitingOurLoad()) {
                    self.laterLoadAllowed_ = true;  // the page moves on after its read
                    return FALSE;
                }
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                const bool ours =
                    self.load_ == Stage::Requested && uri != nullptr && self.key_ == uri;
                if (ours && self.sameDocumentExpected_) {
                    // A move within the document raises no load event. The read sent after the
                    // decision runs after the move; if the engine loads the page after all, its
                    // STARTED comes first and the read is dropped.
                    webkit_policy_decision_use(decision);
                    self.ReadBody(true);
                    return TRUE;
                }
                if (ours || webkit_navigation_action_is_redirect(action) ||
                    self.MayFollowPageNavigation(uri)) {
                    return FALSE;
                }
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                webkit_policy_decision_ignore(decision);
                return TRUE;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                WebKitURIResponse* response =
                    webkit_response_policy_decision_get_response(responseDecision);
                const bool mainResource =
                    webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
                if (mainResource && ShowsNoDocument(response)) self.refusedMainResponse_ = true;
                const bool displayable =
                    webkit_response_policy_decision_is_mime_type_supported(responseDecision) &&
                    !IsAttachment(response);
                if (displayable) return FALSE;
                // Nothing is ever downloaded: the page gives an empty document instead.
                if (mainResource) self.refusedMainResponse_ = true;
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    });
}

gboolean PageView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept {
    // Answered silently; a page left waiting for an answer would never finish loading, and an
    // unconfirmed beforeunload would drop the next load.
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

gboolean PageView::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                       gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean PageView::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                  gpointer) noexcept {
    // No one is there to give credentials, and no prompt appears: the page goes on without
    // them and shows the server's answer, as a browser does when it has none to send.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

gboolean PageView::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept {
    return TRUE;  // a page never opens the print dialog
}

GtkWidget* PageView::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
    return nullptr;  // no new windows
}

void PageView::OnUriChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        // The page moved within its own document (a fragment or pushState of its own).
        PageView& self = *Self(data);
        if (self.load_ != Stage::Idle || webkit_web_view_is_loading(self.view_.get())) return;
        if (const char* uri = webkit_web_view_get_uri(self.view_.get())) self.documentUri_ = uri;
    });
}

void PageView::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                     gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        self.resourcesInFlight_.emplace_back(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
        g_signal_connect(resource, "finished", G_CALLBACK(OnResourceFinished), data);
        self.lastNetworkActivity_ = Now();
    });
}

void PageView::OnResourceFinished(WebKitWebResource* resource, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        g_signal_handlers_disconnect_by_data(resource, data);
        std::erase_if(self.resourcesInFlight_,
                      [resource](const auto& held) { return held.get() == resource; });
        self.lastNetworkActivity_ = Now();
    });
}

void PageView::ForgetResourcesInFlight() {
    for (const auto& resource : resourcesInFlight_)
        g_signal_handlers_disconnect_by_data(resource.get(), this);
    resourcesInFlight_.clear();
}

void PageView::StartSettling() {
    load_ = Stage::Settling;
    settleStartedAt_ = Now();
    AskHowLongQuiet();
}

void PageView::AskHowLongQuiet() {
    answerGeneration_ = generation_;
    webkit_web_view_evaluate_javascript(view_.get(), kQuietForScript, -1, kScriptWorld, nullptr,
                                        cancellable_.get(), &PageView::OnQuietAnswer, this);
}

void PageView::OnQuietAnswer(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &rawError));
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    // Cancelled only when the view is being destroyed: `data` must not be touched then.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    GuardCallback([&] {
        PageView& self = *Self(data);
        if (self.load_ != Stage::Settling || self.generation_ != self.answerGeneration_) return;
        // A document that cannot be asked cannot settle either: its read says why.
        const double domQuietMs = error || value == nullptr || !jsc_value_is_number(value.get())
                                      ? static_cast<double>(kSettleQuietMs)
                                      : jsc_value_to_double(value.get());
        self.OnQuietFor(domQuietMs);
    });
}

void PageView::OnQuietFor(double domQuietMs) {
    const std::int64_t now = Now();
    const double networkQuietMs =
        resourcesInFlight_.empty() ? static_cast<double>(now - lastNetworkActivity_) / 1000.0 : 0.0;
    const double quietMs = std::min(domQuietMs, networkQuietMs);
    const double settlingMs = static_cast<double>(now - settleStartedAt_) / 1000.0;
    if (quietMs >= kSettleQuietMs || settlingMs >= kSettleCapMs) {
        ReadBody(false);
        return;
    }
    const double waitMs = std::min(kSettleQuietMs - quietMs, kSettleCapMs - settlingMs);
    const unsigned generation = generation_;
    settleTimer_ = Glib::signal_timeout().connect(
        [this, generation] {
            if (load_ == Stage::Settling && generation_ == generation) AskHowLongQuiet();
            return false;
        },
        static_cast<unsigned>(std::ceil(waitMs)));
}

void PageView::OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        if (webkit_web_view_get_is_web_process_responsive(self.view_.get())) return;
        // Outside WebKit's own signal emission: ending the process emits signals of its own.
        Glib::signal_idle().connect_once(sigc::track_obj(
            [&self] {
                if (self.EndedWhenUnresponsive()) self.EndStuckWebProcess();
            },
            self));
    });
}

// While nothing of ours waits on the page's own loading (or the page is loaded ahead of its
// turn), a page that never yields would spin on for good: the next load would queue behind it,
// and a settling page would never be read.
bool PageView::EndedWhenUnresponsive() const {
    const bool loading = load_ == Stage::Started || load_ == Stage::Committed;
    return load_ == Stage::Idle || load_ == Stage::Requested || load_ == Stage::Settling ||
           (loadedAhead_ && loading);
}

// A ping that stays unanswered ends such a page.
bool PageView::CheckResponsiveness() {
    return GuardCallback(true, [&] {
        if (!webProcessRunning_ || !EndedWhenUnresponsive()) {
            pingSentAt_ = 0;
            return true;
        }
        const std::int64_t now = Now();
        const std::int64_t patience = load_ == Stage::Settling
                                          ? kUnresponsiveWhileSettlingMicroseconds
                                          : kUnresponsiveMicroseconds;
        if (pingSentAt_ == 0) {
            pingSentAt_ = now;
            webkit_web_view_evaluate_javascript(view_.get(), "0", -1, kScriptWorld, nullptr,
                                                cancellable_.get(), &PageView::OnPing, this);
        } else if (now - pingSentAt_ > patience) {
            EndStuckWebProcess();
        }
        return true;
    });
}

void PageView::OnPing(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &rawError));
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    // Failed when the process ended or the view is being destroyed; neither is an answer.
    if (error) return;
    Self(data)->pingSentAt_ = 0;
}

void PageView::EndStuckWebProcess() {
    const Stage stuckAt = load_;
    const std::string uri = key_;
    // Forgotten first: ending the process fails the answers it owed at once, and they must find
    // nothing waiting for them.
    ForgetWebProcess();
    load_ = Stage::Idle;
    // Ours: the next page gets a fresh process. A load that queued behind the stuck page is
    // asked again there; a page that stopped answering while it settled is a failed fetch.
    g_signal_handlers_block_by_func(view_.get(), reinterpret_cast<gpointer>(OnWebProcessTerminated),
                                    this);
    webkit_web_view_terminate_web_process(view_.get());
    g_signal_handlers_unblock_by_func(view_.get(),
                                      reinterpret_cast<gpointer>(OnWebProcessTerminated), this);
    if (stuckAt == Stage::Requested) {
        LoadOurs(uri);
    } else if (stuckAt == Stage::Settling) {
        CompleteEmptyLater();
    } else if (stuckAt == Stage::Started || stuckAt == Stage::Committed) {
        endedWhileLoading_ = true;  // loaded ahead: it is asked for afresh at its turn
    }
}

void PageView::ForgetWebProcess() {
    // The document, any answer owed, any ping and any request went with the process.
    webProcessRunning_ = false;
    pingSentAt_ = 0;
    documentUri_.clear();
    settleTimer_.disconnect();
    ForgetResourcesInFlight();
    ++generation_;
}

void PageView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        const Stage stage = self.load_;
        const std::string uri = self.key_;
        const bool endedForMemory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
                                    (self.guard_ != nullptr && self.guard_->EndedOneRecently());
        self.ForgetWebProcess();
        self.load_ = Stage::Idle;
        if (endedForMemory && stage == Stage::Requested) {
            // The page before ours held too much: ours is asked again in a fresh process.
            self.LoadOurs(uri);
        } else if ((endedForMemory && stage != Stage::Idle) ||
                   (reason == WEBKIT_WEB_PROCESS_CRASHED && stage == Stage::Started)) {
            // A page that held too much is a failed fetch; so is an answer the engine refuses
            // by ending the process itself (a redirect to a local file).
            self.CompleteEmptyLater();
        }
        // Otherwise no FINISHED follows: the run waits as for a page that never completes.
    });
}

void PageView::ReadBody(bool sameDocumentProbe) {
    if (!sameDocumentProbe) load_ = Stage::Reading;
    answerGeneration_ = generation_;
    webkit_web_view_call_async_javascript_function(view_.get(), kReadBodyFunction, -1, nullptr,
                                                   kScriptWorld, nullptr, cancellable_.get(),
                                                   &PageView::OnBodyRead, this);
}

void PageView::OnBodyRead(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &rawError));
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    // Cancelled only when the view is being destroyed: `data` must not be touched then.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;

    GuardCallback([&] {
        PageView& self = *Self(data);
        if (self.generation_ != self.answerGeneration_) return;
        const bool sameDocument = self.load_ == Stage::Requested && self.sameDocumentExpected_;
        if (self.load_ != Stage::Reading && !sameDocument) return;
        // No answer at all: the process has ended under the read. Its end decides (see
        // OnWebProcessTerminated), as for any page whose process ends.
        if (error && g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR,
                                     WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
            return;
        }
        if (sameDocument) self.documentUri_ = self.key_;

        DocumentSnapshot snapshot;
        if (error) {
            snapshot.failure = error->message;
        } else if (value == nullptr || jsc_value_is_null(value.get()) ||
                   jsc_value_is_undefined(value.get())) {
            snapshot.hasBody = false;
        } else {
            const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
                jsc_value_to_string_as_bytes(value.get()), &g_bytes_unref);
            gsize size = 0;
            const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            const std::string_view html(text == nullptr ? "" : text, text == nullptr ? 0 : size);
            snapshot.bodyHtml = std::string(html.substr(0, html.find('\0')));
        }
        self.Complete(std::move(snapshot));
    });
}

void PageView::CompleteEmptyLater() {
    // Raised from the main loop: the handler navigates, which must not happen inside WebKit's
    // own signal emission.
    load_ = Stage::Reading;
    answerGeneration_ = generation_;
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (generation_ == answerGeneration_ && load_ == Stage::Reading)
                Complete(DocumentSnapshot{true, {}, {}});
        },
        *this));
}

void PageView::Complete(DocumentSnapshot snapshot) {
    load_ = Stage::Idle;
    sameDocumentExpected_ = false;
    if (onRead) onRead(std::move(snapshot));
}

}  // namespace kestrova
