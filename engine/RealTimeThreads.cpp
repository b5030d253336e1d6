#include "engine/RealTimeThreads.h"

#include <dlfcn.h>

namespace kestrova {

void KeepEngineThreadsOutOfRealTime() {
    // WebKit's own switch, exported by its library but in no public header: looked up, not
    // linked, so that a WebKit without it still runs the program.
    using Singleton = void* (*)();
    using SetEnabled = void (*)(void* self, bool enabled);
    static const auto singleton =
        reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads9singletonEv"));
    static const auto setEnabled =
        reinterpret_cast<SetEnabled>(dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads10setEnabledEb"));
    if (singleton == nullptr || setEnabled == nullptr) return;
    // Demotes the threads promoted already, and no thread is promoted after.
    setEnabled(singleton(), false);
}

}  // namespace kestrova
