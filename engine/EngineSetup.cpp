#include "engine/EngineSetup.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HiddenFromAssistiveTools.h"
#include "engine/RealTimeThreads.h"
#include "engine/ViewTransitionStandIn.h"
#include "engine/core/BrowserLanguages.h"

namespace kestrova {
namespace {

// What a page reads of its window is a desktop browser's at the size pages are laid out in
// (browser automation's 1280 x 720): the view itself sits in a small window on a screen of any
// size, and never has the keyboard focus. Run in the page's own world, in every frame, before
// any script of the page.
constexpr const char* kDesktopWindowScript = R"JS((() => {
    const width = 1280, height = 720;
    const getter = (object, name, get) => {
        try { Object.defineProperty(object, name, {get, set: undefined, configurable: true,
                                                   enumerable: true}); } catch (e) {}
    };
    getter(window, 'outerWidth', () => Math.max(width, window.innerWidth));
    getter(window, 'outerHeight', () => Math.max(height, window.innerHeight));
    for (const name of ['screenX', 'screenY', 'screenLeft', 'screenTop']) getter(window, name, () => 0);
    const screen = Object.getPrototypeOf(window.screen);
    getter(screen, 'width', () => width);
    getter(screen, 'height', () => height);
    getter(screen, 'availWidth', () => width);
    getter(screen, 'availHeight', () => height);
    getter(screen, 'availLeft', () => 0);
    getter(screen, 'availTop', () => 0);
    Object.defineProperty(Document.prototype, 'hasFocus', {
        value: function hasFocus() { return true; }, writable: true, configurable: true});
})();)JS";

// What a page's dialogs say reaches the program itself, copied whole, though nothing shows it:
// the text is cut to what a dialog could show before it leaves the page, so that a page cannot
// grow the program with it (six alerts of 500 MiB did). What the dialog answers is unchanged.
constexpr const char* kBoundedDialogsScript = R"JS((() => {
    const most = 4096;
    const cut = (text) => text === undefined ? text : String(text).slice(0, most);
    for (const name of ['alert', 'confirm', 'prompt']) {
        const shown = window[name];
        if (typeof shown !== 'function') continue;
        const bounded = {[name](...texts) { return shown.apply(this, texts.map(cut)); }}[name];
        try { Object.defineProperty(window, name, {value: bounded, writable: true,
                                                   configurable: true, enumerable: true}); }
        catch (e) {}
    }
})();)JS";

