// Large but legitimate pages are read as a browser reads them: the engine's memory bound follows
// what the machine has.

#include <unistd.h>

#include <string>

#include "support/WebKitFixture.h"

namespace {

class LargePagesTest : public WebKitRunTest {};

// A 40 MiB static document lays out in about 2.6 GiB of its web process, past the fixed 2 GiB
// that used to end it.
TEST_F(LargePagesTest, AFortyMiBStaticPageIsRead) {
    const unsigned long long machineMiB =
        static_cast<unsigned long long>(::sysconf(_SC_PHYS_PAGES)) *
            static_cast<unsigned long long>(::sysconf(_SC_PAGE_SIZE)) >>
        20;
    if (machineMiB < 6144)
        GTEST_SKIP() << "needs a machine of 6 GiB or more: " << machineMiB << " MiB";
    std::string body = "<h1>token-start</h1>";
    for (int i = 0; body.size() < (40u << 20); ++i)
        body += "<p>Paragraph " + std::to_string(i) + " with some words of text in it.</p>\n";
    body += "<p>token-end</p>";
    server.AddHtml("/large", body);
    SetLists({server.Url("/large")}, {"token-start", "token-end"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{server.Url("/large") + ": token-start token-end"}));
    EXPECT_EQ(form->ListView1.Item(0).Problem(), "");
}

}  // namespace
