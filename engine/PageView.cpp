#include "engine/PageView.h"

#include <glibmm/main.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <string_view>

#include "engine/EngineSetup.h"
#include "engine/PendingWorkMessage.h"
#include "engine/core/AddressToUri.h"
#include "engine/core/Addresses.h"
#include "engine/core/StaticSource.h"
#include "platform/ErrorReport.h"

namespace kestrova {

struct PageView::Pending {
    PageView* view;
    Tickets::Ticket ticket;
};

namespace {

constexpr unsigned kWatchdogIntervalMs = 1000;
// How many times a page is asked again what its scripts left to run, when its network moved
// while it was asked.
constexpr int kQuestionsWhileNetworkMoves = 3;
// How long a view may take to make ready for a page before the page is loaded anyway.
constexpr unsigned kPreparePatienceMs = 10000;

PageView* Self(gpointer data) { return static_cast<PageView*>(data); }

Micros Now() { return g_get_monotonic_time(); }

using ErrorPtr = std::unique_ptr<GError, decltype(&g_error_free)>;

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

// Why a load failed, in the words a user understands where the error is a common one; the
// engine's own words otherwise.
std::string ReasonForLoadError(const GError* error) {
    if (error == nullptr) return "The page could not be loaded";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
        return "Connection refused";
    }
    if (error->domain == G_RESOLVER_ERROR) return "Unknown host";
    if (error->domain == G_TLS_ERROR) return "Certificate not trusted";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return "The server did not answer";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        return "Host unreachable";
    }
    return error->message;
}

// What a response gives to show.
enum class Shows { Document, NoDocument, NotModified, Download };

Shows WhatResponseShows(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(decision) ||
        IsAttachment(response)) {
        return Shows::Download;
    }
    // 204 and 205 say there is no document to show: the engine keeps the previous one. A 304
    // answers a question never asked (a new visitor has nothing cached to revalidate).
    const guint status = webkit_uri_response_get_status_code(response);
    if (status == 304) return Shows::NotModified;
    return status == 204 || status == 205 ? Shows::NoDocument : Shows::Document;
}

const char* WhyNothingShown(Shows shows) {
    switch (shows) {
        case Shows::Download:
            return "Answered with a download";
        case Shows::NotModified:
            return "Answered 304 Not Modified to a first visit";
        case Shows::NoDocument:
        case Shows::Document:
            break;
    }
    return "Answered with no document";
}

ProcessEnd EndCause(WebKitWebProcessTerminationReason reason, WebProcessMemoryGuard* guard) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return ProcessEnd::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return ProcessEnd::EndedByApi;
        case WEBKIT_WEB_PROCESS_CRASHED:
            break;
    }
    // The guard's kill looks like a crash to the engine; each kill explains one end.
    const std::optional<ProcessEnd> byGuard =
        guard != nullptr ? guard->TakeEndedForMemory() : std::nullopt;
    return byGuard.value_or(ProcessEnd::Crashed);
}

// The answer of a script call, its error, and the request it belongs to.
template <typename Finish>
auto TakeAnswer(GObject* view, GAsyncResult* result, gpointer pending, Finish finish) {
    const std::unique_ptr<PageView::Pending> request(static_cast<PageView::Pending*>(pending));
    GError* rawError = nullptr;
    GObjectPtr<JSCValue> value(finish(WEBKIT_WEB_VIEW(view), result, &rawError));
    return std::tuple(*request, std::move(value), ErrorPtr(rawError, &g_error_free));
}

// The answer of a message to the view's web process, its error, and the request it belongs to.
auto TakeMessageAnswer(GObject* view, GAsyncResult* result, gpointer pending) {
    const std::unique_ptr<PageView::Pending> request(static_cast<PageView::Pending*>(pending));
    GError* rawError = nullptr;
    GObjectPtr<WebKitUserMessage> answer(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &rawError));
    return std::tuple(*request, std::move(answer), ErrorPtr(rawError, &g_error_free));
}

// What an answer carries, if it is of this type.
GVariant* ParametersOf(const GObjectPtr<WebKitUserMessage>& answer, const char* type) {
    GVariant* parameters =
        answer != nullptr ? webkit_user_message_get_parameters(answer.get()) : nullptr;
    return parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type))
               ? parameters
               : nullptr;
}

