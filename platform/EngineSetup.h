#pragma once
// How the engine is set up: what it keeps, what it may hold, and what a page may not do.

#include <webkit2/webkit2.h>

#include "platform/GObjectPtr.h"

namespace kestrova {

// How the body markup is read: the body of an async function, run in a script world of its
// own so that a page cannot change what innerHTML gives us. It waits one turn of 0-ms timers
// first: what the page queued while it loaded (jQuery runs its ready handlers from such a
// timer) is part of the page, later timers are not. A lone surrogate would cut the text short
// in the conversion to UTF-8; toWellFormed makes it U+FFFD.
inline constexpr const char* kReadBodyFunction = R"JS(
    await new Promise(resolve => setTimeout(resolve, 0));
    const body = document.body;
    if (body === null) return null;
    const html = body.innerHTML;
    return typeof html.toWellFormed === "function" ? html.toWellFormed() : html;
)JS";
inline constexpr const char* kScriptWorld = "kestrova-snapshot";

// Sets, for this program's own processes, what the engine and the toolkit read from the
// environment when they start; nothing a page sees changes. Call first thing in main, before
// GTK or WebKit starts and before any thread runs. A value the user set stays.
void PrepareEngineEnvironment();

// An ephemeral context (nothing on disk) that keeps shared scripts and styles in memory, and
// ends a web process that holds more than the limit (0: a quarter of the machine's memory, at
// least 1 GiB).
GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB);

// What a page sees stays as in a browser; what it never needs is off: media, hardware
// acceleration, windows opened by scripts.
void ApplyEngineSettings(WebKitWebView* view);

}  // namespace kestrova
