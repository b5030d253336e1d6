#include "platform/EngineSetup.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace kestrova {
namespace {

unsigned DefaultMemoryLimitMiB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    const unsigned long long quarter = pages > 0 && pageSize > 0
                                           ? static_cast<unsigned long long>(pages) *
                                                 static_cast<unsigned long long>(pageSize) / 4 /
                                                 (1024 * 1024)
                                           : 0;
    return static_cast<unsigned>(std::clamp<unsigned long long>(quarter, 1024, 1u << 20));
}

}  // namespace

void PrepareEngineEnvironment() {
    // Without acceleration the engine gains nothing from sharing its frames as DMA buffers,
    // and the UI process then loads no GL driver for them: measured 4-6 MB less, same speed.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // The window draws without OpenGL as well (about 1.4 MB).
    g_setenv("GDK_GL", "disable", FALSE);
}

GObjectPtr<WebKitWebContext> MakeEngineContext(unsigned memoryLimitMiB) {
    const std::unique_ptr<WebKitMemoryPressureSettings,
                          decltype(&webkit_memory_pressure_settings_free)>
        pressure(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_memory_limit(
        pressure.get(), memoryLimitMiB != 0 ? memoryLimitMiB : DefaultMemoryLimitMiB());
    // Far above any real page: the engine only starts freeing memory near the limit, checks
    // every second (a page can allocate gigabytes in less), and ends the process at it.
    // Each threshold must stay below the next: set from the top down.
    webkit_memory_pressure_settings_set_kill_threshold(pressure.get(), 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), 0.8);
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), 1.0);

    const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    GObjectPtr<WebKitWebContext> context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", pressure.get(), nullptr)));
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
    // The body markup does not depend on playback: without media support no page starts the
    // media framework (which writes a registry to the user's cache folder).
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_web_view_set_is_muted(view, TRUE);
}

}  // namespace kestrova