// Cancelled only when the view is being destroyed: the view must not be touched then.
bool ViewGone(const ErrorPtr& error) {
    return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Finishes a clear of the view's website data: whether it was cleared, or nothing when the view
// has gone meanwhile.
std::optional<bool> FinishClear(GObject* manager, GAsyncResult* result) {
    GError* rawError = nullptr;
    const bool done = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                               result, &rawError);
    const ErrorPtr error(rawError, &g_error_free);
    if (ViewGone(error)) return std::nullopt;
    return done;
}

unsigned MainDocumentStatus(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response =
        resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

// The charset a Content-Type header names, or empty: one named there is the page's for good.
std::string HeaderCharset(SoupMessageHeaders* headers) {
    if (headers == nullptr) return {};
    GHashTable* rawParameters = nullptr;
    if (soup_message_headers_get_content_type(headers, &rawParameters) == nullptr) return {};
    const std::unique_ptr<GHashTable, decltype(&g_hash_table_destroy)> parameters(
        rawParameters, &g_hash_table_destroy);
    const auto* charset =
        parameters != nullptr
            ? static_cast<const char*>(g_hash_table_lookup(parameters.get(), "charset"))
            : nullptr;
    return charset != nullptr ? charset : "";
}

DocumentSnapshot SnapshotOf(JSCValue* value, const GError* error, unsigned httpStatus) {
    DocumentSnapshot snapshot;
    snapshot.httpStatus = httpStatus;
    if (error != nullptr) {
        snapshot.failure = error->message;
    } else if (value == nullptr || jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
        snapshot.hasBody = false;
    } else {
        const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
            jsc_value_to_string_as_bytes(value), &g_bytes_unref);
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        const std::string_view html(text == nullptr ? "" : text, text == nullptr ? 0 : size);
        snapshot.bodyHtml = std::string(html.substr(0, html.find('\0')));
    }
    return snapshot;
}

}  // namespace

PageView::PageView(WebKitWebContext* context, WebProcessMemoryGuard* guard, ReadTally* tally,
                   bool readBothWays, Deadlines deadlines)
    : guard_(guard),
      tally_(tally),
      readBothWays_(readBothWays),
      cancellable_(g_cancellable_new()),
      life_(guard != nullptr ? guard->LimitMiB() : 0, deadlines) {
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(MakeEngineView(context))));
    widget_ = Glib::wrap(GTK_WIDGET(view_.get()));
    ConnectSignals();
}

