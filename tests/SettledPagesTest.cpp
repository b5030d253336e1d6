// Pages as the web has them: frames, script redirects, media, content that arrives after the
// load. A page is read once it has settled, so the same page gives the same rows in every run,
// the rows a browser shows a moment after the load.

#include <atomic>
#include <map>
#include <thread>

#include <webkit2/webkit2.h>

#include "support/WebKitFixture.h"

namespace {

// Appends a paragraph; the texts the tests look for are built by the scripts from two halves,
// so that a script's own source never holds them.
constexpr const char* kAdd =
    "<script>function add(a, b) { document.body.insertAdjacentHTML('beforeend', "
    "'<p>' + a + b + '</p>'); }</script>";

// Keeps the other core busy while it lives, as another program would.
class BusyCore {
public:
    BusyCore()
        : thread_([this] {
              // Nothing but the flag passes between the two threads, so a relaxed load is enough;
              // the empty body makes the loop burn processor time instead of sleeping.
              while (!stop_.load(std::memory_order_relaxed)) {
              }
          }) {}
    // The flag has to be set before the join, or the join would wait for a loop that never ends.
    // Without the join, destroying a running std::thread would terminate the program.
    ~BusyCore() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared ahead of thread_ because members are initialised in the order of declaration: the
    // new thread reads the flag at once, so it must exist by then.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SettledPagesTest : public WebKitRunTest {
protected:
    // Puts kAdd in front of the body, so add() is already defined when the page's own scripts run.
    // The head is passed on separately, for a page that needs a meta element there.
    void AddPage(const std::string& path, const std::string& body, const std::string& head = {}) {
        server.AddHtml(path, kAdd + body, head);
    }
};

}  // namespace

// Runs one list of sites ten times beside a busy thread and compares each run with the same
// expected rows, so a page read too early or too late in a single run fails the test and the trace
// names that run.
TEST_F(SettledPagesTest, TheSamePageGivesTheSameRowsInEveryRunWhateverTheLoad) {
    struct Case {
        const char* path;
        std::string body;
        std::string head;
        const char* found;  // the term the settled page holds; every other one is Not Found
    };
    // The cases differ in what brings the text: timers, an animation frame, load events, fetches,
    // redirects by script or meta element, and an interval that never stops. "/ticker" must still
    // be read although it keeps changing, and "/beyond-cap" must be read before its timer of 8000
    // ms fires, so its text is expected nowhere.
    const Case cases[] = {
        {"/zero", "<script>setTimeout(() => add('t-', 'zero'), 0)</script>", "", "t-zero"},
        {"/one-ms", "<script>setTimeout(() => add('t-', 'one-ms'), 1)</script>", "", "t-one-ms"},
        {"/nested",
         "<script>setTimeout(() => setTimeout(() => setTimeout(() => add('t-', 'nested'), 0), 0),"
         " 0)</script>",
         "", "t-nested"},
        {"/frame", "<script>requestAnimationFrame(() => add('t-', 'frame'))</script>", "",
         "t-frame"},
        {"/ready",
         "<script>document.addEventListener('DOMContentLoaded', () => setTimeout(() =>"
         " add('t-', 'ready'), 0))</script>",
         "", "t-ready"},
        {"/onload",
         "<script>addEventListener('load', () => setTimeout(() => add('t-', 'onload'), 0))"
         "</script>",
         "", "t-onload"},
        {"/slow-answer",
         "<script>addEventListener('load', () => fetch('/data-slow').then(r => r.text())"
         ".then(t => add(t, '')))</script>",
         "", "t-slow"},
        {"/late-fetch",
         "<script>addEventListener('load', () => setTimeout(() => fetch('/data-late')"
         ".then(r => r.text()).then(t => add(t, '')), 300))</script>",
         "", "t-late"},
        {"/parse-redirect",
         "JS"
         "PAGE<script>location.replace('/target')</script>",
         "", "t-target"},
        {"/load-redirect",
         "JS"
         "PAGE<script>addEventListener('load', () => { location.href = '/target'; })"
         "</script>",
         "", "t-target"},
        {"/meta",
         "JS"
         "PAGE",
         "<meta http-equiv=\"refresh\" content=\"0; url=/target\">", "t-target"},
        {"/ticker",
         "<p id=\"n\"></p><script>add('t-', 'ticker'); let n = 0; setInterval(() =>"
         " document.getElementById('n').textContent = n++, 40)</script>",
         "", "t-ticker"},
        {"/beyond-cap", "<script>setTimeout(() => add('JS', 'PAGE'), 8000)</script>", "", ""},
    };
    std::vector<std::string> sites;
    for (const Case& page : cases) {
        AddPage(page.path, page.body, page.head);
        sites.push_back(server.Url(page.path));
    }
    // Three of the cases lead here. Its text is also joined by a script, so finding "t-target"
    // shows that the script ran.
    server.AddHtml("/target", "<script>document.write('t-' + 'target')</script>");
    server.Add("/data-slow", {"t-slow", "text/plain", 200, {}, false, 300});
    server.Add("/data-late", {"t-late", "text/plain", 200, {}, false, 0});
    // The terms are looked for on all the sites, so a word from the wrong page would lengthen a
    // row. "JSPAGE" stands on the pages that redirect and is expected in no row: finding it would
    // mean that such a page was read before it moved on.
    const std::vector<std::string> terms = {"t-zero",   "t-one-ms", "t-nested", "t-frame",
                                            "t-ready",  "t-onload", "t-slow",   "t-late",
                                            "t-target", "t-ticker", "JSPAGE"};
    // A row is the address, a colon and the found term after a space, as in "<address>/zero:
    // t-zero". With an empty term the row ends at the colon, with no space after it.
    std::vector<std::string> expected;
    for (const Case& page : cases) {
        expected.push_back(server.Url(page.path) + ":" +
                           (*page.found != '\0' ? std::string(" ") + page.found : ""));
    }

    // Lives until the end of the test, so the load lasts through all ten runs.
    const BusyCore busy;
    SetLists(sites, terms);
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        // Empties the results table, so the rows compared below come from this run alone.
        form->SpeedButton8.Click();
        RunToEnd();
        EXPECT_EQ(FoundBySite(), expected);
    }
    EXPECT_TRUE(dialogs.errorReports.empty());
}

