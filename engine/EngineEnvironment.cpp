#include "engine/EngineEnvironment.h"

#include <glib.h>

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

}  // namespace kestrova