PageView::~PageView() {
    watchdog_.disconnect();
    preparePatience_.disconnect();
    g_cancellable_cancel(cancellable_.get());
    ForgetRequestsInFlight();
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

void PageView::OnProgress(GObject*, GParamSpec*, gpointer data) noexcept {
    // Progress is reported by the web process: it answers, however busy its page keeps it.
    Self(data)->life_.OnSignOfLife();
}

void PageView::Load(const std::string& address) {
    holdsSiteData_ = true;
    knownWithoutWorkers_ = false;
    committedThisVisit_ = false;
    keepsSiteData_ = false;
    blankShown_ = false;
    askingOwnMemory_ = false;
    ownMemoryAsked_ = false;
    readAtLoad_.reset();
    ++visit_;
    askedAt_ = Now();
    PrepareVisit(AddressToUri(address));
}

void PageView::PrepareVisit(std::string uri) {
    // Every page starts with the history of a new tab, whatever the view served before: an
    // empty page, then the page. A view that never loaded anything makes that history once.
    startsProcess_ = newTab_ == nullptr;
    if (newTab_ == nullptr) {
        makingNewTab_ = true;
        ++preparing_;
        webkit_web_view_load_uri(view_.get(), kBlankPage);
    } else {
        webkit_web_view_restore_session_state(view_.get(), newTab_.get());
    }
    // What the last page left in the memory cache serves only another page of its own site.
    if (!lastPageUri_.empty() && !MayShareMemoryCache(lastPageUri_, uri)) {
        ++preparing_;
        webkit_website_data_manager_clear(
            webkit_web_view_get_website_data_manager(view_.get()), WEBKIT_WEBSITE_DATA_MEMORY_CACHE,
            0, cancellable_.get(), &PageView::OnMemoryCacheCleared,
            std::make_unique<Pending>(Pending{this, visit_}).release());
    }
    lastPageUri_ = uri;
    pendingUri_ = std::move(uri);
    if (preparing_ == 0) {
        StartVisit();
        return;
    }
    // A process that is slow to make ready delays the page, never holds it for good.
    preparePatience_ = Glib::signal_timeout().connect(
        [this] {
            GuardCallback([&] { StartVisit(); });
            return false;
        },
        kPreparePatienceMs);
}

void PageView::PreparedOne() {
    if (preparing_ > 0 && --preparing_ == 0) StartVisit();
}

void PageView::StartVisit() {
    preparePatience_.disconnect();
    preparing_ = 0;
    if (!pendingUri_) return;
    startedAt_ = Now();
    if (tally_ != nullptr) {
        (startsProcess_ ? tally_->times.startingProcess : tally_->times.makingReady) +=
            startedAt_ - askedAt_;
    }
    const std::string uri = std::move(*pendingUri_);
    pendingUri_.reset();
    Carry(life_.Load(uri));
}

void PageView::DropVisitBeingPrepared() {
    // A new tab being made goes on being made: its empty page's load is still to be told apart.
    preparePatience_.disconnect();
    preparing_ = 0;
    pendingUri_.reset();
}

void PageView::OnMemoryCacheCleared(GObject* manager, GAsyncResult* result,
                                    gpointer pending) noexcept {
    const std::unique_ptr<Pending> request(static_cast<Pending*>(pending));
    if (!FinishClear(manager, result).has_value()) return;
    if (request->ticket == request->view->visit_) request->view->PreparedOne();
}

void PageView::OnClearedForRetry(GObject* manager, GAsyncResult* result,
                                 gpointer pending) noexcept {
    const std::unique_ptr<Pending> request(static_cast<Pending*>(pending));
    if (!FinishClear(manager, result).has_value()) return;
    GuardCallback([&] {
        PageView& self = *request->view;
        if (request->ticket != self.life_.Ticket() ||
            self.life_.CurrentStage() != Stage::Requested) {
            return;  // stopped or replaced meanwhile
        }
        self.Carry({Step::Do::LoadUri, self.life_.RequestedUri(), 0, {}, request->ticket});
    });
}

void PageView::Stop() {
    DropVisitBeingPrepared();
    const Step step = life_.Stop();
    webkit_web_view_stop_loading(view_.get());
    Carry(step);
}

void PageView::Retire() {
    DropVisitBeingPrepared();
    StopAskingAgain();
    // An empty page: the one held stops running its scripts and frees its memory. What its site
    // left is forgotten once the empty page is in, when no script of the site runs to write more.
    const bool blankComing = life_.Retire();
    if (blankComing) webkit_web_view_load_uri(view_.get(), kBlankPage);
    retiredAt_ = Now();
    // What the page left in its web process decides whether the view serves another, asked
    // once the empty page is in (the page's garbage is collected first); a view none of whose
    // documents was shown since it was last asked holds what it held then.
    askingOwnMemory_ = committedThisVisit_ && blankComing;
    ownMemoryAsked_ = false;
    if (askingOwnMemory_) ownMemory_.reset();
    WatchWhileAwaited();
}

void PageView::AskOwnMemory() {
    if (!askingOwnMemory_ || ownMemoryAsked_) return;
    ownMemoryAsked_ = true;
    webkit_web_view_send_message_to_page(
        view_.get(), webkit_user_message_new(kOwnMemoryMessage, nullptr), cancellable_.get(),
        &PageView::OnOwnMemory, std::make_unique<Pending>(Pending{this, visit_}).release());
}

void PageView::OnOwnMemory(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, answer, error] = TakeMessageAnswer(view, result, pending);
    if (ViewGone(error)) return;
    GuardCallback([&] {
        PageView& self = *request.view;
        if (request.ticket != self.visit_) return;
        self.askingOwnMemory_ = false;
        // Without the web process's library (or with a process that has gone), nothing is known.
        if (GVariant* parameters = ParametersOf(answer, "(t)")) {
            guint64 own = 0;
            g_variant_get(parameters, "(t)", &own);
            if (own > 0) self.ownMemory_ = own;
        }
        if (self.onOwnMemory) self.onOwnMemory();
        if (self.Fresh()) self.BecameFresh();
    });
}

bool PageView::Busy() const {
    return pendingUri_.has_value() || life_.Loading() ||
           (life_.Awaiting() && onlyWaits_ != life_.Ticket());
}

bool PageView::Forgetting() const {
    // Forgetting takes an empty page and two answers: a few milliseconds. A view whose process
    // has gone, or that never answers, is given up on soon.
    constexpr Micros kPatience = 1'000'000;
    return life_.CurrentStage() == Stage::Retired && !Fresh() && !keepsSiteData_ &&
           Now() - retiredAt_ < kPatience;
}