gboolean AnswerScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept {
    // Answered silently; a page left waiting for an answer would never finish loading, and an
    // unconfirmed beforeunload would drop the next load.
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GiveNoCredentials(WebKitWebView*, WebKitAuthenticationRequest* request,
                           gpointer) noexcept {
    // No one is there to give credentials, and no prompt appears: the page goes on without
    // them and shows the server's answer, as a browser does when it has none to send.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

gboolean RefusePrinting(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept {
    return TRUE;  // a page never opens the print dialog
}

// No folder can be made under /proc, not even by root.
constexpr const char* kNoFolder = "/proc/self/kestrova-no-data";

GtkWidget* RefuseNewWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
    return nullptr;
}

void SetFeatures(WebKitSettings* settings, std::initializer_list<std::string_view> identifiers,
                 gboolean enabled) {
    const std::unique_ptr<WebKitFeatureList, decltype(&webkit_feature_list_unref)> features(
        webkit_settings_get_all_features(), &webkit_feature_list_unref);
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        const std::string_view identifier = webkit_feature_get_identifier(feature);
        if (std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end())
            webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
}

// Run in the page's own world, in every frame, before any script of the page.
void AddPageScript(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void TellPagesTheUsersLanguages(WebKitWebContext* context) {
    std::vector<std::string> localeNames;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name)
        localeNames.emplace_back(*name);
    const std::vector<std::string> languages = BrowserLanguages(localeNames);
    if (languages.empty()) return;  // the engine's own choice from the locale stands
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB, bool followPendingWork) {
    const std::unique_ptr<WebKitMemoryPressureSettings,
                          decltype(&webkit_memory_pressure_settings_free)>
        pressure(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    // The engine frees what it can as a web process nears the limit, and ends it at the limit
    // when its main thread is free to look; WebProcessMemoryGuard ends it even when it is not.
    // Each threshold must stay below the next: set from the top down.
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), memoryLimitMiB);
    webkit_memory_pressure_settings_set_kill_threshold(pressure.get(), 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), 0.8);
    // Each look reads the whole of the process's /proc/self/smaps, which at once a second took a
    // twentieth of the web processes' time on documentation pages; the guard looks at every
    // process every 10 to 50 ms from its statm. Its own default: every 30 s.
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), 30.0);

    // The context's own store is never used: each view has an ephemeral one (MakeEngineView).
    // Its folders lie where no folder can be made, so that nothing is written for it either.
    const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", kNoFolder, "base-cache-directory", kNoFolder, nullptr));
    GObjectPtr<WebKitWebContext> context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", pressure.get(), nullptr)));
    // Every web process runs in WebKit's bubblewrap sandbox: its own mount, pid, user and
    // network namespaces, with a seccomp filter, and none of the user's files.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    // Keeps the scripts and styles that a site's pages share in memory, so each is fetched and
    // compiled once a run instead of once a page.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    TellPagesTheUsersLanguages(context.get());
    // What a page's scripts leave to run is followed from inside its web process
    // (engine/webprocess/PendingWork.cpp); without it, every scripted page waits for the quiet
    // rule.
    if (followPendingWork)
        webkit_web_context_set_web_extensions_directory(context.get(), KESTROVA_WEB_PROCESS_FOLDER);
    // Once the engine is set up: the switch lives in it.
    KeepEngineThreadsOutOfRealTime();
    return context;
}

void ApplyEngineSettings(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // No page is ever gone back to: keeping the last ones alive in the back/forward cache cost
    // a quarter of the page rate on the synthetic pages, and their memory.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_page_cache(settings, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Media stays as a browser has it: pages probe these interfaces and stop when they are
    // missing. Nothing plays without a gesture (there is none), and nothing is heard.
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_encrypted_media(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    // What every desktop browser offers pages and this engine keeps behind a switch: pages that
    // use it without a fallback do less without it (a script that reads screen.orientation or
    // navigator.storage stops at the error).
    SetFeatures(settings,
                {"RequestIdleCallback", "ScreenOrientationAPI", "StorageAPI", "StorageAPIEstimate"},
                TRUE);
    // The engine's own view transitions end the program (engine/ViewTransitionStandIn.h): pages
    // get the stand-in instead, and a navigation between a site's pages goes without one.
    SetFeatures(settings, {"ViewTransitions", "CrossDocumentViewTransitions"}, FALSE);
    webkit_web_view_set_is_muted(view, TRUE);
}

WebKitWebView* MakeEngineView(WebKitWebContext* context) {
    const GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_DENY, nullptr));
    // An ephemeral view of a context that is not has website data of its own, in memory, gone
    // with the view: its page sees nothing another view's pages left.
    const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    AddPageScript(content.get(), kDesktopWindowScript);
    AddPageScript(content.get(), kBoundedDialogsScript);
    AddPageScript(content.get(), kViewTransitionStandInScript);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-ephemeral", TRUE, "website-policies",
        policies.get(), "user-content-manager", content.get(), nullptr));
    ApplyEngineSettings(view);
    // The view lies outside the window's visible area: it never takes the keyboard focus, from
    // Tab, a click or the page's own focus().
    gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
    KeepFromAssistiveTools(view);
    g_signal_connect(view, "script-dialog", G_CALLBACK(AnswerScriptDialog), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(GiveNoCredentials), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(RefusePrinting), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(RefuseNewWindow), nullptr);
    return view;
}

}  // namespace kestrova
