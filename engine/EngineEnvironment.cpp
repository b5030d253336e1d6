#include "engine/EngineEnvironment.h"

#include <glib.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace kestrova {

EngineEnvironment::EngineEnvironment() {
    // Settings are read from memory, never from or into the user's dconf database (which
    // would appear in the cache folder).
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    // Without a runtime folder the engine would put its sandbox's files in the user's cache
    // folder and leave them there: a private one lives as long as the program.
    if (g_getenv("XDG_RUNTIME_DIR") == nullptr) {
        if (gchar* folder = g_dir_make_tmp("kestrova-runtime-XXXXXX", nullptr)) {
            privateRuntimeFolder_ = folder;
            g_setenv("XDG_RUNTIME_DIR", folder, TRUE);
            g_free(folder);
        }
    }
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

// The launcher's own destructor removes what it made.
EngineEnvironment::~EngineEnvironment() { RemoveRuntimeFiles(); }

void EngineEnvironment::RemoveWhatTheEngineLeft() const noexcept {
    launcher_.Remove();
    RemoveRuntimeFiles();
}

void EngineEnvironment::RemoveRuntimeFiles() const noexcept {
    std::error_code ignored;
    if (!privateRuntimeFolder_.empty()) {
        std::filesystem::remove_all(privateRuntimeFolder_, ignored);
        return;
    }
    // The user's own runtime folder: only the sandbox's folders of this process go.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return;
    const std::string ours = "webkit-" + std::to_string(::getpid()) + "-";
    const std::filesystem::path sandboxFolders = std::filesystem::path(runtime) / ".flatpak";
    for (const auto& entry : std::filesystem::directory_iterator(sandboxFolders, ignored)) {
        if (entry.path().filename().string().rfind(ours, 0) == 0)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace kestrova
