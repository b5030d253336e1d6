#pragma once
// How the engine is set up: what it keeps, what it may hold, and what a page may not do.

#include <webkit2/webkit2.h>

#include "platform/GObjectPtr.h"

namespace kestrova {

// An ephemeral context (nothing on disk) that keeps shared scripts and styles in memory, and
// ends a web process that holds more than the limit (0: a quarter of the machine's memory, at
// least 1 GiB).
GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB);

// What a page sees stays as in a browser; what it never needs is off: media, hardware
// acceleration, windows opened by scripts.
void ApplyEngineSettings(WebKitWebView* view);

}  // namespace kestrova
