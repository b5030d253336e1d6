#!/usr/bin/env python3
"""The check run side by side: Kestrova's own program code (with its pages in flight, and one
page at a time), the floor (one bare WebKitWebView with the program's engine settings, reading
each page the quiet interval after its load, or at once) and the browser-script peer (Playwright
driving Debian's Chromium, one page at a time and with as many pages in flight as Kestrova), run
one after another in alternating order over the same pages and terms, served by one local server
with Nagle off, on loopback and as a site 40 ms and 150 ms away would answer. Prints "name value"
lines: pages/s (median of the rounds), requests per page, the memory of each runner's process
tree after its first page and when its run ends (PSS by process and in all, and the tree's
distinct physical pages), and how many rows differ from the one-at-a-time peer's.

    side_by_side.py <build folder> <output folder> [rounds]
"""
import base64
import os
import random
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

REAL_PAGES = "/usr/share/doc/libsigc++-2.0-doc/reference/html"
# API documentation whose sidebar a document-ready handler builds, loading its parts by script
# (Doxygen's navigation tree); MathJax is asked for at an address the server does not have.
API_PAGES = "/usr/share/doc/libeigen3-dev/html"
# A second kind of it, Rust's standard library as rustdoc writes it: each page's sidebar is
# built by script from the module's sidebar-items file, the theme comes from local storage, and
# the macros' old addresses are pages that send the visitor on by script and meta refresh.
RUST_PAGES = "/usr/share/doc/rust-doc/html"
# Visits of the 200 synthetic pages, each address its own.
SYNTHETIC_VISITS = 400
HERE = os.path.dirname(os.path.abspath(__file__))

# Plain words, letter-case pairs, markup, entities as the engine serialises them, non-ASCII,
# two blanks, an absent term, and terms that only the pages' scripts add (the navigation menu
# that a document-ready handler builds from menudata.js).
REAL_TERMS = [
    "signal", "Signal", "slot", "Slot", "template", 'class="memitem"', 'class="memname"',
    "&lt;", "&amp;", "&nbsp;", "\u25c6", "\u00bb", "  ", "kestrova-absent-term",
    'id="main-menu"', "sm-dox", "Namespace Members", "Class Hierarchy", "Generated on",
    "</div>",
]
# Words and markup of the pages, and what only the navigation tree's scripts add or change.
API_TERMS = [
    "Matrix", "matrix", "Eigen", "template", 'class="memitem"', "&lt;", "&amp;", "\u00a0",
    'id="nav-tree-contents"', 'class="arrow"', 'id="selected"', "Reference", "Modules",
    "Namespace List", "Generated on", "MathJax", "kestrova-absent-term", "</li>", "  ", "Eigen::",
]
# Terms written before Kestrova was run on these pages: headings, the sidebar's blocks that only
# the script adds, the redirect pages' text, markup and entities, an absent term, two blanks.
RUST_TERMS = [
    "Trait Implementations", "Blanket Implementations", "Auto Trait Implementations",
    "Implementors", "Examples", "Panics", "Safety", 'class="block struct"', 'class="block fn"',
    'class="block trait"', "current", "Redirecting to", "impl", "&lt;", "&amp;", "unsafe", "Vec",
    "Iterator", "kestrova-absent-term", "  ",
]
SYNTHETIC_TERMS = [
    "Item 1", "Item 42", "price 7", "price 499", "/item/123", "Page 1", "nothing like this",
    'class="item"', "<span>", "loaded", "Item 999", "price 0", "/item/99999", "h1", "Page 199",
    "missing term", "div", "</a>", "Item 500", "price 250",
]


def write_synthetic_pages(folder, count=200):
    """Pages of 1 KB to 200 KB of markup, each with a small script, as sites a user might
    check."""
    rng = random.Random(11)
    os.makedirs(os.path.join(folder, "page"), exist_ok=True)
    for i in range(count):
        size = 1024 + rng.randrange(200 * 1024)
        parts = [f"<h1>Page {i}</h1>"]
        length = len(parts[0])
        while length < size:
            part = (f'<div class="item"><a href="/item/{rng.randrange(100000)}">Item '
                    f'{rng.randrange(1000)}</a> <span>price {rng.randrange(500)}</span></div>\n')
            parts.append(part)
            length += len(part)
        parts.append("<script>document.title = 'loaded ' + "
                     "document.querySelectorAll('div').length;</script>")
        with open(os.path.join(folder, "page", f"{i}.html"), "w") as out:
            out.write("<!DOCTYPE html><html><head></head><body>" + "".join(parts) +
                      "</body></html>")


