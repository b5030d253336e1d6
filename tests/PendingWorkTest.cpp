// A scripted page is read the moment its scripts have left nothing to run before the quiet rule
// would read it, and only then; the functions its web process follows are the engine's own to
// the page.

#include <string>
#include <vector>

#include "support/WebKitFixture.h"

namespace {

class PendingWorkTest : public WebKitRunTest {
protected:
    // The body markup of one page, read by an engine with these options.
    std::string BodyOf(const std::string& path, kestrova::WebKitEngine::Options options) {
        UseEngine(options);
        SetLists({server.Url(path)}, {"x"});
        RunToEnd();
        const auto& document = webkit->Document();
        return document ? document->bodyHtml : "no document";
    }
};

// What a page can learn of the functions the web process stands in for, written into its body:
// their text, name, length and property attributes, how they treat `this`, extra arguments,
// wrong arguments and exceptions, the ids they give, and how they call back.
constexpr const char* kFingerprint = R"JS(
const out = [];
const note = (label, f) => {
    try { out.push(label + '=' + f()); } catch (e) { out.push(label + '!' + e.name + ':' + e.message); }
};
const functions = [
    ['window', 'setTimeout'], ['window', 'setInterval'], ['window', 'clearTimeout'],
    ['window', 'clearInterval'], ['window', 'requestAnimationFrame'],
    ['window', 'cancelAnimationFrame'], ['window', 'requestIdleCallback'],
    ['window', 'cancelIdleCallback'], ['window', 'fetch'], ['window', 'postMessage'],
    ['XMLHttpRequest.prototype', 'send'], ['EventTarget.prototype', 'addEventListener'],
    ['MessagePort.prototype', 'postMessage'], ['IntersectionObserver.prototype', 'observe'],
    ['ResizeObserver.prototype', 'observe'], ['PerformanceObserver.prototype', 'observe']];
const describe = (name, f) => {
    note(name + ' text', () => String(f));
    note(name + ' source', () => Function.prototype.toString.call(f));
    note(name + ' name', () => f.name);
    note(name + ' length', () => f.length);
    note(name + ' own', () => Reflect.ownKeys(f).map(String).join());
    note(name + ' length attributes', () => JSON.stringify(Object.getOwnPropertyDescriptor(f, 'length')));
    note(name + ' name attributes', () => JSON.stringify(Object.getOwnPropertyDescriptor(f, 'name')));
    note(name + ' prototype', () => Object.getPrototypeOf(f) === Function.prototype && !('prototype' in f));
    note(name + ' new', () => new f());
    note(name + ' wrong this', () => f.call({}, () => {}));
    note(name + ' bound', () => f.bind(null).name);
};
for (const [holderName, name] of functions) {
    const holder = eval(holderName);
    const d = Object.getOwnPropertyDescriptor(holder, name);
    note(name + ' attributes', () => [d.writable, d.enumerable, d.configurable, typeof d.value].join());
    describe(holderName + '.' + name, holder[name]);
}
for (const [face, handler] of [['Worker', 'onmessage'], ['WebSocket', 'onopen'],
                               ['MessagePort', 'onmessage'], ['EventSource', 'onerror'],
                               ['FileReader', 'onload'], ['IDBRequest', 'onsuccess']]) {
    const d = Object.getOwnPropertyDescriptor(window[face].prototype, handler);
    note(face + handler + ' attributes', () => [d.enumerable, d.configurable, typeof d.get].join());
    describe(face + '.' + handler + ' set', d.set);
    describe(face + '.' + handler + ' get', d.get);
}
note('window order', () => Object.getOwnPropertyNames(window)
    .filter(key => functions.some(([h, n]) => h === 'window' && n === key)).join());
const ids = [setTimeout(() => {}, 10), setInterval(() => {}, 1000), setTimeout('void 0', 5),
             requestAnimationFrame(() => {}), requestIdleCallback(() => {})];
note('ids', () => ids.join());
note('clear', () => [clearTimeout(ids[0]), clearInterval(ids[1]), cancelAnimationFrame(ids[3]),
                     cancelIdleCallback(ids[4]), clearTimeout('x'), clearTimeout({})].join());
note('no arguments', () => setTimeout());
note('not a function', () => requestAnimationFrame(5));
note('symbol delay', () => setTimeout(() => {}, Symbol()));
note('delay converted once', () => {
    let n = 0;
    clearTimeout(setTimeout(() => {}, {valueOf() { n++; return 1; }}));
    return n;
});
note('unopened send', () => new XMLHttpRequest().send());
note('listener', () => { const t = new EventTarget(); let n = 0; t.addEventListener('x', () => n++);
                         t.dispatchEvent(new Event('x')); return n; });
window.onerror = (message, source, line, column, error) => {
    out.push('error=' + message + '@' + line + ':' + column + ',' + (error && error.message));
    return true;
};
setTimeout(function (a, b) {
    'use strict';
    out.push('timeout this=' + (this === window) + ' arguments=' + a + b + arguments.length);
}, 0, 'x', 'y');
requestAnimationFrame(function (time) {
    'use strict';
    out.push('frame this=' + this + ' arguments=' + arguments.length + typeof time);
});
requestAnimationFrame(function () { out.push('sloppy frame this=' + (this === window)); });
requestIdleCallback(function (deadline) {
    'use strict';
    out.push('idle this=' + this + ' arguments=' + arguments.length + typeof deadline.timeRemaining);
});
setTimeout(() => { throw new Error('from a timer'); }, 0);
setTimeout(() => { throw 'a text'; }, 0);
let ticks = 0;
const interval = setInterval(() => { if (++ticks === 3) { clearInterval(interval); out.push('ticks=' + ticks); } }, 20);
// Sorted: whether a frame's callbacks or a timer's run first is the moment's, not the engine's.
setTimeout(() => { document.body.textContent = out.sort().join('\n'); }, 200);
)JS";

}  // namespace

