#include "engine/core/BrowserLanguages.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(BrowserLanguages, ALocaleThatNamesNoLanguageGivesPagesEnUs) {
    struct Case {
        std::vector<std::string> localeNames;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"C"}, {"en-US"}},
        {{"C.UTF-8", "C"}, {"en-US"}},
        {{"POSIX", "C"}, {"en-US"}},
        {{}, {"en-US"}},
        // A language of the user's: the engine's own choice from it stands.
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {}},
        {{"en_GB.UTF-8", "en_GB", "en", "C"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserLanguages(c.localeNames), c.expected)
            << (c.localeNames.empty() ? "" : c.localeNames.front());
    }
}

}  // namespace
}  // namespace kestrova