# What documentation pages lack: frames, script redirects, media probes, content that arrives
# after the load, timers. Each page writes its own token (built from two halves, so that no
# script's source holds it); JSPAGE stands only in pages that send themselves on.
ADD = ("<script>function add(a, b) { document.body.insertAdjacentHTML('beforeend', "
       "'<p>' + a + b + '</p>'); }</script>")
FEATURE_PAGES = {
    "iframe": "page-iframe<iframe src=\"child.html\"></iframe>",
    "late-iframe": "<script>addEventListener('load', () => { const f = document"
                   ".createElement('iframe'); f.src = 'child.html'; document.body.appendChild(f);"
                   " })</script>",
    "parse-redirect": "JS" "PAGE<script>location.replace('target.html')</script>",
    "load-redirect": "JS" "PAGE<script>addEventListener('load', () => { location.href ="
                     " 'target.html'; })</script>",
    # (Debian's WebKitGTK is built without encrypted media: no requestMediaKeySystemAccess.)
    "media": "<script>const r = [typeof AudioContext, typeof MediaSource,"
             " typeof document.createElement('video').canPlayType,"
             " typeof navigator.mediaDevices];"
             " if (r.every(t => t === 'function' || t === 'object')) add('media-', 'ok');"
             " try { new AudioContext(); add('audio-', 'context'); } catch (e) {}</script>",
    "late-fetch": "<script>addEventListener('load', () => setTimeout(() => fetch('data.txt')"
                  ".then(r => r.text()).then(t => add(t, '')), 300))</script>",
    "timers": "<script>setTimeout(() => add('t-', 'zero'), 0); setTimeout(() => add('t-',"
              " 'one-ms'), 1); setTimeout(() => setTimeout(() => add('t-', 'nested'), 0), 0);"
              " requestAnimationFrame(() => add('t-', 'frame')); addEventListener('load', () =>"
              " setTimeout(() => add('t-', 'onload'), 0));</script>",
    "ticker": "<p id=\"n\"></p><script>add('t-', 'ticker'); let n = 0; setInterval(() =>"
              " document.getElementById('n').textContent = n++, 40)</script>",
}
FEATURE_TERMS = [
    "page-iframe", "from-frame", "JSPAGE", "t-target", "media-ok", "audio-context", "t-late",
    "t-zero", "t-one-ms", "t-nested", "t-frame", "t-onload", "t-ticker", "frame-content",
    "<iframe", "<p>",
]


def write_feature_pages(folder):
    os.makedirs(os.path.join(folder, "features"), exist_ok=True)
    def page(name, body, head=""):
        with open(os.path.join(folder, "features", name), "w") as out:
            out.write(f"<!DOCTYPE html><html><head>{head}</head><body>{body}</body></html>")
    for name, body in FEATURE_PAGES.items():
        page(name + ".html", ADD + body)
    page("meta-refresh.html", "JS" "PAGE", '<meta http-equiv="refresh" content="0; url=target.html">')
    page("child.html", "frame-content<script>parent.document.body.insertAdjacentHTML("
                       "'beforeend', 'from-' + 'frame')</script>")
    page("target.html", "<script>document.write('t-' + 'target')</script>")
    with open(os.path.join(folder, "features", "data.txt"), "w") as out:
        out.write("t-late")
    with open(os.path.join(folder, "features", "frameset.html"), "w") as out:
        out.write('<!DOCTYPE html><html><frameset cols="50%,50%"><frame src="child.html">'
                  '<frame src="target.html"></frameset></html>')


# What a desktop browser shows a new visitor: markup chosen by the window's width, content shown
# by an observer or a lazy loader 300 px down, engine features a browser has, the locale's
# language, and a page that tells what an earlier visit left (cookie, storage, window name,
# IndexedDB, a service worker) and then leaves it all, visited eight times.
def added(condition, text):
    return (f"<script>addEventListener('load', () => {{ if ({condition}) document.body"
            f".insertAdjacentHTML('beforeend', '{text[:3]}' + '{text[3:]}'); }})</script>")


ADD_LATER = "document.body.insertAdjacentHTML('beforeend', '{}' + '{}')"
# The visit page is the one the tests load (tests/pages/visit.html).
with open(os.path.join(HERE, "..", "tests", "pages", "visit.html")) as visit_page:
    VISIT_PAGE = visit_page.read()
