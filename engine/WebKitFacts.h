#pragma once
// WebKit's objects read as the plain facts the page's lifecycle and its rules take: why a load
// failed, what an answer gives to show, why a web process ended, what a document's read gave.
// Every translation of WebKit's types for a view is here.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/Confinement.h"
#include "engine/core/DocumentSnapshot.h"
#include "engine/core/PageLife.h"

namespace kestrova {

using ErrorPtr = std::unique_ptr<GError, decltype(&g_error_free)>;

// A load that another load or a stop replaced, rather than one that failed.
bool IsCancellation(const GError* error);

// Why the load of `failingUri` failed, in the words a user understands where the error is a
// common one; the engine's own words otherwise.
std::string ReasonForLoadError(const GError* error, std::string_view failingUri);

// What a response gives to show.
enum class Shows { Document, NoDocument, NotModified, Download };
Shows WhatResponseShows(WebKitResponsePolicyDecision* decision);
// Why an answer that shows no document gave nothing, in words for the user.
const char* WhyNothingShown(Shows shows);

// Why a web process ended; the guard, if any, tells whether it was its own kill.
ProcessEnd EndCause(WebKitWebProcessTerminationReason reason, WebProcessMemoryGuard* guard);

// The main document's HTTP status, 0 where it has none.
unsigned MainDocumentStatus(WebKitWebView* view);

// The charset a Content-Type header names, or empty: one named there is the page's for good.
std::string HeaderCharset(SoupMessageHeaders* headers);
// A header's value, or empty; whether the answer has the header at all.
std::string HeaderValue(WebKitURIResponse* response, const char* name);
bool HasHeader(WebKitURIResponse* response, const char* name);

// A read of the body (engine/EngineSetup.h's kReadBodyFunction) as the run takes it.
DocumentSnapshot SnapshotOf(JSCValue* value, const GError* error, unsigned httpStatus);

// The view's address now, or empty.
std::string UriOf(WebKitWebView* view);

}  // namespace kestrova
