// Pages that try to hang, flood, pop up or download: the run goes on, nothing shows, nothing is
// written.

#include <fstream>
#include <sstream>
#include <string>

#include "support/WebKitFixture.h"

namespace {

class HostilePagesTest : public WebKitRunTest {};

}  // namespace

TEST_F(HostilePagesTest, PagesThatPopUpDownloadOrLoopStillGiveTheirRows) {
    // The redirect leads back to itself and never reaches a page, so the site ends with no found
    // words and the run goes on.
    server.Add("/loop", {"", "text/html", 302, {{"Location", "/loop"}}, false});
    server.AddHtml("/popups",
                   "page-popups<script>window.open('/a'); window.open('/b', '_blank');"
                   "navigator.geolocation.getCurrentPosition(() => {}, () => {});"
                   "Notification.requestPermission();"
                   "navigator.mediaDevices && navigator.mediaDevices.getUserMedia({audio: true})"
                   ".catch(() => {});"
                   "const a = new Audio('/tone.wav'); a.play().catch(() => {});"
                   "const l = document.createElement('a'); l.href = '/file.bin'; l.download = 'x';"
                   "document.body.appendChild(l); l.click();</script>");
    server.Add("/file.bin", {"binary", "application/octet-stream", 200, {}, false});
    server.AddHtml("/frames", "", "");
    // The whole document is given here because a frameset takes the place of the body.
    server.Add("/frameset", {"<!DOCTYPE html><html><frameset cols=\"50%,50%\"><frame src=\"/a\">"
                             "<frame src=\"/b\"></frameset></html>",
                             "text/html",
                             200,
                             {},
                             false});
    server.AddHtml("/a", "token-a");
    server.AddHtml("/b", "token-b");
    // One paragraph is 1008 bytes. The searched word follows only after at least 50 MiB of them,
    // so it is found only if the page is read to its very end.
    const std::string paragraph = "<p>" + std::string(1000, 'x') + "</p>\n";
    std::string big;
    big.reserve(50 * 1024 * 1024 + 100);
    while (big.size() < 50u * 1024 * 1024) big += paragraph;
    big += "big-token";
    server.AddHtml("/big", big);

    // Taken before the run and compared afterwards, so any name that appears in or vanishes from
    // the home folder meanwhile fails the test.
    const std::set<std::string> homeBefore = FilesIn(g_get_home_dir());
    SetLists({server.Url("/loop"), server.Url("/a"), server.Url("/popups"), server.Url("/b"),
              server.Url("/frameset"), server.Url("/big"), server.Url("/a")},
             {"token-a", "token-b", "page-popups", "frame src=\"/a\"", "big-token"});
    RunToEnd();
    // /frameset is credited with its own markup but not with token-a or token-b, although its
    // frames load those pages: the content of frames is not searched. /a is listed twice and gets
    // an entry for each visit.
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{
                                 server.Url("/loop") + ":",
                                 server.Url("/a") + ": token-a",
                                 server.Url("/popups") + ": page-popups",
                                 server.Url("/b") + ": token-b",
                                 server.Url("/frameset") + ": frame src=\"/a\"",
                                 server.Url("/big") + ": big-token",
                                 server.Url("/a") + ": token-a",
                             }));
    EXPECT_TRUE(dialogs.errorReports.empty());
    EXPECT_EQ(FilesIn(g_get_home_dir()), homeBefore) << "nothing is downloaded";
    int shown = 0;
    for (const Gtk::Window* window : Gtk::Window::list_toplevels()) shown += window->get_visible();
    EXPECT_EQ(shown, 1) << "no window but the main one";
}

TEST_F(HostilePagesTest, APageThatReloadsItselfAfterTheRunAddsRowsButMovesNothing) {
    server.AddHtml("/reload",
                   "page-reload<script>setTimeout(() => location.reload(), 1500)</script>");
    SetLists({server.Url("/reload")}, {"page-reload"});
    RunToEnd();
    ASSERT_EQ(form->ListView1.Count(), 1);
    // The script runs again on every load, so each reload brings the next one 1500 ms later. Three
    // rows mean one from the run and two from reloads.
    ASSERT_TRUE(RunUntil([&] { return form->ListView1.Count() >= 3; }));
    // The added rows must not set a run going again.
    EXPECT_TRUE(Idle());
    EXPECT_EQ(FoundBySite()[2], server.Url("/reload") + ": page-reload");
}

namespace {

// What the test's own process holds, in KiB, as /proc says under `field` (VmRSS, VmHWM).
long OwnMemoryKiB(const std::string& field) {
    // Each line of this file is a name, a colon, blanks and a value.
    std::istringstream status(ReadBytes("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        // rfind from position 0 works as a starts-with test, and the colon makes the whole name
        // match. stol skips the blanks before the number and stops at the unit behind it.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    // Returned when no line carries the field.
    return -1;
}

}  // namespace

// Each dialog's text would be copied whole into the program, which never shows it.
TEST_F(HostilePagesTest, WhatAPagesDialogsSayCannotGrowTheProgram) {
    // The script joins the searched word from two pieces, so the served source does not contain
    // it. It gets into the page only after all the dialogs, including the two from the frame, have
    // returned; a dialog left waiting would leave the word not found.
    server.AddHtml("/dialogs",
                   "<script>const text = 'x'.repeat(64 * 1024 * 1024);"
                   "alert(text); alert(text); confirm(text); prompt(text, text);"
                   "const frame = document.createElement('iframe'); document.body.append(frame);"
                   "frame.contentWindow.alert(text); frame.contentWindow.confirm(text);"
                   "document.body.insertAdjacentHTML('beforeend', 'dialogs-' + 'answered');"
                   "</script>");
    server.AddHtml("/a", "token-a");
    // What the program holds once the engine has shown one page is the start.
    SetLists({server.Url("/a")}, {"token-a"});
    RunToEnd();
    form->SpeedButton8.Click();
    SetLists({server.Url("/dialogs")}, {"dialogs-answered"});
    // Measured after the first run and after clearing its rows, so that the cost of starting the
    // engine is not charged to the dialogs.
    const long before = OwnMemoryKiB("VmRSS");
    // The temporary stream closes at the end of the statement, so the value is written before the
    // run begins.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    RunToEnd();
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{server.Url("/dialogs") + ": dialogs-answered"}));
    // Less than one text whole (each is 64 MiB).
    EXPECT_LT(OwnMemoryKiB("VmHWM") - before, 48 * 1024) << "KiB more at the peak";
}
