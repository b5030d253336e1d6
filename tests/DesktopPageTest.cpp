// Every site as a visitor's desktop browser shows it: a page is laid out in a window of
// 1280 x 720, whatever the component's small box on the window, speaks the user's language
// (en-US where the locale names none) and has what a browser gives pages (requestIdleCallback,
// screen.orientation, navigator.storage).

#include <glibmm/main.h>

#include "support/TestFiles.h"
#include "support/WebKitFixture.h"

// After gtkmm: X11's macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

// A page that adds the text found to its body when what it tests holds.
struct Case {
    const char* path;
    std::string body;
    const char* found;
};

class DesktopPageTest : public WebKitRunTest {
protected:
    // Serves the pages and lists them, each with the text it adds as a term; answers the rows
    // expected when every page adds its text.
    std::vector<std::string> ListPages(const std::vector<Case>& cases) {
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
        return expected;
    }
};

// Builds the text the page adds from two halves, so that the script's own source never holds it.
std::string Adds(const std::string& condition, const std::string& then) {
    return "<script>addEventListener('load', () => { if (" + condition +
           ") document.body.insertAdjacentHTML('beforeend', '" + then.substr(0, 3) + "' + '" +
           then.substr(3) + "'); })</script>";
}

// What the window manager says of the window: minimized (out of sight) or not.
bool WindowManagerSaysMinimized(Gtk::Window& window) {
    GdkWindow* gdkWindow = window.get_window()->gobj();
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdkWindow),
                       gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 64,
                       False, XA_ATOM, &type, &format, &count, &remaining, &data);
    bool hidden = false;
    const Atom hiddenAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_HIDDEN");
    for (unsigned long i = 0; data != nullptr && i < count; ++i)
        hidden = hidden || reinterpret_cast<const Atom*>(data)[i] == hiddenAtom;
    if (data != nullptr) XFree(data);
    return hidden;
}

}  // namespace

TEST_F(DesktopPageTest, APageIsLaidOutAsInADesktopWindow) {
    const std::vector<Case> cases = {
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
        {"/lazy-image",
         "<div style=\"height: 300px\"></div><img loading=\"lazy\" src=\"/pixel.png\" "
         "onload=\"document.body.insertAdjacentHTML('beforeend', 'lazy-' + 'image-loaded')\">",
         "lazy-image-loaded"},
        {"/lazy-frame",
         "<div style=\"height: 300px\"></div><iframe loading=\"lazy\" src=\"/framed\" "
         "onload=\"document.body.insertAdjacentHTML('beforeend', 'lazy-' + 'frame-loaded')\">"
         "</iframe>",
         "lazy-frame-loaded"},
        {"/orientation",
         Adds("screen.orientation.type === 'landscape-primary'", "orientation-landscape"),
         "orientation-landscape"},
        {"/storage",
         "<script>navigator.storage.estimate().then((e) => { if (e.quota > 0) "
         "document.body.insertAdjacentHTML('beforeend', 'storage-' + 'estimated'); })</script>",
         "storage-estimated"},
        {"/idle",
         "<script>requestIdleCallback(() => document.body.insertAdjacentHTML('beforeend', "
         "'idle-' + 'callback-ran'))</script>",
         "idle-callback-ran"},
        {"/language",
         Adds("new Intl.NumberFormat(navigator.language).format(1234567).length > 7",
              "numbers-grouped"),
         "numbers-grouped"},
    };
    // A one-pixel PNG.
    LocalServer::Page pixel;
    gsize pixelSize = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> pixelBytes(
        g_base64_decode(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kg"
            "AAAABJRU5ErkJggg==",
            &pixelSize),
        &g_free);
    pixel.body.assign(reinterpret_cast<const char*>(pixelBytes.get()), pixelSize);
    pixel.contentType = "image/png";
    server.Add("/pixel.png", pixel);
    server.AddHtml("/framed", "framed");
    const std::vector<std::string> expected = ListPages(cases);
    RunToEnd();
    EXPECT_EQ(FoundBySite(), expected);
    EXPECT_EQ(form->WebBrowser1.Widget().get_allocated_width(), 265) << "the component's box";
    EXPECT_EQ(form->WebBrowser1.Widget().get_allocated_height(), 57);
}

// Each visit tells what it finds left from an earlier one, then leaves all it can: a cookie,
// local, session and IndexedDB storage, the window's name, a service worker.
TEST_F(DesktopPageTest, EverySiteIsANewVisitorInEveryRun) {
    // The page the bench's visitor workload loads too.
    ServeVisitPage();
    const Copies visits = CopiesOf("/visit", 16, "first-visit", 1);
    SetLists(visits.sites, {"first-visit", "returning-"});
    // No view that registered a worker serves another page; nor do they pile up.
    size_t mostViews = 0;
    sigc::connection counter = Glib::signal_timeout().connect(
        [&] {
            mostViews = std::max(mostViews, Views().size());
            return true;
        },
        10);
    for (int run = 1; run <= 2; ++run) {
        RunToEnd();
        EXPECT_EQ(FoundBySite(), visits.expected) << "run " << run;
        form->SpeedButton8.Click();  // Clear Status, as between two checks
    }
    counter.disconnect();
    EXPECT_LE(mostViews, 3u * kestrova::kPagesInFlight) << "views at once";
}