VISITOR_PAGES = {
    "width": added("matchMedia('(min-width: 1024px)').matches", "layout-desktop"),
    "size": added("innerWidth === 1280 && innerHeight === 720", "window-1280x720"),
    "observer": ('<div style="height: 300px"></div><p id="p">reviews</p><script>new '
                 "IntersectionObserver((seen) => { if (seen[0].isIntersecting) "
                 + ADD_LATER.format("seen-", "at-300") + "; }).observe(p)</script>"),
    "lazy-image": ('<div style="height: 300px"></div><img loading="lazy" src="pixel.png" '
                   'onload="' + ADD_LATER.format("lazy-", "image-loaded") + '">'),
    "lazy-frame": ('<div style="height: 300px"></div><iframe loading="lazy" src="framed.html" '
                   'onload="' + ADD_LATER.format("lazy-", "frame-loaded") + '"></iframe>'),
    "idle": "<script>requestIdleCallback(() => " + ADD_LATER.format("idle-", "callback-ran")
            + ")</script>",
    "orientation": added("screen.orientation.type === 'landscape-primary'",
                         "orientation-landscape"),
    "storage": ("<script>navigator.storage.estimate().then((e) => { if (e.quota > 0) "
                + ADD_LATER.format("storage-", "estimated") + "; })</script>"),
    "language": added("new Intl.NumberFormat(navigator.language).format(1234567).length > 7",
                      "numbers-grouped"),
    "visit": VISIT_PAGE,
}
VISITOR_TERMS = [
    "layout-desktop", "window-1280x720", "seen-at-300", "lazy-image-loaded", "lazy-frame-loaded",
    "idle-callback-ran", "orientation-landscape", "storage-estimated", "numbers-grouped",
    "first-visit", "returning-",
]
# A one-pixel PNG.
PIXEL = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA"
                         "60e6kgAAAABJRU5ErkJggg==")


def write_visitor_pages(folder):
    os.makedirs(os.path.join(folder, "visitor"), exist_ok=True)
    for name, body in VISITOR_PAGES.items():
        with open(os.path.join(folder, "visitor", name + ".html"), "w") as out:
            out.write(f"<!DOCTYPE html><html><head></head><body>{body}</body></html>")
    with open(os.path.join(folder, "visitor", "framed.html"), "w") as out:
        out.write("<!DOCTYPE html><html><body>framed</body></html>")
    with open(os.path.join(folder, "visitor", "worker.js"), "w") as out:
        out.write("self.addEventListener('fetch', () => {});")
    with open(os.path.join(folder, "visitor", "pixel.png"), "wb") as out:
        out.write(PIXEL)


# Pages shaped like shops and news sites: half static, a fifth that fetch content 300 ms after
# their load, and a tenth each with a one-second countdown, an endless animation (a style change
# every frame) and an ad frame whose content comes late.
SHOP_PAGES = 100
SHOP_TERMS = [
    "Add to cart", "In stock", "late-" "reviews", "countdown-" "running", "ad-" "content-late",
    "Product 7", "Product 42", "price 19", "Headline 3", "class=\"card\"", "<iframe",
    "sold out", "Subscribe", "not on any page",
]


def shop_kind(i):
    return ["static", "late", "static", "countdown", "static", "late", "static", "animation",
            "static", "ad"][i % 10]