void PageView::ForgetSiteData() {
    // A service worker's registration is out of reach of the engine's clear: a view whose site
    // may have one is never given another page.
    if (!holdsSiteData_ || forgetting_ != 0 || !knownWithoutWorkers_ || !blankShown_) return;
    ClearSiteData();
}

void PageView::CountWorkers() {
    // Asked of the page read, from our own script world: reading the registrations changes
    // nothing the page can see.
    webkit_web_view_call_async_javascript_function(
        view_.get(), kCountWorkersFunction, -1, nullptr, kScriptWorld, nullptr, cancellable_.get(),
        &PageView::OnWorkersCounted, std::make_unique<Pending>(Pending{this, visit_}).release());
}

void PageView::OnWorkersCounted(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_call_async_javascript_function_finish);
    if (ViewGone(error)) return;
    PageView& self = *request.view;
    if (self.visit_ != request.ticket) return;
    if (!error && value != nullptr && jsc_value_is_number(value.get()) &&
        jsc_value_to_int32(value.get()) == 0) {
        self.knownWithoutWorkers_ = true;
        self.ForgetSiteData();
    } else {
        self.FoundToKeepSiteData();
    }
}

void PageView::ClearSiteData() {
    holdsSiteData_ = false;
    forgetting_ = 2;
    // The window's name outlives the pages shown in it; our own script world sees the same one.
    webkit_web_view_evaluate_javascript(view_.get(), "window.name = ''", -1, kScriptWorld, nullptr,
                                        cancellable_.get(), OnNameForgotten,
                                        std::make_unique<Pending>(Pending{this, visit_}).release());
    // The scripts and styles kept in the web process's memory may stay: a page cannot tell them
    // from a fresh fetch.
    constexpr auto kSiteData = static_cast<WebKitWebsiteDataTypes>(
        WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_MEMORY_CACHE);
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view_.get()),
                                      kSiteData, 0, cancellable_.get(), OnDataForgotten,
                                      std::make_unique<Pending>(Pending{this, visit_}).release());
}

void PageView::OnNameForgotten(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_evaluate_javascript_finish);
    if (ViewGone(error)) return;
    request.view->Forgotten(request, !error);
}

void PageView::OnDataForgotten(GObject* manager, GAsyncResult* result, gpointer pending) noexcept {
    const std::unique_ptr<Pending> request(static_cast<Pending*>(pending));
    const std::optional<bool> done = FinishClear(manager, result);
    if (!done) return;
    request->view->Forgotten(*request, *done);
}

void PageView::Forgotten(const Pending& request, bool done) {
    // A step that failed, or a load in between, leaves the view holding a site's data: it is
    // never fresh again and is not given another page.
    if (!done || request.ticket != visit_) {
        holdsSiteData_ = true;
        if (request.ticket == visit_) FoundToKeepSiteData();
    }
    --forgetting_;
    if (Fresh()) BecameFresh();
}

void PageView::FoundToKeepSiteData() {
    if (keepsSiteData_) return;
    keepsSiteData_ = true;
    // The engine lets go of the view from the main loop, not while it is on the stack.
    if (onKeepsSiteData) onKeepsSiteData();
}

void PageView::BecameFresh() {
    if (tally_ != nullptr) tally_->times.forgetting += Now() - retiredAt_;
    if (onFresh) onFresh();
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
        case Step::Do::LoadUri: {
            webkit_web_view_load_uri(view_.get(), step.uri.c_str());
            const char* requested = webkit_web_view_get_uri(view_.get());
            life_.Requested(requested != nullptr ? requested : "");
            break;
        }
        case Step::Do::LoadAgainFresh:
            // What the first try left (cookies, storage, cached copies) goes first.
            webkit_website_data_manager_clear(
                webkit_web_view_get_website_data_manager(view_.get()), WEBKIT_WEBSITE_DATA_ALL, 0,
                cancellable_.get(), &PageView::OnClearedForRetry,
                std::make_unique<Pending>(Pending{this, step.ticket}).release());
            break;
        case Step::Do::AskHowQuiet:
            SendScript(kQuietForScript, step.ticket, OnQuietAnswer);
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
            // A site none of whose documents was shown here ran no script, so it registered no
            // service worker: once forgotten, the view serves the next page. One that had a
            // document shown is asked, as after a read.
            if (committedThisVisit_) {
                CountWorkers();
            } else {
                knownWithoutWorkers_ = true;
            }
            DocumentSnapshot empty;
            empty.notLoaded = step.reason;
            CompleteLater(std::move(empty), step.ticket);
            break;
        }
        case Step::Do::Ping:
            SendScript("0", step.ticket, OnPing);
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

