#include "platform/WebKitEngine.h"

#include <gtkmm/widget.h>

#include <string_view>

#include "platform/EngineSetup.h"
#include "platform/ErrorReport.h"
#include "platform/core/AddressToUri.h"

namespace kestrova {
namespace {

// A web process that has not answered a ping for this long is stuck in a script.
constexpr std::int64_t kUnresponsiveMicroseconds = 3'000'000;
constexpr unsigned kWatchdogIntervalMs = 1000;

WebKitEngine* Self(gpointer data) { return static_cast<WebKitEngine*>(data); }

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

bool IsScriptAddress(std::string_view uri) {
    return uri.size() >= 11 && g_ascii_strncasecmp(uri.data(), "javascript:", 11) == 0;
}

}  // namespace

WebKitEngine::WebKitEngine(Options options)
    : context_(MakeEngineContext(options.memoryLimitMiB)), cancellable_(g_cancellable_new()) {
    view_.reset(
        WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context_.get()))));
    widget_ = Glib::wrap(GTK_WIDGET(view_.get()));
    ApplyEngineSettings(view_.get());
    ConnectSignals();
    watchdog_ = Glib::signal_timeout().connect(
        sigc::mem_fun(*this, &WebKitEngine::CheckResponsiveness), kWatchdogIntervalMs);
}

WebKitEngine::~WebKitEngine() {
    watchdog_.disconnect();
    g_cancellable_cancel(cancellable_.get());
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    // A page stuck in a script loop would otherwise keep its process running after we are gone.
    webkit_web_view_terminate_web_process(view_.get());
}

void WebKitEngine::ConnectSignals() {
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
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

void WebKitEngine::Navigate(const std::string& address) {
    // A navigation from outside the completion handler starts a run: the run sees every site as
    // it is now, not as an earlier run fetched it.
    if (!raisingCompletion_) ForgetCachedPages();
    const std::string uri = AddressToUri(address);
    if (IsScriptAddress(uri)) {
        // Nothing to fetch, and a list entry never runs a script in the page held.
        ++generation_;
        CompleteEmptyLater();
        return;
    }
    LoadOurs(uri);
}

void WebKitEngine::LoadOurs(const std::string& uri) {
    ++generation_;
    load_ = Load::Requested;
    refusedMainResponse_ = false;
    webProcessRunning_ = true;
    key_ = uri;
    webkit_web_view_load_uri(view_.get(), uri.c_str());
    if (const char* requested = webkit_web_view_get_uri(view_.get())) key_ = requested;
    // An address that differs from the held document's only by its fragment moves within that
    // document: the engine reports no load at all (see OnDecidePolicy).
    sameDocumentExpected_ = !documentUri_.empty() && key_.find('#') != std::string::npos &&
                            WithoutFragment(key_) == WithoutFragment(documentUri_);
}

void WebKitEngine::Stop() {
    ++generation_;
    load_ = Load::Idle;
    webkit_web_view_stop_loading(view_.get());
}

void WebKitEngine::ForgetCachedPages() {
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context_.get()),
                                      WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr,
                                      nullptr);
}

void WebKitEngine::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                                 gpointer data) noexcept {
    GuardCallback([&] {
        WebKitEngine& self = *Self(data);
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self.sameDocumentExpected_ = false;
                if (self.load_ == Load::Requested || self.load_ == Load::Idle)
                    self.load_ = Load::Started;
                break;
            case WEBKIT_LOAD_COMMITTED:
                if (const char* uri = webkit_web_view_get_uri(view)) self.documentUri_ = uri;
                if (self.load_ == Load::Started) self.load_ = Load::Committed;
                break;
            case WEBKIT_LOAD_FINISHED:
                if (self.load_ == Load::Committed) {
                    self.ReadBody(false);
                } else if (self.load_ == Load::Failed) {
                    self.CompleteEmptyLater();
                }
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
        }
    });
}

gboolean WebKitEngine::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                    gpointer data) noexcept {
    return GuardCallback(TRUE, [&] {
        WebKitEngine& self = *Self(data);
        // A cancellation belongs to a load we replaced or stopped, unless the answer itself
        // ended the load (we refused it, or it shows no document).
        if ((self.load_ == Load::Started || self.load_ == Load::Committed) &&
            (!IsCancellation(error) || self.refusedMainResponse_)) {
            self.load_ = Load::Failed;
        }
        return TRUE;  // never show the engine's error page
    });
}

gboolean WebKitEngine::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) noexcept {
    return GuardCallback(FALSE, [&]() -> gboolean {
        WebKitEngine& self = *Self(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                if (!self.AwaitingOurLoad()) return FALSE;
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                const bool ours =
                    self.load_ == Load::Requested && uri != nullptr && self.key_ == uri;
                if (ours && self.sameDocumentExpected_) {
                    // A move within the document raises no load event. The read sent after the
                    // decision runs after the move; if the engine loads the page after all, its
                    // STARTED comes first and the read is dropped.
                    webkit_policy_decision_use(decision);
                    self.ReadBody(true);
                    return TRUE;
                }
                if (ours || webkit_navigation_action_is_redirect(action)) return FALSE;
                // A page's own timer or script must not cancel the load we are waiting for.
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

gboolean WebKitEngine::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                      gpointer) noexcept {
    // Answered silently; a page left waiting for an answer would never finish loading, and an
    // unconfirmed beforeunload would drop the next load.
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

gboolean WebKitEngine::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                           gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean WebKitEngine::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                      gpointer data) noexcept {
    // No one is there to give credentials: the answer stands as a failed fetch, never a prompt.
    WebKitEngine& self = *Self(data);
    if (self.load_ == Load::Started) self.refusedMainResponse_ = true;
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean WebKitEngine::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept {
    return TRUE;  // a page never opens the print dialog
}

GtkWidget* WebKitEngine::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
    return nullptr;  // no new windows
}

void WebKitEngine::OnUriChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        // The page moved within its own document (a fragment or pushState of its own).
        WebKitEngine& self = *Self(data);
        if (self.load_ != Load::Idle || webkit_web_view_is_loading(self.view_.get())) return;
        if (const char* uri = webkit_web_view_get_uri(self.view_.get())) self.documentUri_ = uri;
    });
}