// Run by window_manager_test.sh, on a display of its own with a window manager; skipped on the
// shared display, which has none.
TEST_F(DesktopPageTest, PagesStayVisibleToThemselvesWhileTheWindowIsMinimized) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!GDK_IS_X11_SCREEN(screen) ||
        g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "unknown") == 0) {
        GTEST_SKIP() << "needs a window manager (window_manager_test.sh)";
    }
    const std::vector<Case> cases = {
        {"/visible",
         Adds("document.visibilityState === 'visible' && !document.hidden", "page-visible"),
         "page-visible"},
        // Each step changes the document, so the page is read only once the chain has ended.
        {"/frames",
         "<p id=\"n\"></p><script>let frames = 0; function frame() { n.textContent = frames; "
         "if (++frames < 30) requestAnimationFrame(frame); else "
         "document.body.insertAdjacentHTML('beforeend', 'frames-' + 'ran'); } "
         "requestAnimationFrame(frame);</script>",
         "frames-ran"},
        {"/timers",
         "<p id=\"n\"></p><script>let ticks = 0; function tick() { n.textContent = ticks; if "
         "(++ticks < 8) setTimeout(tick, 100); else document.body.insertAdjacentHTML('beforeend', "
         "'timers-' + 'ran'); } tick();</script>",
         "timers-ran"},
        {"/animation",
         "<style>@keyframes grow { from { width: 1px } to { width: 50px } }</style><div "
         "id=\"box\" style=\"animation: grow 300ms\"></div><script>document.getElementById('box')"
         ".addEventListener('animationend', () => document.body.insertAdjacentHTML('beforeend', "
         "'animation-' + 'ended'));</script>",
         "animation-ended"},
    };
    const std::vector<std::string> expected = ListPages(cases);
    form->iconify();  // as the window's minimize button asks the window manager
    ASSERT_TRUE(RunUntil([&] { return WindowManagerSaysMinimized(*form); }))
        << "the window manager did not minimize the window";
    // Pages loaded in views made before and after the window went down.
    for (int run = 1; run <= 2; ++run) {
        form->SpeedButton8.Click();
        RunToEnd();
        EXPECT_EQ(FoundBySite(), expected) << "run " << run;
    }
    form->deiconify();
}

// What a page can tell of its visit is a new visitor's in a new tab of a desktop browser, in
// whichever view it is loaded and whatever that view served before: no copy, validator or
// redirect another site (or the same page listed before) left in the engine's memory, the
// history of a new tab, a window of at least 1280 x 720 on a screen as large, with the focus.
TEST_F(DesktopPageTest, APageSeesANewTabOfADesktopBrowserWhateverItsViewServedBefore) {
    const auto script = [](const std::string& body, std::map<std::string, std::string> headers) {
        LocalServer::Page page;
        page.body = body;
        page.contentType = "text/javascript";
        page.headers = std::move(headers);
        return page;
    };
    // Empty answers are never kept: each script has a body.
    server.Add("/kept.js", script("var kept;", {{"Cache-Control", "max-age=3600"}}));
    server.Add("/etag.js",
               script("var etag;", {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}}));
    server.Add("/dated.js",
               script("var dated;", {{"Cache-Control", "no-cache"},
                                     {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}}));
    LocalServer::Page moved;
    moved.status = 301;
    moved.headers = {{"Location", "/kept.js"}};
    server.Add("/moved.js", moved);
    std::string shared;
    for (const char* path : {"/kept.js", "/etag.js", "/dated.js", "/moved.js"})
        shared += "<script src='" + server.Url(path) + "'></script>";
    const std::string checks =
        "<script>addEventListener('load', () => document.body.insertAdjacentHTML('beforeend',"
        " 'his' + 'tory-' + history.length + (outerWidth >= 1280 && outerHeight >= 720 &&"
        " screen.width >= 1280 && screen.height >= 720 && document.hasFocus() ? ' desk' +"
        " 'top-window' : '')))</script>";
    server.AddHtml("/page", shared + checks);
    // Each entry another site than the one before, or the same page again: more entries than
    // views, so that views serve one after another.
    std::vector<std::string> sites;
    for (int i = 0; i < 12; ++i)
        sites.push_back(i % 3 == 2 ? server.UrlOn("localhost", "/page") : server.Url("/page"));
    std::vector<std::string> expected;
    for (const std::string& site : sites) expected.push_back(site + ": history-2 desktop-window");
    for (const int inFlight : {1, kestrova::kPagesInFlight}) {
        SCOPED_TRACE(std::to_string(inFlight) + " in flight");
        kestrova::WebKitEngine::Options options;
        options.pagesInFlight = inFlight;
        UseEngine(options);
        SetLists(sites, {"history-2", "desktop-window"});
        const int before = server.Requests("/kept.js");
        const int movedBefore = server.Requests("/moved.js");
        RunToEnd();
        EXPECT_EQ(FoundBySite(), expected);
        EXPECT_EQ(server.Requests("/kept.js") - before, 2 * static_cast<int>(sites.size()))
            << "every page fetched the script, and the redirect's target, anew";
        EXPECT_EQ(server.Requests("/moved.js") - movedBefore, static_cast<int>(sites.size()));
        EXPECT_EQ(server.ConditionalRequests("/etag.js"), 0) << "no validator of another visit";
        EXPECT_EQ(server.ConditionalRequests("/dated.js"), 0);
    }
}
