#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "engine/EngineEnvironment.h"

int main(int argc, char** argv) {
    // Listing the tests needs no display; running them does, and GTK would only stop with a
    // trap without one.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && g_getenv("DISPLAY") == nullptr && g_getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "ui_tests needs a display. Run some tests with scripts/test 'Suite.*', "
                     "or this program under xvfb-run -a.\n");
        return 2;
    }
    const kestrova::EngineEnvironment environment;  // as the program does
    // As in the program: a file-size limit fails a write instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
