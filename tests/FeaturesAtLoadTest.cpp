// Pages that call, at load, a web feature that reaches the program's own process (its windows,
// permissions, printing, downloads, how views are drawn): the program lives through each, nothing
// shows, nothing is written, and each page reads as Chromium reads it.

#include <set>
#include <string>
#include <vector>

#include "support/WebKitFixture.h"

namespace {

class FeaturesAtLoadTest : public WebKitRunTest {};

// Each case of tests/pages/features.html and what Chromium shows of it (bench/peer/peer.mjs: a new
// context per site, 1280 x 720, the same quiet rule). Where this engine has no such feature
// (picture-in-picture, payment, credentials, file system pickers, WebGPU, a select's picker) or
// answers otherwise (Chromium grants a wake lock, leaves notifications and screen capture
// unanswered, finds no camera), only that the page's script went on is compared.
struct Case {
    const char* name;
    const char* shown;
};
constexpr Case kCases[] = {
    {"view-transition",
     "view-transition-went-on vt-callback vt-update-fulfilled vt-ready-fulfilled "
     "vt-finished-fulfilled"},
    {"view-transition-async",
     "view-transition-async-went-on vta-callback vta-update-fulfilled vta-ready-fulfilled "
     "vta-finished-fulfilled"},
    {"view-transition-throws",
     "view-transition-throws-went-on vtt-update-rejected-RangeError vtt-ready-rejected-RangeError "
     "vtt-finished-rejected-RangeError"},
    {"view-transition-skipped",
     "view-transition-skipped-went-on vts-ready-rejected-AbortError vts-callback "
     "vts-update-fulfilled vts-finished-fulfilled"},
    {"view-transition-none",
     "view-transition-none-went-on vtn-update-fulfilled vtn-ready-fulfilled "
     "vtn-finished-fulfilled"},
    {"view-transition-twice",
     "view-transition-twice-went-on vt1-ready-rejected-AbortError vt1-callback "
     "vt1-update-fulfilled vt1-finished-fulfilled vt2-callback vt2-update-fulfilled "
     "vt2-ready-fulfilled vt2-finished-fulfilled"},
    {"view-transition-across", "landed view-transition-landed-went-on"},
    {"popover", "popover-open popover-went-on"},
    {"dialog", "dialog-open dialog-went-on"},
    {"fullscreen", "fullscreen-went-on fullscreen-rejected-TypeError"},
    {"picture-in-picture", "picture-in-picture-went-on"},
    {"share", "share-threw-TypeError share-went-on"},
    {"payment", "payment-went-on"},
    {"credentials-get", "credentials-get-went-on"},
    {"credentials-create", "credentials-create-went-on"},
    {"file-input", "file-input-went-on"},
    {"file-picker", "file-picker-went-on"},
    {"notification", "notification-went-on"},
    {"clipboard-write", "clipboard-write-went-on write-rejected-NotAllowedError"},
    {"clipboard-read", "clipboard-read-went-on read-rejected-NotAllowedError"},
    {"wake-lock", "wake-lock-went-on"},
    {"user-media", "user-media-went-on"},
    {"display-media", "display-media-went-on"},
    {"webgl", "webgl-context webgl-went-on"},
    {"webgl2", "webgl2-context webgl2-went-on"},
    {"webgpu", "webgpu-went-on"},
    {"print", "print-went-on"},
    {"link-download", "link-download-went-on"},
    {"blob-download", "blob-download-went-on"},
    {"color-picker", "color-picker-threw-NotAllowedError color-picker-went-on"},
    {"date-picker", "date-picker-threw-NotAllowedError date-picker-went-on"},
    {"select-picker", "select-picker-went-on"},
};

}  // namespace

TEST_F(FeaturesAtLoadTest, TheProgramLivesThroughEachAndReadsItsPageAsChromium) {
    LocalServer::Page page;
    page.body = ReadBytes(KESTROVA_TEST_PAGES "/features.html");
    server.Add("/features.html", page);
    std::vector<std::string> sites, terms, expected;
    for (const Case& feature : kCases) {
        sites.push_back(server.Url(std::string("/features.html?") + feature.name));
        terms.emplace_back(feature.shown);
        expected.push_back(sites.back() + ": " + feature.shown);
    }
    const std::set<std::string> homeBefore = FilesIn(g_get_home_dir());
    SetLists(sites, terms);
    RunToEnd();
    EXPECT_EQ(FoundBySite(), expected);
    EXPECT_TRUE(dialogs.errorReports.empty());
    EXPECT_EQ(FilesIn(g_get_home_dir()), homeBefore) << "nothing is downloaded";
    int shown = 0;
    for (const Gtk::Window* window : Gtk::Window::list_toplevels()) shown += window->get_visible();
    EXPECT_EQ(shown, 1) << "no window but the main one";
}