void WebKitEngine::OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) noexcept {
    GuardCallback([&] {
        WebKitEngine& self = *Self(data);
        if (webkit_web_view_get_is_web_process_responsive(self.view_.get())) return;
        // Outside WebKit's own signal emission: ending the process emits signals of its own.
        Glib::signal_idle().connect_once(sigc::track_obj(
            [&self] {
                if (self.load_ == Load::Idle || self.load_ == Load::Requested)
                    self.EndStuckWebProcess();
            },
            self));
    });
}

// While nothing of ours waits on the held page, a page that never yields would spin on for
// good, and the next run's load would queue behind it: a ping that stays unanswered ends it.
bool WebKitEngine::CheckResponsiveness() {
    return GuardCallback(true, [&] {
        if (!webProcessRunning_ || (load_ != Load::Idle && load_ != Load::Requested)) {
            pingSentAt_ = 0;
            return true;
        }
        const std::int64_t now = g_get_monotonic_time();
        if (pingSentAt_ == 0) {
            pingSentAt_ = now;
            webkit_web_view_evaluate_javascript(view_.get(), "0", -1, kScriptWorld, nullptr,
                                                cancellable_.get(), &WebKitEngine::OnPing, this);
        } else if (now - pingSentAt_ > kUnresponsiveMicroseconds) {
            EndStuckWebProcess();
        }
        return true;
    });
}

void WebKitEngine::OnPing(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &rawError));
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    // Failed when the process ended or the engine is being destroyed; neither is an answer.
    if (error) return;
    Self(data)->pingSentAt_ = 0;
}

void WebKitEngine::EndStuckWebProcess() {
    const bool resume = load_ == Load::Requested;
    const std::string uri = key_;
    // Ours: the next page gets a fresh process; a run whose load queued behind the stuck page
    // asks again there.
    g_signal_handlers_block_by_func(view_.get(), reinterpret_cast<gpointer>(OnWebProcessTerminated),
                                    this);
    webkit_web_view_terminate_web_process(view_.get());
    g_signal_handlers_unblock_by_func(view_.get(),
                                      reinterpret_cast<gpointer>(OnWebProcessTerminated), this);
    ForgetWebProcess();
    load_ = Load::Idle;
    if (resume) LoadOurs(uri);
}

void WebKitEngine::ForgetWebProcess() {
    // The document, any answer owed and any ping went with the process.
    webProcessRunning_ = false;
    pingSentAt_ = 0;
    documentUri_.clear();
    ++generation_;
}

void WebKitEngine::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) noexcept {
    GuardCallback([&] {
        WebKitEngine& self = *Self(data);
        const bool awaitingAnswer = self.load_ == Load::Started;
        self.ForgetWebProcess();
        if (reason == WEBKIT_WEB_PROCESS_CRASHED && awaitingAnswer) {
            // The engine ends the process itself over an answer it refuses (a redirect to a
            // local file): a failed fetch.
            self.CompleteEmptyLater();
            return;
        }
        // No FINISHED follows: the run waits as for a page that never completes.
        self.load_ = Load::Idle;
    });
}

void WebKitEngine::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                     gpointer) noexcept {
    webkit_download_cancel(download);
}

void WebKitEngine::ReadBody(bool sameDocumentProbe) {
    if (!sameDocumentProbe) load_ = Load::Reading;
    readingGeneration_ = generation_;
    webkit_web_view_call_async_javascript_function(view_.get(), kReadBodyFunction, -1, nullptr,
                                                   kScriptWorld, nullptr, cancellable_.get(),
                                                   &WebKitEngine::OnBodyRead, this);
}

void WebKitEngine::OnBodyRead(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GError* rawError = nullptr;
    const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &rawError));
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    // Cancelled only when the engine is being destroyed: `data` must not be touched then.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;

    GuardCallback([&] {
        WebKitEngine& self = *Self(data);
        if (self.generation_ != self.readingGeneration_) return;
        const bool sameDocument = self.load_ == Load::Requested && self.sameDocumentExpected_;
        if (self.load_ != Load::Reading && !sameDocument) return;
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

void WebKitEngine::CompleteEmptyLater() {
    // Raised from the main loop: the handler navigates, which must not happen inside WebKit's
    // own signal emission.
    load_ = Load::Reading;
    readingGeneration_ = generation_;
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (generation_ == readingGeneration_ && load_ == Load::Reading)
                Complete(DocumentSnapshot{true, {}, {}});
        },
        *this));
}

void WebKitEngine::Complete(DocumentSnapshot snapshot) {
    load_ = Load::Idle;
    sameDocumentExpected_ = false;
    document_ = std::move(snapshot);
    const char* uri = webkit_web_view_get_uri(view_.get());
    const std::string url = uri != nullptr ? uri : "";
    if (!onDocumentComplete) return;
    const bool outer = raisingCompletion_;
    raisingCompletion_ = true;
    GuardCallback([&] { onDocumentComplete(url); });
    raisingCompletion_ = outer;
}

}  // namespace kestrova