void PageView::SendScript(const char* script, Tickets::Ticket ticket, GAsyncReadyCallback done) {
    webkit_web_view_evaluate_javascript(view_.get(), script, -1, kScriptWorld, nullptr,
                                        cancellable_.get(), done,
                                        std::make_unique<Pending>(Pending{this, ticket}).release());
}

void PageView::ReadBody(Tickets::Ticket ticket, GAsyncReadyCallback done) {
    webkit_web_view_call_async_javascript_function(
        view_.get(), kReadBodyFunction, -1, nullptr, kScriptWorld, nullptr, cancellable_.get(),
        done, std::make_unique<Pending>(Pending{this, ticket}).release());
}

void PageView::CheckSource() {
    // Whether anything can change the document now that it has loaded, from the source as
    // fetched: a page that cannot change needs no wait.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_.get());
    if (resource == nullptr) return;
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    if (response != nullptr &&
        webkit_uri_response_get_content_length(response) > kLargestScannedSource) {
        OnSourceVerdict(life_.Ticket(), "not scanned (too large)");
        return;
    }
    webkit_web_resource_get_data(
        resource, cancellable_.get(), &PageView::OnSourceFetched,
        std::make_unique<Pending>(Pending{this, life_.Ticket()}).release());
}

void PageView::OnSourceFetched(GObject* resource, GAsyncResult* result, gpointer pending) noexcept {
    const std::unique_ptr<Pending> request(static_cast<Pending*>(pending));
    GError* rawError = nullptr;
    gsize size = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> data(
        webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &size,
                                            &rawError),
        &g_free);
    const ErrorPtr error(rawError, &g_error_free);
    if (ViewGone(error)) return;
    GuardCallback([&] {
        WebKitURIResponse* response =
            webkit_web_resource_get_response(WEBKIT_WEB_RESOURCE(resource));
        if (data == nullptr || response == nullptr) {
            request->view->OnSourceVerdict(request->ticket, "its source could not be had");
            return;
        }
        const char* mimeType = webkit_uri_response_get_mime_type(response);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* refresh =
            headers != nullptr ? soup_message_headers_get_one(headers, "Refresh") : nullptr;
        const std::string_view source(reinterpret_cast<const char*>(data.get()), size);
        request->view->OnSourceVerdict(
            request->ticket,
            WhyDocumentMayChange(source, mimeType != nullptr ? mimeType : "",
                                 refresh != nullptr ? refresh : "", HeaderCharset(headers)));
    });
}

void PageView::OnSourceVerdict(Tickets::Ticket ticket, std::string_view whyItMayChange) {
    if (life_.CurrentStage() != Stage::Settling || ticket != life_.Ticket()) return;
    judged_ = ticket;
    scriptsDecide_ = !whyItMayChange.empty() && OnlyScriptsAct(whyItMayChange);
    if (scriptsDecide_) {
        // Its scripts may have left nothing to run: its web process, asked at the load, knows.
        whyItMayChange_ = whyItMayChange;
        if (answerBeforeVerdict_ && answerBeforeVerdict_->ticket == ticket)
            ConsiderAnswer(*std::exchange(answerBeforeVerdict_, std::nullopt));
        return;
    }
    answerBeforeVerdict_.reset();
    if (!whyItMayChange.empty()) {
        LeaveToSettleRule(std::string(whyItMayChange));
        return;
    }
    if (tally_ != nullptr) ++tally_->readAtLoad;
    ReadBeforeSettled(ticket);
}

void PageView::AskPendingWork(Tickets::Ticket ticket) {
    // Nothing of the network may move between the question and the answer: a request that ends
    // meanwhile may have a script or a handler to run after the answer.
    networkAtQuestion_ = networkChanges_;
    webkit_web_view_send_message_to_page(
        view_.get(), webkit_user_message_new(kPendingWorkMessage, nullptr), cancellable_.get(),
        &PageView::OnPendingWorkAnswer, std::make_unique<Pending>(Pending{this, ticket}).release());
}