// Checks both the rows and the engine's tally of why pages waited. The rows alone would not tell a
// page read at its load from one that waited for nothing.
TEST_F(SettledPagesTest, APageThatCannotChangeIsReadAtItsLoadAndEveryOtherWaits) {
    // The opening of a timer call; the pages below add the text and the delay, as in "'t-' +
    // 'comment'), 200)". A page read at its load would miss what arrives 200 ms later.
    const std::string later = "setTimeout(() => document.body.insertAdjacentHTML('beforeend', ";
    server.AddHtml("/static", "<h1>t-static</h1><img src=\"/pixel\" alt=\"on sale\">");
    // A script that only sets an element's title: nothing of it is left to run.
    server.AddHtml("/titled",
                   "<h1 id=\"h\">x</h1><script>document.getElementById('h').title = "
                   "'t-' + 'titled' + document.querySelectorAll('h1').length</script>");
    // Code after a line comment ended by a carriage return alone: it runs.
    server.AddHtml("/comment",
                   "<script>document.title // x\r" + later + "'t-' + 'comment'), 200)\n</script>");
    // No page is added under "/missing", so the image fails and its handler starts the timer. The
    // page has no script element, which leaves the attribute as the one reason to wait.
    server.AddHtml("/handler",
                   "<img src=\"/missing\" onerror=\"" + later + "'t-' + 'handler'), 200)\">");
    // The script takes its own element out of the document while its timer is pending. A look at
    // the finished document would find no script, so the reason to wait has to come from the
    // source.
    server.AddHtml(
        "/gone-script",
        "<script>" + later + "'t-' + 'gone'), 200); document.currentScript.remove()</script>");
    server.AddHtml("/framed", "<iframe src=\"/child\"></iframe>");
    // The timer belongs to the frame but writes into the page around it, whose own source holds no
    // script. That page is therefore counted under "a frame".
    server.AddHtml("/child",
                   "<script>setTimeout(() => parent.document.body.insertAdjacentHTML('beforeend', "
                   "'t-' + 'framed'), 200)</script>");
    // The markup could not change by itself; the header alone sends the page on. A read at this
    // page's load would find "JSPAGE" instead of "t-target".
    server.Add("/refreshed", {"<!DOCTYPE html><html><body>JSPAGE</body></html>",
                              "text/html",
                              200,
                              {{"Refresh", "0; url=/target"}},
                              false,
                              0});
    server.AddHtml("/target", "t-target");
    server.Add("/pixel", {"GIF89a", "image/gif", 200, {}});
    const std::vector<std::string> sites = {server.Url("/static"),      server.Url("/titled"),
                                            server.Url("/comment"),     server.Url("/handler"),
                                            server.Url("/gone-script"), server.Url("/framed"),
                                            server.Url("/refreshed")};
    const std::vector<std::string> expected = {
        server.Url("/static") + ": t-static",    server.Url("/titled") + ": t-titled1",
        server.Url("/comment") + ": t-comment",  server.Url("/handler") + ": t-handler",
        server.Url("/gone-script") + ": t-gone", server.Url("/framed") + ": t-framed",
        server.Url("/refreshed") + ": t-target"};
    // Five of the seven sites wait: "/comment" and "/gone-script" for a script, and "/handler",
    // "/framed" and "/refreshed" for one reason each. "/static" and "/titled" do not wait, nor
    // does "/target", which makes the three reads at load checked below.
    const std::map<std::string, int> waited = {{"a Refresh header", 1},
                                               {"a frame", 1},
                                               {"a script", 2},
                                               {"an event handler attribute", 1}};
    for (const bool bothWays : {false, true}) {
        SCOPED_TRACE(bothWays ? "read both ways" : "read once");
        kestrova::WebKitEngine::Options options;
        options.readBothWays = bothWays;
        // The look at the source alone: a web process that has run a page's 200 ms timer before
        // it answers (a busy machine) would let that page be read early, rightly, and move the
        // counts below.
        options.followPendingWork = false;
        // A new engine for each pass, as the options are handed over here and the counts below are
        // those of a single pass.
        UseEngine(options);
        SetLists(sites, {"t-static", "t-titled1", "t-comment", "t-handler", "t-gone", "t-framed",
                         "t-target", "JSPAGE"});
        RunToEnd();
        EXPECT_EQ(FoundBySite(), expected);
        const kestrova::ReadTally& reads = webkit->Reads();
        EXPECT_EQ(reads.readAtLoad, 3) << "the static page, the titled one, the one refreshed to";
        EXPECT_EQ(reads.waitedBecause, waited);
        // With the option on, the pages compared are as many as those read at their load, and none
        // may differ between its two readings. With it off, nothing is compared.
        EXPECT_EQ(reads.comparedBothWays, bothWays ? 3 : 0);
        EXPECT_TRUE(reads.differingBothWays.empty());
        EXPECT_TRUE(dialogs.errorReports.empty());
    }
}

