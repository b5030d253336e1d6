#!/usr/bin/env python3
"""A long check run, to see that it stays flat: the program's run over N sites of every kind
(fast, scripted, never settling, slow, 404, refused, reset after their headers, and one in 50
allocating without end), with the whole process tree sampled every second: how many processes
of each name, and their memory (PSS).

    long_run.py <build folder> [sites] [out folder]

Prints the samples at each tenth of the run (the whole tree, and the program's own memory and
threads), the most processes and memory seen after the first tenth, the count at the end, and
whether every row is the one expected. With KESTROVA_STOP_AT=n, Stop Check is clicked once n
sites have their rows, and the rows up to there are checked. Run under a
display (xvfb-run -a). As root it also shows what the engine keeps of root's powers.
"""

import http.server
import os
import socket
import struct
import subprocess
import sys
import threading
import time
from collections import Counter

# Its term comes from a script a moment after the load.
SCRIPTED = ("<p id=s></p><script>addEventListener('load', () => setTimeout(() => "
            "s.textContent = 'scripted-page', 150));</script>")
# Never quiet: read at the settle rule's cap.
RESTLESS = ("<p>restless-page</p><p id=c></p><script>let n = 0; (function tick() { "
            "c.textContent = ++n; requestAnimationFrame(tick); })();</script>")
# Never quiet, so never read before it is ended for what it holds.
HOG = ("<p id=n></p><script>const kept = []; setInterval(() => { for (let i = 0; i < 4; ++i) "
       "kept.push(new Float64Array(1 << 22).fill(Math.random())); "
       "n.textContent = kept.length; }, 10);</script>")


