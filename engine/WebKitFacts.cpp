/*
 * Turns WebKit, libsoup and JavaScriptCore objects into strings, enum values and snapshots that
 * outlive them. For an answer, WhatResponseShows sorts what it brings and WhyNothingShown words
 * the outcome when no document came; for a failed load, ReasonForLoadError words the error.
 * SnapshotOf turns the result of a body read into a snapshot. The functions keep no state of their
 * own, but EndCause takes a record out of the guard it is given, so it should be called once for
 * each ended process.
 */
#include "engine/WebKitFacts.h"

#include <optional>
#include <string_view>

namespace kestrova {
namespace {

// Compares the first ten characters, the length of "attachment", without regard to case:
// "Attachment; filename=a.zip" counts, "inline" does not. A response without HTTP headers is no
// attachment.
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) return false;
    const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

// A null error matches neither code, so it is no cancellation. The second code arises when a
// policy decision stops a load, for instance by ignoring it or making it a download.
bool IsCancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

std::string ReasonForLoadError(const GError* error, std::string_view failingUri) {
    if (error == nullptr) return "The page could not be loaded";
    // The engine gives the error of a refused port to a redirect it does not follow, as no
    // browser follows one from a web page to another kind of address.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)) {
        const std::string_view scheme = failingUri.substr(0, failingUri.find(':'));
        if (scheme.size() < failingUri.size() && scheme != "http" && scheme != "https")
            return "Sent on to a " + std::string(scheme) +
                   ": address, which browsers do not follow";
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
        return "Connection refused";
    }
    if (error->domain == G_RESOLVER_ERROR) return "Unknown host";
    if (error->domain == G_TLS_ERROR) return "Certificate not trusted";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return "The server did not answer";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED))
        return "The server reset the connection";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT))
        return "The server closed the connection before the page was whole";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        return "Host unreachable";
    }
    return error->message;
}

Shows WhatResponseShows(WebKitResponsePolicyDecision* decision) {
    // The response belongs to the decision and is not released here. The download test comes
    // before the status, so a 204 marked as an attachment is a Download.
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

// The texts are literals, so the caller frees nothing. There is no default case, which lets the
// compiler warn when a value added to Shows is not handled here.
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

// The guard is asked only when the engine gives no cause of its own. An end by the engine's limit
// or by the API returns earlier and leaves the guard's record for the end it belongs to. With no
// guard, or none of its kills to account for, the end is a crash.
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

// Either pointer may be null: the view has no main resource before its first load, and a resource
// has no response until one arrives.
unsigned MainDocumentStatus(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response =
        resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

std::string HeaderCharset(SoupMessageHeaders* headers) {
    if (headers == nullptr) return {};
    GHashTable* rawParameters = nullptr;
    if (soup_message_headers_get_content_type(headers, &rawParameters) == nullptr) return {};
    // The table of parameters is the caller's to destroy; the pointer skips the deleter when there
    // is none. The charset found lives inside the table, so it is copied into the returned string
    // before the table goes.
    const std::unique_ptr<GHashTable, decltype(&g_hash_table_destroy)> parameters(
        rawParameters, &g_hash_table_destroy);
    const auto* charset =
        parameters != nullptr
            ? static_cast<const char*>(g_hash_table_lookup(parameters.get(), "charset"))
            : nullptr;
    return charset != nullptr ? charset : "";
}

namespace {

// The value returned belongs to the response's headers and must not be kept beyond them. Null
// means the header is absent, while a header present without a value gives an empty string;
// HasHeader relies on that difference, which HeaderValue drops.
const char* HeaderOf(WebKitURIResponse* response, const char* name) {
    SoupMessageHeaders* headers =
        response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

}  // namespace

std::string HeaderValue(WebKitURIResponse* response, const char* name) {
    const char* value = HeaderOf(response, name);
    return value != nullptr ? value : "";
}

bool HasHeader(WebKitURIResponse* response, const char* name) {
    return HeaderOf(response, name) != nullptr;
}

// Three outcomes: an error fills `failure`, a null or undefined result means the document has no
// body, and anything else is converted to text. The error is tested first because a failed call
// has no value either, which would otherwise pass for a page without a body. The status is kept in
// all three.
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
        // GLib may give a null pointer for empty bytes, so the view is built on "" with size 0
        // then.
        const std::string_view html(text == nullptr ? "" : text, text == nullptr ? 0 : size);
        // The text ends at its first NUL: "<p>", NUL, "x" is kept as "<p>". With no NUL, find
        // gives npos and substr takes everything.
        snapshot.bodyHtml = std::string(html.substr(0, html.find('\0')));
    }
    return snapshot;
}

std::string UriOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

}  // namespace kestrova