// Pages whose words the engine decodes before it parses them: a shift of ISO-2022-JP inside a
// word, character references in an attribute, a character set named late. Each waits, and
// gives the rows a browser shows a moment after the load.
TEST_F(SettledPagesTest, WhatTheEngineDecodesIntoSomethingThatActsIsWaitedFor) {
    // The opening of a timer call again, completed by the page that uses it with the second half
    // of the word and a delay of 200 ms.
    const std::string later = "setTimeout(() => document.body.append('t-' + ";
    const auto add = [&](const std::string& path, const std::string& html,
                         const std::string& type) {
        // Built by hand because the content type matters here: it names ISO-2022-JP for three of
        // the pages and no character set for the others.
        LocalServer::Page page;
        page.body = "<!DOCTYPE html><html>" + html + "</html>";
        page.contentType = type;
        server.Add(path, std::move(page));
    };
    const std::string iso = "text/html; charset=iso-2022-jp";
    // The bytes ESC ( B switch to ASCII, which is already in force, so they decode to nothing and
    // the parser sees "refresh". In the raw bytes the word is broken after "ref".
    add("/iso-refresh", "<meta http-equiv=\"ref\x1B(Bresh\" content=\"0;url=/target\">t-before",
        iso);
    add("/iso-script", "t-before<scr\x1B(Bipt>" + later + "'late'), 200)</script>", iso);
    // The shift splits the tag name "iframe". Once decoded, the frame runs the script in its
    // srcdoc, which adds "t-srcdoc" to the outer page 200 ms later.
    add("/iso-frame",
        "t-before<ifr\x1B(Bame srcdoc=\"<script>setTimeout(() => parent.document.body.append("
        "'t-' + 'srcdoc'), 200)</script>\"></iframe>",
        iso);
    // The reference &#114; stands for "r", and &#x52; in the next page for "R". Both attributes
    // read "refresh" once decoded, as letter case does not matter there, and the second shows it
    // for a value without quotes.
    add("/decimal", "<meta http-equiv=\"&#114;efresh\" content=\"0;url=/target\">t-before",
        "text/html");
    add("/hex", "<meta http-equiv=&#x52;EFRESH content=\"0;url=/target\">t-before", "text/html");
    // The comment of 1100 letters pushes the meta element beyond the first 1,024 bytes, where a
    // character set is looked for before parsing. The two bytes of the last letter match the term
    // only if the page ends up decoded as UTF-8.
    add("/late-charset",
        "<!-- " + std::string(1100, 'x') + " --><meta charset=\"utf-8\"><p>t-caf\xC3\xA9</p>",
        "text/html");
    server.AddHtml("/target", "t-target");
    // The expected rows refer to these paths by position, so the two lists must change together:
    // sites[2] is "/decimal" and sites[4] is "/iso-frame".
    const std::vector<std::string> paths = {"/iso-refresh", "/iso-script", "/decimal",
                                            "/hex",         "/iso-frame",  "/late-charset"};
    std::vector<std::string> sites;
    for (const std::string& path : paths) sites.push_back(server.Url(path));
    const std::vector<std::string> expected = {
        sites[0] + ": t-target", sites[1] + ": t-before t-late",   sites[2] + ": t-target",
        sites[3] + ": t-target", sites[4] + ": t-before t-srcdoc", sites[5] + ": t-caf\xC3\xA9"};
    // The three ISO-2022-JP pages share one reason whatever they hide, since an escape sequence
    // ends the scan before any word is judged. "/decimal" and "/hex" count as refreshes, so the
    // six sites are accounted for.
    const std::map<std::string, int> waited = {
        {"not scanned (escape sequences)", 3}, {"a refresh", 2}, {"a character set named late", 1}};
    for (const bool bothWays : {false, true}) {
        SCOPED_TRACE(bothWays ? "read both ways" : "read once");
        kestrova::WebKitEngine::Options options;
        options.readBothWays = bothWays;
        UseEngine(options);
        SetLists(sites, {"t-before", "t-target", "t-late", "t-srcdoc", "t-caf\xC3\xA9"});
        RunToEnd();
        EXPECT_EQ(FoundBySite(), expected);
        const kestrova::ReadTally& reads = webkit->Reads();
        EXPECT_EQ(reads.readAtLoad, 3) << "where the three refreshes lead";
        EXPECT_EQ(reads.waitedBecause, waited);
        EXPECT_TRUE(reads.differingBothWays.empty());
    }
}

