#pragma once
// How the engine is set up: what it keeps, what it may hold, and what a page may not do.

#include <webkit2/webkit2.h>

#include "engine/core/SettleRule.h"
#include "platform/GObjectPtr.h"

namespace kestrova {

// When a page is read is the settle rule's (engine/core/SettleRule.h); these scripts tell it.

// How long the held document has not changed, in ms. The first call starts watching it; the
// watcher lives in our own script world, so the page neither sees nor disturbs it.
inline constexpr const char* kQuietForScript = R"JS(
    (() => {
        if (globalThis.kestrovaLastChange === undefined) {
            globalThis.kestrovaLastChange = performance.now();
            new MutationObserver(() => { globalThis.kestrovaLastChange = performance.now(); })
                .observe(document, {subtree: true, childList: true, attributes: true,
                                    characterData: true});
        }
        return performance.now() - globalThis.kestrovaLastChange;
    })()
)JS";

// How the body markup is read: run in a script world of its own so that a page cannot change
// what innerHTML gives us. A lone surrogate would cut the text short in the conversion to
// UTF-8; toWellFormed makes it U+FFFD.
inline constexpr const char* kReadBodyFunction = R"JS(
    const body = document.body;
    if (body === null) return null;
    const html = body.innerHTML;
    return typeof html.toWellFormed === "function" ? html.toWellFormed() : html;
)JS";
// How many service workers the page's origin has registered.
inline constexpr const char* kCountWorkersFunction = R"JS(
    const workers = navigator.serviceWorker;
    return workers === undefined ? 0 : (await workers.getRegistrations()).length;
)JS";
inline constexpr const char* kScriptWorld = "kestrova-snapshot";

// A context whose web processes run sandboxed, that keeps a page's scripts and styles in
// memory, and frees memory in, then ends, a web process that nears the limit. Its views keep
// their website data in memory, each its own (MakeEngineView); nothing goes to disk.
// `followPendingWork`: its web processes tell when a page's scripts have left nothing to run.
GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB,
                                               bool followPendingWork = true);

// What a page sees stays as in a browser; what it never needs is off: hardware acceleration,
// windows opened by scripts, sound, autoplay; and so are the engine's view transitions, which
// would end the program (the view's page scripts stand in for them).
void ApplyEngineSettings(WebKitWebView* view);

// An ephemeral view of the context with the settings above, with website data of its own, which
// never takes the keyboard focus and answers for the user what a page asks of one (dialogs,
// permissions, credentials, printing, new windows). The reference is floating.
WebKitWebView* MakeEngineView(WebKitWebContext* context);

}  // namespace kestrova