def write_shop_pages(folder, count=SHOP_PAGES):
    rng = random.Random(7)
    os.makedirs(os.path.join(folder, "shop"), exist_ok=True)
    late_add = ("document.body.insertAdjacentHTML('beforeend', '<section>' + text + "
                "'</section>')")
    for i in range(count):
        cards = "".join(
            f'<div class="card"><h2>Product {rng.randrange(100)}</h2><span>price '
            f'{rng.randrange(100)}</span> <button>Add to cart</button> '
            f'{"In stock" if rng.random() < 0.7 else "sold out"}</div>\n'
            for _ in range(20 + rng.randrange(60)))
        news = "".join(f"<article><h3>Headline {rng.randrange(10)}</h3><p>"
                       + "text " * rng.randrange(50) + "</p></article>" for _ in range(5))
        kind = shop_kind(i)
        extra = ""
        if kind == "late":
            extra = ("<script>addEventListener('load', () => setTimeout(() => fetch('reviews.txt')"
                     ".then((r) => r.text()).then((text) => " + late_add + "), 300));</script>")
        elif kind == "countdown":
            extra = ("<p>Sale ends in <b id=\"left\">3600</b> s</p><script>let left = 3600;"
                     "document.body.insertAdjacentHTML('beforeend', 'countdown-' + 'running');"
                     "setInterval(() => { document.getElementById('left').textContent = --left; }"
                     ", 1000);</script>")
        elif kind == "animation":
            extra = ("<div id=\"slider\">slides</div><script>const slide = (t) => { "
                     "document.getElementById('slider').style.transform = "
                     "'translateX(' + (t % 300) + 'px)'; requestAnimationFrame(slide); };"
                     "requestAnimationFrame(slide);</script>")
        elif kind == "ad":
            extra = '<iframe src="ad.html" width="300" height="250"></iframe>'
        with open(os.path.join(folder, "shop", f"{i}.html"), "w") as out:
            out.write("<!DOCTYPE html><html><head><title>Shop</title></head><body>"
                      f"<header>Subscribe</header>{cards}{news}{extra}</body></html>")
    with open(os.path.join(folder, "shop", "reviews.txt"), "w") as out:
        out.write("late-reviews: 4.5 of 5")
    with open(os.path.join(folder, "shop", "ad.html"), "w") as out:
        out.write("<!DOCTYPE html><html><body><script>setTimeout(() => fetch('reviews.txt')"
                  ".then(() => { document.body.textContent = 'ad-' + 'content-late'; }), 400)"
                  "</script></body></html>")


def visitor_page_paths(visits=8):
    names = [name for name in VISITOR_PAGES if name != "visit"]
    return ([f"/visitor/{name}.html" for name in names] +
            [f"/visitor/visit.html?{v}" for v in range(visits)])


def feature_page_paths(visits=5):
    names = list(FEATURE_PAGES) + ["meta-refresh", "frameset"]
    return [f"/features/{name}.html?visit={v}" for v in range(visits) for name in names]


def spread_paths(names, count):
    """A fixed spread of count addresses over the sorted page names."""
    names = sorted(names)
    step = len(names) / count
    return ["/" + names[int(i * step)] for i in range(min(count, len(names)))]


def real_page_paths(count=300, folder=REAL_PAGES):
    """A fixed spread over the documentation's pages."""
    return spread_paths((n for n in os.listdir(folder) if n.endswith(".html")), count)


def rust_page_paths(count=200, folder=RUST_PAGES):
    """A fixed spread over the standard library's pages, in every module."""
    root = os.path.join(folder, "std")
    return spread_paths((os.path.relpath(os.path.join(where, name), folder)
                         for where, _, files in os.walk(root) for name in files
                         if name.endswith(".html")), count)


def write_lines(path, lines):
    with open(path, "wb") as out:
        out.write(b"".join(line.encode("utf-8") + b"\r\n" for line in lines))


def memory_of(build, pid):
    """The tree's memory as tree_memory prints it: PSS per process name and in all, and the
    distinct physical pages of the whole tree."""
    answer = subprocess.run([os.path.join(build, "bench", "tree_memory"), str(pid)],
                            capture_output=True, text=True, check=True).stdout
    return {name: float(value) for name, value in (line.split() for line in answer.splitlines())}


def tree_pss_mib(root):
    """The proportional set size of a process and everything it started, in MiB."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    total_kib, pending = 0, [root]
    while pending:
        pid = pending.pop()
        pending.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total_kib += int(line.split()[1])
                        break
        except OSError:
            pass
    return total_kib / 1024


class PeakSampler:
    """Samples a tree's PSS every 100 ms while the run goes: its peak, not only its end."""

    def __init__(self, pid):
        self.peak_mib = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, args=(pid,), daemon=True)
        self._thread.start()

    def _sample(self, pid):
        while not self._stop.wait(0.1):
            self.peak_mib = max(self.peak_mib, tree_pss_mib(pid))

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak_mib


def run(build, command, sites_file, terms_file, rows_file, extra, env):
    process = subprocess.Popen(command + [sites_file, terms_file, rows_file] + extra,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, env={**os.environ, **env})
    figures = {}
    sampler = None
    for line in process.stdout:
        parts = line.split()
        if len(parts) == 2 and parts[0] == "idle":
            figures["idle_memory"] = memory_of(build, int(parts[1]))
            sampler = PeakSampler(int(parts[1]))
            process.stdin.write("\n")
            process.stdin.flush()
            continue
        if len(parts) == 2 and parts[0] == "measure":
            if sampler:
                figures["peak_pss_mib"] = sampler.stop()
                sampler = None
            figures["memory"] = memory_of(build, int(parts[1]))
            break
        if len(parts) == 2:
            figures[parts[0]] = float(parts[1])
    if sampler:
        sampler.stop()
    process.stdin.close()
    process.wait(timeout=120)
    return figures