TEST_F(SettledPagesTest, FramesLoadAndWhatTheyWriteIntoTheirParentIsFound) {
    // The child holds a text of its own and writes another into its parent. "frame-content" is
    // searched for but expected in no row: what stays inside a frame is not part of the page.
    const std::string child =
        "frame-content<script>parent.document.body.insertAdjacentHTML('beforeend', 'from-' + "
        "'frame')</script>";
    server.AddHtml("/child", child);
    server.AddHtml("/iframe", "page-iframe<iframe src=\"/child\"></iframe>");
    // The frame is created in the load handler, so its request starts when the page itself has
    // already loaded. The read has to wait for a frame that the source does not contain.
    server.AddHtml("/late-iframe",
                   "<script>addEventListener('load', () => { const f = document"
                   ".createElement('iframe'); f.src = '/child'; document.body.appendChild(f);"
                   " })</script>");
    // Leaves its words in an HTML comment of the parent. The row expects them to be found, so a
    // page is searched as markup and not just as visible text.
    server.AddHtml("/frameset-child",
                   "<script>parent.document.body.appendChild(parent.document.createComment("
                   "'from-' + 'frameset'))</script>");
    server.Add("/frameset", {"<!DOCTYPE html><html><frameset cols=\"50%,50%\">"
                             "<frame src=\"/frameset-child\"><frame src=\"/child\"></frameset>"
                             "</html>",
                             "text/html",
                             200,
                             {},
                             false});
    SetLists({server.Url("/iframe"), server.Url("/late-iframe"), server.Url("/frameset")},
             {"from-frame", "from-frameset", "frame-content"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{
                                 server.Url("/iframe") + ": from-frame",
                                 server.Url("/late-iframe") + ": from-frame",
                                 server.Url("/frameset") + ": from-frame from-frameset",
                             }));
    // One request from each of the three sites; a page loaded or read twice would raise the
    // number.
    EXPECT_EQ(server.Requests("/child"), 3);
}