void PageView::OnPendingWorkAnswer(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, answer, error] = TakeMessageAnswer(view, result, pending);
    if (ViewGone(error)) return;
    GuardCallback([&] {
        PageView& self = *request.view;
        if (self.life_.CurrentStage() != Stage::Settling || request.ticket != self.life_.Ticket())
            return;
        std::string why = "its scripts' work is not known";
        std::optional<std::string> body;
        if (GVariant* parameters = ParametersOf(answer, "(sms)")) {
            const char* reason = nullptr;
            const char* markup = nullptr;
            g_variant_get(parameters, "(&sm&s)", &reason, &markup);
            why = reason;
            if (markup != nullptr) body = markup;
        }
        ScriptsAnswer scripts{
            request.ticket, std::move(why), std::move(body),
            !self.requestsInFlight_.empty() || self.networkChanges_ != self.networkAtQuestion_};
        // Asked at the load, beside the look at the page's source: the answer waits for it.
        if (self.judged_ != request.ticket) {
            self.answerBeforeVerdict_ = std::move(scripts);
        } else if (self.scriptsDecide_) {
            self.ConsiderAnswer(std::move(scripts));
        }
    });
}

void PageView::ConsiderAnswer(ScriptsAnswer answer) {
    std::string why = std::move(answer.why);
    if (why.empty() && refreshHeaderSeen_) why = "a Refresh header";
    if (why.empty() && answer.networkMoved) {
        // Asked again once the network is still (a style's image, fetched as the page is laid
        // out, often comes after the load).
        if (questionsLeft_ > 0) {
            --questionsLeft_;
            askWhenNetworkStill_ = answer.ticket;
            AskWhenNetworkStill();
            return;
        }
        why = "a request in flight";
    }
    const bool askedBefore = askingAgain_ == answer.ticket;
    if (!why.empty()) {
        if (!askedBefore && tally_ != nullptr) ++tally_->scriptsLeft[why];
        if (!PendingWorkEnds(why)) {
            StopAskingAgain();
            if (!askedBefore) {
                LeaveToSettleRule(whyItMayChange_);
            } else if (tally_ != nullptr) {
                ++tally_->waitedBecause[whyItMayChange_];
            }
            return;
        }
        // It only waits meanwhile; the settle rule reads it unless its work runs out first.
        if (!askedBefore) LeaveToSettleRule({});
        AskAgainSoon(answer.ticket);
        return;
    }
    StopAskingAgain();
    if (tally_ != nullptr)
        ++(askedBefore ? tally_->readOnceScriptsWorkRanOut : tally_->readWhenScriptsDone);
    ReadWhenScriptsDone(answer.ticket, std::move(answer.body));
}

void PageView::AskAgainSoon(Tickets::Ticket ticket) {
    askingAgain_ = ticket;
    askAgain_.disconnect();
    askAgain_ = Glib::signal_timeout().connect(
        sigc::track_obj(
            [this, ticket] {
                GuardCallback([&] {
                    if (life_.CurrentStage() == Stage::Settling && ticket == life_.Ticket() &&
                        askingAgain_ == ticket) {
                        ++askedAgain_;
                        AskPendingWork(ticket);
                    }
                });
                return false;
            },
            *this),
        AskAgainAfterMs(askedAgain_));
}

void PageView::StopAskingAgain() {
    askAgain_.disconnect();
    askingAgain_.reset();
    askedAgain_ = 0;
}

// Counted as waited for `why` once read by the settle rule (none given: not yet known).
void PageView::LeaveToSettleRule(const std::string& why) {
    if (tally_ != nullptr && !why.empty()) ++tally_->waitedBecause[why];
    onlyWaits_ = life_.Ticket();
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
            if (onOnlyWaits) onOnlyWaits();
        },
        *this));
}

void PageView::ReadWhenScriptsDone(Tickets::Ticket ticket, std::optional<std::string> body) {
    if (readBothWays_) {
        KeepEarlyRead(ticket, body.value_or(""));
        return;
    }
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

void PageView::AskWhenNetworkStill() {
    if (!askWhenNetworkStill_ || !requestsInFlight_.empty()) return;
    const Tickets::Ticket ticket = *std::exchange(askWhenNetworkStill_, std::nullopt);
    if (life_.CurrentStage() == Stage::Settling && ticket == life_.Ticket()) AskPendingWork(ticket);
}

void PageView::ReadBeforeSettled(Tickets::Ticket ticket) {
    if (readBothWays_) {
        ReadBody(ticket, &PageView::OnEarlyBodyRead);
    } else {
        Carry(life_.OnCannotChange(ticket));
    }
}

void PageView::OnEarlyBodyRead(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_call_async_javascript_function_finish);
    if (ViewGone(error)) return;
    GuardCallback([&] {
        request.view->KeepEarlyRead(request.ticket,
                                    SnapshotOf(value.get(), error.get(), 0).bodyHtml);
    });
}

