/*
 * Checks the two helpers that shape an error's text: SystemErrorText gives the wording of an errno
 * value without a stop, and WithFullStop adds one where the last byte calls for it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/core/MessageText.h"

using kestrova::SystemErrorText;
using kestrova::WithFullStop;

// The last byte decides: a stop is added only if it is greater than '.', 0x2E. So '/' (0x2F) gets
// one, while '-' (0x2D), '!', blank and tab do not. The byte must be compared as unsigned, or 0xA9
// would be negative and "café" would go without.
TEST(WithFullStop, AddsAStopOnlyAfterBytesBeyondTheStop) {
    const std::pair<std::string, std::string> cases[] = {
        {"Disk full", "Disk full."},
        {"Really?", "Really?."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"ends in blank ", "ends in blank "},
        {"", ""},
        {"path/", "path/."},
        {"code 7", "code 7."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},  // last byte >= 128
        {"a-", "a-"},
        {"tab\t", "tab\t"},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(WithFullStop(message), shown) << message;
}

TEST(SystemErrorText, HasNoTrailingStopOrBlank) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
}