TEST_F(SettledPagesTest, ARedirectChainStopsWhereABrowserStopsIt) {
    // Each hop sends the page on to the next; the 21st page is never asked for.
    for (int hop = 0; hop <= 21; ++hop) {
        // "/hop21" is served as well, so the chain would go on if it were asked for. From "/hop0",
        // twenty redirects lead to "/hop20", whose own redirect is the one refused; that page is
        // then read.
        server.AddHtml("/hop" + std::to_string(hop), "hop-" + std::to_string(hop) +
                                                         "-<script>location.replace('/hop" +
                                                         std::to_string(hop + 1) + "')</script>");
    }
    // A reload from the load handler would go on for ever if it were followed. The page is read as
    // it first loaded, with one request to the server, and the next site gets its turn.
    server.AddHtml("/self",
                   "page-self<script>addEventListener('load', () => location.reload())"
                   "</script>");
    server.AddHtml("/a", "token-a");
    SetLists({server.Url("/hop0"), server.Url("/self"), server.Url("/a")},
             {"hop-20-", "hop-19-", "page-self", "token-a"});
    // "hop-19-" is a term too, so that stopping one page early would show up as a different row.
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{server.Url("/hop0") + ": hop-20-",
                                                       server.Url("/self") + ": page-self",
                                                       server.Url("/a") + ": token-a"}));
    EXPECT_EQ(server.Requests("/hop21"), 0);
    EXPECT_EQ(server.Requests("/self"), 1);
}

TEST_F(SettledPagesTest, MediaIsThereForScriptsButNothingPlaysAndNothingIsWritten) {
    // The web process starts with this environment: nothing may appear in these folders. The
    // runtime folder is the session's, not the home folder (its default here would be the
    // cache folder).
    const TempFolder home;
    const TempFolder runtime;
    const char* names[] = {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_STATE_HOME"};
    // An empty optional marks a variable that was not set, which must be removed afterwards and
    // not set to an empty text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = g_getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        g_setenv(name, home.path().c_str(), TRUE);
    }
    // Saved apart from the others because it gets a folder of its own. The check for written files
    // looks at the home folder alone.
    saved.emplace_back("XDG_RUNTIME_DIR",
                       g_getenv("XDG_RUNTIME_DIR")
                           ? std::optional<std::string>(g_getenv("XDG_RUNTIME_DIR"))
                           : std::nullopt);
    g_setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), TRUE);
    // Has to come after the variables are set, since the new engine's web process takes over the
    // environment as it is when the process starts.
    UseEngine({});
    // A sound client would leave its folders here too.
    const auto soundFolders = [] {
        std::set<std::string> names;
        for (const std::string& name : FilesIn(g_get_tmp_dir()))
            if (name.rfind("pulse-", 0) == 0) names.insert(name);
        return names;
    };
    // Folders of this kind may exist before the test, so the sets before and after are compared
    // instead of expecting none.
    const std::set<std::string> soundFoldersBefore = soundFolders();

    // A second of a 440 Hz tone, as a WAV file.
    std::string wav = "RIFF....WAVEfmt ";
    // Appends the lowest byte first, as WAV files store numbers: le(8000, 4) gives the bytes 40 1f
    // 00 00.
    const auto le = [&wav](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // The format block is 16 bytes long: PCM, one channel, 8000 samples a second, 16000 bytes a
    // second, 2 bytes a sample, 16 bits. The data block's length follows from it, as 8000 samples
    // of 2 bytes make 16000.
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(16000, 4);
    // A square wave: nine samples at 8192, then nine at -8192, which is 0xe000 read as a signed
    // number. A period of 18 samples gives about 444 periods a second.
    for (int i = 0; i < 8000; ++i) le(i % 18 < 9 ? 0x2000 : 0xe000, 2);
    server.Add("/tone.wav", {wav, "audio/wav", 200, {}, false});
    server.Add("/attachment",
               {wav, "audio/wav", 200, {{"Content-Disposition", "attachment"}}, false});
    // Tests whether the media interfaces exist and then tries to play. The promise of play() adds
    // "play-played" or "play-refused"; the second is expected, which shows that scripts get an
    // answer instead of waiting for sound.
    server.AddHtml("/probe",
                   "<div id=\"o\"></div><script>const found = [];"
                   "try { new AudioContext(); found.push('audio-' + 'context'); } catch (e) {}"
                   "if (typeof document.createElement('video').canPlayType === 'function')"
                   " found.push('can-' + 'play');"
                   "if (typeof MediaSource === 'function') found.push('media-' + 'source');"
                   "document.getElementById('o').textContent = found.join(' ');"
                   "new Audio('/tone.wav').play().then(() => add('played'), () => add('refused'));"
                   "function add(t) { document.body.insertAdjacentHTML('beforeend', 'play-' + t); }"
                   "</script><audio src=\"/tone.wav\" autoplay></audio>");
    // Two of the sites are the sound itself, once as a plain file and once as a download. Neither
    // is a page, yet both must yield rows with nothing found and let the run end.
    SetLists({server.Url("/probe"), server.Url("/tone.wav"), server.Url("/attachment")},
             {"audio-context", "can-play", "media-source", "play-refused", "play-played"});
    RunToEnd();
    // The environment belongs to the whole test program, so it is put back before the results are
    // checked.
    for (const auto& [name, value] : saved) {
        if (value) {
            g_setenv(name.c_str(), value->c_str(), TRUE);
        } else {
            g_unsetenv(name.c_str());
        }
    }
    EXPECT_EQ(FoundBySite(),
              (std::vector<std::string>{
                  server.Url("/probe") + ": audio-context can-play media-source play-refused",
                  server.Url("/tone.wav") + ":", server.Url("/attachment") + ":"}));
    std::vector<std::string> written;
    // Searches the subfolders too and collects the paths, so a failure names what was written.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        written.push_back(entry.path().string());
    EXPECT_EQ(written, std::vector<std::string>{});
    EXPECT_EQ(soundFolders(), soundFoldersBefore);
}