TEST_F(PendingWorkTest, APageCannotTellItsFunctionsAreFollowed) {
    // The last script throws from one of the functions, uncaught.
    server.AddHtml("/fingerprint", std::string("<script>") + kFingerprint +
                                       "</script><script>\n  setTimeout(Symbol())</script>");
    server.AddHtml("/framed",
                   "<iframe src=\"/fingerprint\"></iframe><script>"
                   "addEventListener('load', () => setTimeout(() => document.body"
                   ".append(frames[0].document.body.textContent), 300))</script>");
    for (const char* path : {"/fingerprint", "/framed"}) {
        SCOPED_TRACE(path);
        kestrova::WebKitEngine::Options without;
        without.followPendingWork = false;
        const std::string engineAlone = BodyOf(path, without);
        const std::string followed = BodyOf(path, {});
        EXPECT_NE(engineAlone.find("ticks=3"), std::string::npos) << engineAlone;
        EXPECT_EQ(followed, engineAlone);
    }
}

// One page per kind of work a script leaves, due before the quiet rule's read or after it; one
// per kind that is not followed; and the same in a frame. Each is read once, and again both
// ways: a page read early gives what the quiet rule reads.
TEST_F(PendingWorkTest, APageIsReadEarlyOnlyWhenNothingItLeftCanRunFirst) {
    // more() marks the body at each step of a chain of work and says whether the chain goes on:
    // for 300 ms from its first step.
    const std::string add =
        "<script>function add(text) { (window.parent || window).document.body."
        "insertAdjacentHTML('beforeend', '<p>t-' + text + '</p>'); }"
        "let steps = 0, began = 0; function more() { if (!began) began = performance.now(); "
        "document.body.dataset.n = ++steps; return performance.now() - began < 300; }</script>";
    struct Case {
        const char* path;
        std::string script;  // run in the page, or in its frame for a path beginning /framed
        bool found;          // the settled page holds t-<path without its slash>
    };
    // A chain of callbacks marks the body's own attribute at each step (not in its markup), so
    // that the quiet rule, too, waits for its end however busy the machine.
    const Case cases[] = {
        {"/done", "add('done')", true},
        {"/timer-soon", "setTimeout(() => add('timer-soon'), 300)", true},
        {"/timer-late", "setTimeout(() => add('timer-late'), 1500)", false},
        {"/interval-soon",
         "let n = 0; const i = setInterval(() => { if (++n === 3) { clearInterval(i); "
         "add('interval-soon'); } }, 100)",
         true},
        {"/interval-late", "setInterval(() => add('interval-late'), 2000)", false},
        {"/frame-callback",
         "let n = 0; const step = () => { document.body.dataset.n = n; ++n < 20 ? "
         "requestAnimationFrame(step) : add('frame-callback'); }; "
         "addEventListener('load', () => requestAnimationFrame(step))",
         true},
        {"/idle",
         "let n = 0; const step = () => { const t = performance.now(); "
         "while (performance.now() - t < 3) {} document.body.dataset.n = n; "
         "++n < 100 ? requestIdleCallback(step) : "
         "add('idle'); }; addEventListener('load', () => requestIdleCallback(step))",
         true},
        {"/xhr",
         "addEventListener('load', () => { const x = new XMLHttpRequest(); x.open('GET', "
         "'/slow'); x.onload = () => add('xhr'); x.send(); })",
         true},
        {"/fetch",
         "addEventListener('load', () => fetch('/slow').then(r => r.text()).then(() => "
         "add('fetch')))",
         true},
        // Work of a kind not followed, in a chain that writes its word 300 ms after it began:
        // read before the quiet rule would, the page shows none of it.
        {"/message",
         "addEventListener('message', () => more() ? postMessage('x', '*') : add('message')); "
         "addEventListener('load', () => postMessage('x', '*'))",
         true},
        {"/channel",
         "const c = new MessageChannel(); "
         "c.port1.onmessage = () => more() ? c.port2.postMessage('x') : add('channel'); "
         "addEventListener('load', () => c.port2.postMessage('x'))",
         true},
        {"/worker",
         "const w = new Worker('/worker.js'); "
         "w.onmessage = () => more() ? w.postMessage('x') : add('worker'); w.postMessage('x')",
         true},
        {"/socket",
         "const open = () => { const s = new WebSocket('ws://127.0.0.1:9/'); "
         "s.onerror = () => more() ? open() : add('socket'); }; open()",
         true},
        {"/observer",
         "addEventListener('load', () => { const p = document.createElement('div'); "
         "p.style.height = '9px'; document.body.append(p); new ResizeObserver(() => more() ? "
         "p.style.width = (steps % 2 ? 20 : 10) + 'px' : add('observer')).observe(p); })",
         true},
        {"/animation",
         "addEventListener('load', () => { const p = document.createElement('b'); "
         "p.style.animation = 'grow 200ms'; p.addEventListener('animationend', () => "
         "add('animation')); document.body.append(p); })",
         true},
        {"/text-timer", "setTimeout(\"add('text-timer')\", 200)", true},
        {"/refresh",
         "const m = document.createElement('meta'); m.httpEquiv = 'refresh'; "
         "m.content = '0; url=/target'; document.head.append(m)",
         true},
        // Work that leaves more work as it runs: asked between its steps, the page still waits.
        {"/chain",
         "setTimeout(() => setTimeout(() => fetch('/slow').then(() => setTimeout(() => "
         "add('chain'), 100)), 100), 100)",
         true},
        {"/frames-then-write",
         "const t0 = performance.now(); const step = () => performance.now() - t0 < 300 ? "
         "requestAnimationFrame(step) : add('frames-then-write'); requestAnimationFrame(step)",
         true},
        {"/framed-soon", "setTimeout(() => add('framed-soon'), 300)", true},
        {"/framed-late", "setTimeout(() => add('framed-late'), 1500)", false},
    };
    const std::string style =
        "<style>@keyframes grow { from { width: 0 } to { width: 9px } }"
        "</style>";
    std::vector<std::string> sites, terms, expected;
    for (const Case& page : cases) {
        const std::string path = page.path;
        const std::string name = path.substr(1);
        const std::string script = add + "<script>" + page.script + "</script>";
        if (path.starts_with("/framed")) {
            server.AddHtml(path, add + "<iframe src=\"" + path + "-child\"></iframe>");
            server.AddHtml(path + "-child", script);
        } else {
            server.AddHtml(path, style + script);
        }
        sites.push_back(server.Url(path));
        terms.push_back("t-" + name);
        const std::string term = path == "/refresh" ? "t-target" : "t-" + name;
        expected.push_back(server.Url(path) + ":" + (page.found ? " " + term : ""));
    }
    terms.push_back("t-target");
    server.AddHtml("/target", "t-target");
    server.Add("/slow", {"x", "text/plain", 200, {}, false, 300});
    server.Add("/worker.js", {"onmessage = () => postMessage('x')", "text/javascript", 200, {}});
    for (const bool bothWays : {false, true}) {
        SCOPED_TRACE(bothWays ? "read both ways" : "read once");
        kestrova::WebKitEngine::Options options;
        options.readBothWays = bothWays;
        UseEngine(options);
        SetLists(sites, terms);
        RunToEnd();
        // What each page wrote, and when, shows that none was read before its work was done.
        EXPECT_EQ(FoundBySite(), expected);
        // How each was read, as the engine counts it: an early read shows in nothing else but
        // the time, and a chain of posted messages or refused sockets does not let the question
        // be asked before its end. Pages whose work was followed to its end may be read early,
        // once it has run; the late ones always are, and those that use what is not followed
        // never.
        const kestrova::ReadTally& reads = webkit->Reads();
        EXPECT_GE(reads.readWhenScriptsDone, 4)
            << "done, the late timer and interval, the late timer in a frame";
        // Asked again as their work ran out, and read before the quiet rule would: the soon
        // timer and interval, the frame callbacks, the request, the chain, the frames before a
        // write and the soon timer in a frame (idle callbacks and the fetch may be done by the
        // first answer; a busy machine may let the quiet rule read one first).
        EXPECT_GE(reads.readOnceScriptsWorkRanOut, 6);
        for (const char* untracked :
             {"a worker", "a web socket", "a message posted", "a message port", "an observer",
              "a timer given code as text", "an animation"}) {
            EXPECT_EQ(reads.scriptsLeft.count(untracked), 1U) << untracked;
        }
        EXPECT_TRUE(reads.differingBothWays.empty());
        EXPECT_TRUE(dialogs.errorReports.empty());
    }
}