def requests_so_far(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__requests") as answer:
        return int(answer.read())


# Kestrova's pages in flight (WebKitEngine's kPagesInFlight): the in-flight peer gets as many.
PAGES_IN_FLIGHT = 4


def start_server(build, site_root, delay_ms):
    server = subprocess.Popen([os.path.join(build, "bench", "page_server"), site_root,
                               str(delay_ms)], stdout=subprocess.PIPE, text=True)
    return server, int(server.stdout.readline())


def main():
    build, out = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    os.makedirs(out, exist_ok=True)
    site_root = os.path.join(out, "site")
    write_synthetic_pages(site_root)
    write_feature_pages(site_root)
    write_visitor_pages(site_root)
    write_shop_pages(site_root)
    for name, folder in (("real", REAL_PAGES), ("api", API_PAGES), ("rust", RUST_PAGES)):
        link = os.path.join(site_root, name)
        if not os.path.islink(link):
            os.symlink(folder, link)

    kestrova = [os.path.join(build, "bench", "kestrova_run")]
    floor = [os.path.join(build, "bench", "floor_run")]
    peer = ["node", os.path.join(HERE, "peer", "peer.mjs")]
    # name: (command, arguments after the lists, environment)
    runners = {
        "kestrova": (kestrova, [], {}),
        "kestrova1": (kestrova, ["1"], {}),
        # More pages in flight than the peers' pool, for trying what the machine holds.
        "kestrova8": (kestrova, ["8"], {}),
        "kestrova12": (kestrova, ["12"], {}),
        # Each page that could be read at its load read then and once settled: the two must agree.
        "kestrovaboth": (kestrova, [], {"KESTROVA_READ_BOTH_WAYS": "1"}),
        # The cost of confinement: the same with WebKit's sandbox switched off.
        "kestrova1unconfined": (kestrova, ["1"], {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}),
        "floor": (floor, [], {}),
        "floor0": (floor, ["0"], {}),
        "peer": (peer, [], {}),
        "peerk": (peer, [str(PAGES_IN_FLIGHT)], {}),
        # The script written for speed: one browser context for the whole run, its pages reused.
        "peer1ctx": (peer, ["1", "settle", "one"], {}),
        "peerk1ctx": (peer, [str(PAGES_IN_FLIGHT), "settle", "one"], {}),
        # The bare engine in the view the old floor used (265 x 57): less to lay out and paint.
        "floor0small": (floor, ["0"], {"KESTROVA_FLOOR_VIEW": "small"}),
        # The script that does not wait: each page read at its load event.
        "peerload": (peer, ["1", "load"], {}),
        "peerkload": (peer, [str(PAGES_IN_FLIGHT), "load"], {}),
    }
    near = ["kestrova", "kestrova1", "kestrova1unconfined", "floor", "floor0", "floor0small",
            "peer", "peerk", "peer1ctx", "peerk1ctx", "peerload", "peerkload"]
    far = ["kestrova", "peer", "peerk", "peer1ctx", "peerk1ctx", "peerkload"]
    # name: (delay in ms, paths, terms, runners); every workload also runs kestrovaboth.
    workloads = {
        "real": (0, ["/real" + p for p in real_page_paths()], REAL_TERMS, near),
        "synthetic": (0, [f"/page/{i % 200}.html?visit={i}" for i in range(SYNTHETIC_VISITS)],
                      SYNTHETIC_TERMS, near),
        "features": (0, feature_page_paths(), FEATURE_TERMS, ["kestrova", "kestrova1", "peer",
                                                               "peerk"]),
        "visitor": (0, visitor_page_paths(), VISITOR_TERMS, ["kestrova", "kestrova1", "peer",
                                                             "peerk"]),
        "shop": (0, [f"/shop/{i}.html" for i in range(SHOP_PAGES)], SHOP_TERMS,
                 ["kestrova", "kestrova1", "peer", "peerk", "peer1ctx", "peerk1ctx", "peerload",
                  "peerkload"]),
        "api": (0, ["/api" + p for p in real_page_paths(200, API_PAGES)], API_TERMS, near),
        "rust": (0, ["/rust" + p for p in rust_page_paths()], RUST_TERMS, near),
        "real40": (40, ["/real" + p for p in real_page_paths(150)], REAL_TERMS, far),
        "real150": (150, ["/real" + p for p in real_page_paths(150)], REAL_TERMS, far),
    }
    workloads = {w: (d, p, t, n + ["kestrovaboth"]) for w, (d, p, t, n) in workloads.items()}
    # A change tried against the build before it, in the same alternating run:
    # KESTROVA_BENCH_PREVIOUS=<that build folder> adds its Kestrova to every workload.
    previous = os.environ.get("KESTROVA_BENCH_PREVIOUS")
    if previous:
        runners["previous"] = ([os.path.join(previous, "bench", "kestrova_run")], [], {})
        workloads = {w: (d, p, t, n + ["previous"]) for w, (d, p, t, n) in workloads.items()}
    # A part of the run, for trying a change: KESTROVA_BENCH_WORKLOADS=real,features and
    # KESTROVA_BENCH_RUNNERS=kestrova,peer (the one-at-a-time peer always runs; a runner the
    # workload does not list runs too, in the order given).
    only = os.environ.get("KESTROVA_BENCH_WORKLOADS")
    only_runners = os.environ.get("KESTROVA_BENCH_RUNNERS")
    for workload, (delay, paths, terms, names) in workloads.items():
        if only and workload not in only.split(","):
            continue
        if only_runners:
            asked = only_runners.split(",")
            names = [n for n in names if n in asked or n == "peer"] + \
                [n for n in asked if n in runners and n not in names]
        server, port = start_server(build, site_root, delay)
        try:
            sites = [f"http://127.0.0.1:{port}{p}" for p in paths]
            sites_file = os.path.join(out, f"{workload}-sites.txt")
            terms_file = os.path.join(out, f"{workload}-terms.txt")
            write_lines(sites_file, sites)
            write_lines(terms_file, terms)
            results = {name: [] for name in names}
            for round_number in range(rounds):
                for name in names if round_number % 2 == 0 else reversed(names):
                    command, extra, env = runners[name]
                    rows_file = os.path.join(out, f"{workload}-{name}-{round_number}.rows")
                    before = requests_so_far(port)
                    figures = run(build, command, sites_file, terms_file, rows_file, extra, env)
                    figures["requests_per_page"] = \
                        (requests_so_far(port) - before) / (len(sites) + 1)
                    with open(rows_file, "rb") as rows:
                        figures["rows"] = rows.read().split(b"\r\n")
                    results[name].append(figures)
                    print(f"round {workload} {name} {round_number} "
                          f"{figures.get('pages_per_second', 0):.2f}", file=sys.stderr, flush=True)
            for name, runs in results.items():
                print(f"{workload}_{name}_pages_per_second "
                      f"{statistics.median(r.get('pages_per_second', 0) for r in runs):.2f}")
                print(f"{workload}_{name}_requests_per_page "
                      f"{statistics.median(r['requests_per_page'] for r in runs):.2f}")
                # The tree's peak during the timed run (the most of the rounds).
                print(f"{workload}_{name}_peak_pss_mib "
                      f"{max(r.get('peak_pss_mib', 0) for r in runs):.1f}")
                # Memory when the run ends, and idle after the first page (median of the rounds).
                for moment, key in (("after", "memory"), ("idle", "idle_memory")):
                    figure_names = set().union(*(r.get(key, {}).keys() for r in runs))
                    for figure in sorted(figure_names):
                        value = statistics.median(r.get(key, {}).get(figure, 0) for r in runs)
                        print(f"{workload}_{name}_{moment}_{figure} {value:.1f}")
                # How Kestrova's pages were read: at their load, or after waiting, and why.
                for figure in sorted(set().union(*(r.keys() for r in runs))):
                    if figure.startswith(("reads_", "read_both_ways_", "views_made",
                                          "scripts_left_",
                                          "ms_per_page_")):
                        value = statistics.median(r.get(figure, 0) for r in runs)
                        print(f"{workload}_{name}_{figure} {value:.0f}")
                if name != "peer":
                    differing = 0
                    for run_figures, peer_figures in zip(runs, results["peer"]):
                        pairs = zip(run_figures["rows"], peer_figures["rows"])
                        differing += sum(1 for a, b in pairs if a != b)
                        differing += abs(len(run_figures["rows"]) - len(peer_figures["rows"]))
                    print(f"{workload}_{name}_rows_differing_from_peer {differing}")
            print(f"{workload}_rows_per_run {len(sites) * len(terms)}", flush=True)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
