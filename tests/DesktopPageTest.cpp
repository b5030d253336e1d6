// Every site as a visitor's desktop browser shows it: a page is laid out in a window of
// 1280 x 720, whatever the component's small box on the window, speaks the user's language
// (en-US where the locale names none) and has what a browser gives pages (requestIdleCallback).

#include "support/WebKitFixture.h"

namespace {

class DesktopPageTest : public WebKitRunTest {};

// Builds the text the page adds from two halves, so that the script's own source never holds it.
std::string Adds(const std::string& condition, const std::string& then) {
    return "<script>addEventListener('load', () => { if (" + condition +
           ") document.body.insertAdjacentHTML('beforeend', '" + then.substr(0, 3) + "' + '" +
           then.substr(3) + "'); })</script>";
}

}  // namespace

TEST_F(DesktopPageTest, APageIsLaidOutAsInADesktopWindow) {
    struct Case {
        const char* path;
        std::string body;
        const char* found;
    };
    const Case cases[] = {
        {"/width", Adds("matchMedia('(min-width: 1024px)').matches", "layout-desktop"),
         "layout-desktop"},
        {"/size", Adds("innerWidth === 1280 && innerHeight === 720", "window-1280x720"),
         "window-1280x720"},
        {"/below-the-top",
         "<div style=\"height: 300px\"></div><p id=\"p\">reviews</p><script>new "
         "IntersectionObserver((seen) => { if (seen[0].isIntersecting) "
         "document.body.insertAdjacentHTML('beforeend', 'seen-' + 'at-300'); })"
         ".observe(document.getElementById('p'))</script>",
         "seen-at-300"},
        {"/idle",
         "<script>requestIdleCallback(() => document.body.insertAdjacentHTML('beforeend', "
         "'idle-' + 'callback-ran'))</script>",
         "idle-callback-ran"},
        {"/language",
         Adds("new Intl.NumberFormat(navigator.language).format(1234567).length > 7",
              "numbers-grouped"),
         "numbers-grouped"},
    };
    std::vector<std::string> sites;
    std::vector<std::string> terms;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        server.AddHtml(c.path, c.body);
        sites.push_back(server.Url(c.path));
        terms.push_back(c.found);
        expected.push_back(server.Url(c.path) + ": " + c.found);
    }
    SetLists(sites, terms);
    RunToEnd();
    EXPECT_EQ(FoundBySite(), expected);
    EXPECT_EQ(form->WebBrowser1.Widget().get_allocated_width(), 265) << "the component's box";
    EXPECT_EQ(form->WebBrowser1.Widget().get_allocated_height(), 57);
}
