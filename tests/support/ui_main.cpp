#include <gtest/gtest.h>

#include <csignal>

#include "platform/EngineSetup.h"

int main(int argc, char** argv) {
    kestrova::PrepareEngineEnvironment();  // as the program does
    // As in the program: a file-size limit fails a write instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
