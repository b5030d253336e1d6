#include "platform/WebKitEngine.h"

#include <glibmm/main.h>
#include <gtkmm/widget.h>

#include "platform/AddressToUri.h"
#include "platform/ErrorReport.h"

namespace kestrova {
namespace {

// Runs in a script world of its own, so a page cannot change what innerHTML gives us. A lone
// surrogate would cut the text short in the conversion to UTF-8; toWellFormed makes it U+FFFD.
constexpr const char* kReadBodyScript = R"JS((function () {
    const body = document.body;
    if (body === null) return null;
    const html = body.innerHTML;
    return typeof html.toWellFormed === "function" ? html.toWellFormed() : html;
})())JS";
constexpr const char* kScriptWorld = "kestrova-snapshot";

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

}  // namespace

WebKitEngine::WebKitEngine()
    : context_(webkit_web_context_new_ephemeral()), cancellable_(g_cancellable_new()) {
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    view_.reset(
        WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context_.get()))));
    widget_ = Glib::wrap(GTK_WIDGET(view_.get()));

    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_web_view_set_is_muted(view_.get(), TRUE);
    ConnectSignals();
}

WebKitEngine::~WebKitEngine() {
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
    g_signal_connect(view_.get(), "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     this);
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

void WebKitEngine::Navigate(const std::string& address) {
    const std::string uri = AddressToUri(address);
    ++generation_;
    load_ = Load::Requested;
    refusedMainResponse_ = false;
    key_ = uri;
    webkit_web_view_load_uri(view_.get(), uri.c_str());
    if (const char* requested = webkit_web_view_get_uri(view_.get())) key_ = requested;
}

void WebKitEngine::Stop() {
    ++generation_;
    load_ = Load::Idle;
    webkit_web_view_stop_loading(view_.get());
}

void WebKitEngine::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    WebKitEngine& self = *Self(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (self.load_ == Load::Requested || self.load_ == Load::Idle)
                self.load_ = Load::Started;
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (self.load_ == Load::Started) self.load_ = Load::Committed;
            break;
        case WEBKIT_LOAD_FINISHED:
            if (self.load_ == Load::Committed) {
                self.ReadBody();
            } else if (self.load_ == Load::Failed) {
                // Raised from the main loop: the handler navigates, which must not happen inside
                // WebKit's own signal emission.
                self.load_ = Load::Reading;
                self.readingGeneration_ = self.generation_;
                Glib::signal_idle().connect_once(sigc::track_obj(
                    [&self] {
                        if (self.generation_ == self.readingGeneration_)
                            self.Complete(DocumentSnapshot{true, {}, {}});
                    },
                    self));
            }
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

gboolean WebKitEngine::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                    gpointer data) {
    WebKitEngine& self = *Self(data);
    // A cancellation belongs to a load we replaced or stopped, unless we refused the response.
    if ((self.load_ == Load::Started || self.load_ == Load::Committed) &&
        (!IsCancellation(error) || self.refusedMainResponse_)) {
        self.load_ = Load::Failed;
    }
    return TRUE;  // never show the engine's error page
}

gboolean WebKitEngine::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    WebKitEngine& self = *Self(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            if (!self.AwaitingOurLoad()) return FALSE;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const bool ours = self.load_ == Load::Requested && uri != nullptr && self.key_ == uri;
            if (ours || webkit_navigation_action_is_redirect(action)) return FALSE;
            // A page's own timer or script must not cancel the load we are waiting for.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            const bool displayable =
                webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
                !IsAttachment(response);
            if (displayable) return FALSE;
            // Nothing is ever downloaded: the page gives an empty document instead.
            if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                self.refusedMainResponse_ = true;
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean WebKitEngine::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // Answered silently; a page left waiting for an answer would never finish loading, and an
    // unconfirmed beforeunload would drop the next load.
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

gboolean WebKitEngine::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                           gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* WebKitEngine::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
}

void WebKitEngine::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data) {
    // No FINISHED follows: the run waits as for a page that never completes.
    WebKitEngine& self = *Self(data);
    ++self.generation_;
    self.load_ = Load::Idle;
}

void WebKitEngine::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

void WebKitEngine::ReadBody() {
    load_ = Load::Reading;
    readingGeneration_ = generation_;
    webkit_web_view_evaluate_javascript(view_.get(), kReadBodyScript, -1, kScriptWorld, nullptr,
                                        cancellable_.get(), &WebKitEngine::OnBodyRead, this);
}

void WebKitEngine::OnBodyRead(GObject* view, GAsyncResult* result, gpointer data) {
    GError* rawError = nullptr;
    JSCValue* rawValue =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &rawError);
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, &g_error_free);
    const GObjectPtr<JSCValue> value(rawValue);
    // Cancelled only when the engine is being destroyed: `data` must not be touched then.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;

    WebKitEngine& self = *Self(data);
    if (self.generation_ != self.readingGeneration_ || self.load_ != Load::Reading) return;

    DocumentSnapshot snapshot;
    if (error) {
        snapshot.failure = error->message;
    } else if (value == nullptr || jsc_value_is_null(value.get()) ||
               jsc_value_is_undefined(value.get())) {
        snapshot.hasBody = false;
    } else {
        GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
        gsize size = 0;
        const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string_view text(data_ == nullptr ? "" : data_, data_ == nullptr ? 0 : size);
        snapshot.bodyHtml = std::string(text.substr(0, text.find('\0')));
        g_bytes_unref(bytes);
    }
    self.Complete(std::move(snapshot));
}

void WebKitEngine::Complete(DocumentSnapshot snapshot) {
    load_ = Load::Idle;
    document_ = std::move(snapshot);
    const char* uri = webkit_web_view_get_uri(view_.get());
    const std::string url = uri != nullptr ? uri : "";
    if (onDocumentComplete) GuardCallback([&] { onDocumentComplete(url); });
}

}  // namespace kestrova