class Pages(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/slow":
            time.sleep(2)
        if path == "/reset":
            # Its headers, then the connection reset.
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.flush()
            time.sleep(0.3)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        status, body = {
            "/fast": (200, "<p>fast-page</p>"),
            "/slow": (200, "<p>slow-page</p>"),
            "/scripted": (200, SCRIPTED),
            "/restless": (200, RESTLESS),
            "/hog": (200, "<p>hog-page</p>" + HOG),
        }.get(path, (404, "<p>missing-page</p>"))
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def descendants(root):
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    for child in f.read().split():
                        found.append(int(child))
                        pending.append(int(child))
        except OSError:
            pass
    return found


def own_memory(root):
    """The program's own resident memory (MiB) and threads."""
    try:
        with open(f"/proc/{root}/status") as f:
            rss = next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmRSS:"))
        return rss, len(os.listdir(f"/proc/{root}/task"))
    except (OSError, StopIteration):
        return 0, 0


def sample(root):
    names, pss_kib = Counter(), 0
    for pid in [root] + descendants(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss_kib += int(line.split()[1])
            names[name] += 1
        except OSError:
            pass
    return names, pss_kib // 1024


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    out = sys.argv[3] if len(sys.argv) > 3 else "/tmp/kestrova-long-run"
    os.makedirs(out, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_port}"

    terms = ("fast-page", "slow-page", "missing-page", "hog-page", "scripted-page",
             "restless-page")
    sites, expected = [], []
    for i in range(count):
        if i % 50 == 49:
            site, found = f"{base}/hog?{i}", None  # ended for its memory
        elif i % 10 == 3:
            site, found = f"{base}/slow?{i}", "slow-page"
        elif i % 10 == 6:
            site, found = f"{base}/missing?{i}", "missing-page"
        elif i % 10 == 8:
            site, found = f"http://127.0.0.1:1/{i}", None  # refused
        elif i % 20 == 10:
            site, found = f"{base}/reset?{i}", None  # reset after its headers
        elif i % 20 == 5:
            site, found = f"{base}/scripted?{i}", "scripted-page"
        elif i % 40 == 17:
            site, found = f"{base}/restless?{i}", "restless-page"
        else:
            site, found = f"{base}/fast?{i}", "fast-page"
        sites.append(site)
        for term in terms:
            expected.append(f"{site}--{term}--{'Found' if term == found else 'Not Found'}")
    # The runner loads the first site alone before the timed run.
    with open(f"{out}/sites.txt", "w") as f:
        f.write("".join(s + "\r\n" for s in sites))
    with open(f"{out}/terms.txt", "w") as f:
        f.write("".join(term + "\r\n" for term in terms))

    runner = subprocess.Popen(
        [f"{build}/bench/kestrova_run", f"{out}/sites.txt", f"{out}/terms.txt",
         f"{out}/rows.txt"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    samples = []
    start = None
    for line in runner.stdout:
        if line.startswith("idle"):
            runner.stdin.write("\n")
            runner.stdin.flush()
            start = time.monotonic()
            stop = threading.Event()

            def sampler():
                while not stop.is_set():
                    names, pss = sample(runner.pid)
                    samples.append((time.monotonic() - start, sum(names.values()), pss, names,
                                    own_memory(runner.pid)))
                    stop.wait(1)

            thread = threading.Thread(target=sampler)
            thread.start()
        elif line.startswith("measure"):
            stop.set()
            thread.join()
            final = sample(runner.pid)
            with open(f"/proc/{runner.pid}/status") as f:
                own = next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmRSS:"))
            threads = Counter()
            for task in os.listdir(f"/proc/{runner.pid}/task"):
                with open(f"/proc/{runner.pid}/task/{task}/comm") as f:
                    threads[f.read().strip()] += 1
            runner.stdin.close()
        else:
            print(line.strip())
    runner.wait()

    print(f"sites {count}, samples {len(samples)}")
    for tenth in range(1, 11):
        at = samples[min(len(samples) - 1, len(samples) * tenth // 10)]
        print(f"  {tenth * 10:3d}% t={at[0]:6.0f}s processes {at[1]:3d} pss_mib {at[2]:5d} "
              f"own rss_mib {at[4][0]:4d} threads {at[4][1]:3d} "
              + " ".join(f"{n}={c}" for n, c in sorted(at[3].items())))
    later = samples[len(samples) // 10:]
    print(f"after the first tenth: most processes {max(s[1] for s in later)}, "
          f"most pss_mib {max(s[2] for s in later)}")
    print(f"at the end: processes {sum(final[0].values())} pss_mib {final[1]} "
          + " ".join(f"{n}={c}" for n, c in sorted(final[0].items())))
    print(f"the program itself at the end: rss_mib {own}, threads {sum(threads.values())}, most: "
          + " ".join(f"{n}={c}" for n, c in threads.most_common(4)))
    with open(f"{out}/rows.txt", newline="") as f:
        rows = f.read().split("\r\n")
    rows = [r for r in rows if r]
    # A hog is ended for its memory, or read at the latest 5 s after its load if it had not
    # reached the bound by then (a busy machine): both are right.
    read_hogs = {r for r in rows if "/hog?" in r and r.endswith("--hog-page--Found")}
    expected = [e.replace("--Not Found", "--Found") if e.replace("--Not Found", "--Found")
                in read_hogs else e for e in expected]
    print(f"hogs read before they were ended: {len(read_hogs)} of {count // 50}")
    # Stopped on purpose (KESTROVA_STOP_AT): the rows up to the stop, and those of the page read
    # after it, are the first expected ones.
    if os.environ.get("KESTROVA_STOP_AT"):
        expected = expected[:len(rows)]
    print(f"rows {len(rows)}, as expected: {rows == expected}")
    if rows != expected:
        wrong = [(r, e) for r, e in zip(rows, expected) if r != e]
        print(f"  differing rows: {len(wrong) + abs(len(rows) - len(expected))}; first: "
              f"{wrong[:3]}")
        for site in sorted({r.split("--")[0] for r, _ in wrong}, key=sites.index):
            print(f"  wrong: {site}")


if __name__ == "__main__":
    main()