void PageView::KeepEarlyRead(Tickets::Ticket ticket, std::string bodyHtml) {
    // A page read at its load that sent itself on before its settled read: read once, the row
    // would have been of the page it left.
    if (readAtLoad_) CountDiffering(readAtLoad_->uri);
    const char* uri = webkit_web_view_get_uri(view_.get());
    readAtLoad_.emplace(EarlyRead{ticket, uri != nullptr ? uri : "", std::move(bodyHtml)});
}

void PageView::CompareBothWays(Tickets::Ticket ticket, const DocumentSnapshot& settled) {
    if (!readAtLoad_) return;
    const EarlyRead early = *std::exchange(readAtLoad_, std::nullopt);
    // Another ticket: the settled read is of where the page went after it was read at load.
    if (early.ticket == ticket && early.bodyHtml == settled.bodyHtml) {
        if (tally_ != nullptr) ++tally_->comparedBothWays;
        return;
    }
    CountDiffering(early.uri);
}

void PageView::CountDiffering(const std::string& uri) {
    if (tally_ == nullptr) return;
    ++tally_->comparedBothWays;
    tally_->differingBothWays.push_back(uri);
    g_warning("read at load differs from the settled read: %s", uri.c_str());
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

void PageView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        if (self.makingNewTab_) {
            // The empty page of a new tab: no page of ours, nothing for its lifecycle, even when
            // the visit it was made for has been dropped meanwhile (Stop Check).
            if (g_strcmp0(webkit_web_view_get_uri(view), kBlankPage) == 0) {
                if (event == WEBKIT_LOAD_FINISHED) {
                    self.newTab_.reset(webkit_web_view_get_session_state(view));
                    self.makingNewTab_ = false;
                    self.PreparedOne();
                }
                return;
            }
            self.makingNewTab_ = false;  // our load, started after waiting long, took its place
        }
        if (self.guard_ != nullptr &&
            (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)) {
            self.guard_->LookForProcessesSoon();  // the load may have a process of its own
        }
        self.life_.OnSignOfLife();
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self.life_.OnLoadStarted(Now());
                self.refreshHeaderSeen_ = false;
                break;
            case WEBKIT_LOAD_COMMITTED: {
                self.committedThisVisit_ = true;
                const char* uri = webkit_web_view_get_uri(view);
                self.life_.OnCommitted(uri != nullptr ? uri : "");
                // The requests of the document replaced end with it, whether or not the engine
                // reports their end.
                self.ForgetRequestsInFlight(webkit_web_view_get_main_resource(view));
                self.RequestsChanged();
                break;
            }
            case WEBKIT_LOAD_FINISHED:
                if (self.life_.CurrentStage() == Stage::Retired &&
                    g_strcmp0(webkit_web_view_get_uri(view), kBlankPage) == 0) {
                    self.blankShown_ = true;
                    self.AskOwnMemory();
                    self.ForgetSiteData();
                }
                self.Carry(self.life_.OnFinished(webkit_web_view_is_loading(view), Now()));
                if (self.life_.CurrentStage() == Stage::Settling) {
                    if (self.tally_ != nullptr)
                        self.tally_->times.loading += self.life_.LoadedAt() - self.startedAt_;
                    // Judged anew, as is a page it sent itself on to after being left to wait.
                    self.onlyWaits_.reset();
                    self.StopAskingAgain();
                    self.CheckSource();
                    self.questionsLeft_ = kQuestionsWhileNetworkMoves;
                    self.answerBeforeVerdict_.reset();
                    self.AskPendingWork(self.life_.Ticket());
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
        if (!self.makingNewTab_ || g_strcmp0(failingUri, kBlankPage) != 0)
            self.life_.OnFailed(IsCancellation(error), ReasonForLoadError(error));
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
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                if (self.makingNewTab_ && g_strcmp0(uri, kBlankPage) == 0) return FALSE;
                // Whatever the verdict, what the page's scripts left to run is asked again: a
                // page that sends itself on did so by no work of theirs that is followed.
                ++self.networkChanges_;
                switch (self.life_.OnNavigation(uri != nullptr ? uri : "",
                                                webkit_navigation_action_is_redirect(action))) {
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
    GuardCallback([&] {
        PageView& self = *Self(data);
        self.requestsInFlight_.emplace_back(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
        g_signal_connect(resource, "finished", G_CALLBACK(OnResourceFinished), data);
        self.RequestsChanged();
    });
}

void PageView::OnResourceFinished(WebKitWebResource* resource, gpointer data) noexcept {
    GuardCallback([&] {
        PageView& self = *Self(data);
        g_signal_handlers_disconnect_by_data(resource, data);
        // A frame's document may send itself on by its header, which its scripts do not show.
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        SoupMessageHeaders* headers =
            response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
        if (headers != nullptr && soup_message_headers_get_one(headers, "Refresh") != nullptr)
            self.refreshHeaderSeen_ = true;
        std::erase_if(self.requestsInFlight_,
                      [resource](const auto& held) { return held.get() == resource; });
        self.RequestsChanged();
    });
}

void PageView::RequestsChanged() {
    ++networkChanges_;
    AskWhenNetworkStill();
    life_.OnRequests(static_cast<int>(requestsInFlight_.size()), Now());
}

void PageView::ForgetRequestsInFlight(WebKitWebResource* except) {
    std::erase_if(requestsInFlight_, [&](const GObjectPtr<WebKitWebResource>& resource) {
        if (resource.get() == except) return false;
        g_signal_handlers_disconnect_by_data(resource.get(), this);
        return true;
    });
}

void PageView::OnQuietAnswer(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_evaluate_javascript_finish);
    if (ViewGone(error)) return;
    GuardCallback([&] {
        // A document that cannot be asked cannot settle either: its read says why.
        const double quietMs = error || value == nullptr || !jsc_value_is_number(value.get())
                                   ? static_cast<double>(kSettleQuietMs)
                                   : jsc_value_to_double(value.get());
        PageView& self = *request.view;
        self.Carry(self.life_.OnQuietFor(request.ticket, quietMs, Now()));
    });
}

void PageView::OnPing(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_evaluate_javascript_finish);
    // Failed when the process ended or the view is being destroyed; neither is an answer.
    if (!error) request.view->life_.OnSignOfLife();
}

void PageView::OnBodyRead(GObject* view, GAsyncResult* result, gpointer pending) noexcept {
    auto [request, value, error] =
        TakeAnswer(view, result, pending, webkit_web_view_call_async_javascript_function_finish);
    if (ViewGone(error)) return;
    // No answer at all: the process has ended under the read, and its end decides.
    if (error && g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR,
                                 WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
        return;
    }
    GuardCallback([&] {
        PageView& self = *request.view;
        self.FinishRead(request.ticket,
                        SnapshotOf(value.get(), error.get(), MainDocumentStatus(self.view_.get())));
    });
}

void PageView::FinishRead(Tickets::Ticket ticket, DocumentSnapshot snapshot) {
    if (!life_.TakeRead(ticket)) return;
    if (askingAgain_ == ticket && tally_ != nullptr) ++tally_->waitedBecause[whyItMayChange_];
    StopAskingAgain();
    if (tally_ != nullptr) {
        ++tally_->times.pages;
        tally_->times.settling += Now() - life_.LoadedAt();
    }
    WatchWhileAwaited();
    CountWorkers();
    CompareBothWays(ticket, snapshot);
    // The site whose resources the memory cache now holds is where the page ended up.
    if (const char* uri = webkit_web_view_get_uri(view_.get())) lastPageUri_ = uri;
    if (onRead) onRead(std::move(snapshot));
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
        self.ForgetRequestsInFlight();
        // The empty page of a new tab being made in it will never come: the visit it was made
        // for starts now, in a new process, instead of after the patience for a slow process.
        if (self.makingNewTab_) {
            self.makingNewTab_ = false;
            self.PreparedOne();
        }
        // Retired, and its empty page will never come to ask what the process holds: nothing
        // is known of it, as when a process does not answer.
        if (self.askingOwnMemory_ && !self.ownMemoryAsked_) {
            self.askingOwnMemory_ = false;
            if (self.onOwnMemory) self.onOwnMemory();
        }
        self.Carry(self.life_.OnProcessEnded(EndCause(reason, self.guard_)));
    });
}

}  // namespace kestrova
