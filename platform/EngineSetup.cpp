#include "platform/EngineSetup.h"

#include <memory>

namespace kestrova {
void PrepareEngineEnvironment() {
    // Without acceleration the engine gains nothing from sharing its frames as DMA buffers,
    // and the UI process then loads no GL driver for them: measured 4-6 MB less, same speed.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // The window draws without OpenGL as well (about 1.4 MB).
    g_setenv("GDK_GL", "disable", FALSE);
    // A page with media starts the media framework in the web process. Nothing is ever heard,
    // so no sound server is asked (it would write its cookie and runtime folders): every audio
    // sink ranks below being picked, and the media framework plays into nothing.
    g_setenv("GST_PLUGIN_FEATURE_RANK",
             "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,osssink:NONE,oss4sink:NONE,"
             "pipewiresink:NONE,openalsink:NONE",
             FALSE);
    // Nor is the framework's plugin registry written to the user's cache folder: it is built in
    // memory for each web process that plays media. No folder can be made under /proc, not even
    // by root, so the write fails harmlessly.
    g_setenv("GST_REGISTRY", "/proc/self/kestrova-no-registry/registry.bin", FALSE);
}

GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB) {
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
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), 1.0);

    const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    GObjectPtr<WebKitWebContext> context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", pressure.get(), nullptr)));
    // Every web process runs in WebKit's bubblewrap sandbox: its own mount, pid, user and
    // network namespaces, with a seccomp filter, and none of the user's files.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    // Keeps the scripts and styles that a site's pages share in memory, so each is fetched and
    // compiled once a run instead of once a page.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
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
    webkit_web_view_set_is_muted(view, TRUE);
}

WebKitWebView* MakeEngineView(WebKitWebContext* context) {
    const GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_DENY, nullptr));
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "website-policies", policies.get(), nullptr));
    ApplyEngineSettings(view);
    // The view lies outside the window's visible area: it never takes the keyboard focus, from
    // Tab, a click or the page's own focus().
    gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
    return view;
}

}  // namespace kestrova