TEST_F(SettledPagesTest, EveryEntryMovesTheRunOnWhateverItsBytes) {
    // The server reads the path's percent-encoded bytes back.
    server.AddHtml("/caf\xe9", "page-latin1");
    // A byte 0x80 with no lead byte before it is not valid UTF-8. Neither is the single 0xe9
    // above, nor the pair below, an overlong form of the slash.
    server.AddHtml("/\x80x", "page-continuation");
    server.AddHtml("/x\xc0\xaf", "page-overlong");
    // The same bytes are typed into the list unescaped. The last entry has its odd byte in the
    // host name, under a domain reserved for names that never resolve, so it must end with nothing
    // found and without an error report.
    const std::string sites[] = {server.Url("/caf") + "\xe9", server.Url("/") + "\x80x",
                                 server.Url("/x") + "\xc0\xaf", "http://bad\xe9host.invalid/"};
    SetLists({sites[0], sites[1], sites[2], sites[3]},
             {"page-latin1", "page-continuation", "page-overlong"});
    RunToEnd();
    EXPECT_EQ(FoundBySite(), (std::vector<std::string>{
                                 sites[0] + ": page-latin1", sites[1] + ": page-continuation",
                                 sites[2] + ": page-overlong", sites[3] + ":"}));
    EXPECT_TRUE(dialogs.errorReports.empty());
}

TEST_F(SettledPagesTest, StopKeepsAPageThatHasFinishedLoadingButNotOneStillLoading) {
    // After its load the page waits on a request that is never answered: it is settling.
    server.AddHtml("/settling",
                   "page-settling<script>addEventListener('load', () =>"
                   " fetch('/hang'))</script>");
    server.Add("/hang", {"", "text/plain", 200, {}, true});
    server.Add("/loading", {"", "text/html", 200, {}, true});
    SetLists({server.Url("/settling"), server.Url("/a")}, {"page-settling"});
    form->SpeedButton10.Click();
    // Both conditions are needed: the request shows that the load handler has run, and the view
    // must have stopped loading. Pressing Stop sooner would test the other half of this test.
    ASSERT_TRUE(RunUntil(
        [&] { return server.Requests("/hang") > 0 && !webkit_web_view_is_loading(FrontView()); }));
    form->SpeedButton11.Click();
    EXPECT_TRUE(Idle());
    // The program is idle at once, but the row of the page that was settling may arrive a little
    // later, hence the wait. The second site gets no row, as the run never reached it.
    ASSERT_TRUE(RunUntil([&] { return form->ListView1.Count() > 0; }, 2000));
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/settling") + "|page-settling|Found"}));

    SetLists({server.Url("/loading")}, {"page-settling"});
    form->SpeedButton10.Click();
    ASSERT_TRUE(RunUntil([&] { return server.Requests("/loading") > 0; }));
    form->SpeedButton11.Click();
    // A missing row can be shown only by giving it time to appear. The table still holds the row
    // of the first run, so the comparison expects that one and no more.
    RunFor(1000);
    EXPECT_EQ(Rows(), (std::vector<std::string>{server.Url("/settling") + "|page-settling|Found"}));
}
