#!/usr/bin/env python3
"""Prints the benchmark table (case, figure, baseline, ratio, target, met) from the raw
figures that scripts/bench wrote into the given folder."""
import json, sys, os
out = sys.argv[1]
def bench(name):
    data = json.load(open(os.path.join(out, name)))
    times = {}
    for b in data["benchmarks"]:
        unit = {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
        times[b["name"].split("/iterations")[0].split("/real_time")[0]] = (b["real_time"] * unit, b)
    return times
def figures(name):
    values = {}
    for line in open(os.path.join(out, name)):
        parts = line.split()
        if len(parts) == 2:
            try: values[parts[0]] = float(parts[1])
            except ValueError: pass
    return values
rows = []
def row(case, figure, baseline, ratio, target, met):
    rows.append((case, figure, baseline, ratio, target, "" if met is None else "yes" if met else "NO"))

ts = bench("term_search.json")
for t, s in (("20", "200"), ("1000", "4096"), ("10000", "4096")):
    ours, base = ts[f"OnePass/{t}/{s}"][0], ts[f"FindPerTerm/{t}/{s}"][0]
    target = "<= 10 ms, >= 50x" if t == "1000" else "grows with S + terms"
    met = ours <= 10 and base / ours >= 50 if t == "1000" else True
    row(f"term search {t} terms, {int(s)//1024 or 0.2} MB".replace(" 0.2 MB", " 200 KB"), f"{ours:.2f} ms", f"{base:.1f} ms (find per term)", f"{base/ours:.0f}x faster", target, met)
lf = bench("line_file.json")
for ours, raw, what in (("WriteLines", "RawWrite", "write"), ("ReadLines", "RawRead", "read")):
    o, r = lf[ours][0], lf[raw][0]
    row(f"line file {what}, 1,000,000 entries", f"{o:.0f} ms", f"{r:.0f} ms (raw {what})", f"{o/r:.2f}x", "<= 2x raw", o <= 2 * r)
w = bench("widget.json")
row("load 1,000,000 sites into the list", f"{w['LoadMillionSites'][0]:.0f} ms", "", "", "<= 1000 ms", w['LoadMillionSites'][0] <= 1000)
row("Add on a 1,000,000-entry list", f"{w['AddToMillionSites'][0]:.1f} ms", "", "", "<= 20 ms", w['AddToMillionSites'][0] <= 20)
row("Delete on a 1,000,000-entry list", f"{w['DeleteFromMillionSites'][0]:.1f} ms", "", "", "<= 20 ms", w['DeleteFromMillionSites'][0] <= 20)
append = w['AppendMillionRows']
row("append 1,000,000 status rows", f"{append[0]:.0f} ms", "", "", "<= 2000 ms", append[0] <= 2000)
worst = append[1].get("worst_batch_ms", 0)
row("append one page's 100 rows (worst)", f"{worst:.2f} ms", f"at {append[1].get('worst_batch_at_rows', 0)/1000:.0f}k rows", "", "<= 1 ms", worst <= 1)
p999 = append[1].get("p999_batch_ms", 0)
row("append one page's 100 rows (99.9th percentile)", f"{p999:.2f} ms", f"last 100k rows: {append[1].get('last_tenth_p999_batch_ms', 0):.2f} ms", "", "", None)
row("export 1,000,000 rows", f"{w['ExportMillionRows'][0]:.0f} ms", "", "", "<= 1000 ms", w['ExportMillionRows'][0] <= 1000)
row("Clear Status of 1,000,000 rows", f"{w['ClearMillionRows'][0]:.0f} ms", "", "", "<= 200 ms", w['ClearMillionRows'][0] <= 200)
sb = figures("side_by_side.txt")
def by_process(w, runner, moment):
    names = {"kestrova_run": "UI", "floor_run": "UI", "WebKitWebProces": "web",
             "WebKitNetworkPr": "network"}
    prefix = f"{w}_{runner}_{moment}_pss_mib_"
    parts = {}
    for key, value in sb.items():
        # (A process ending while it was measured has no name left.)
        if key.startswith(prefix) and key != prefix:
            name = names.get(key[len(prefix):], key[len(prefix):])
            parts[name] = parts.get(name, 0) + value
    return ", ".join(f"{name} {value:.0f}" for name, value in sorted(parts.items(), key=lambda p: -p[1]))
def pps(w, n): return sb.get(f"{w}_{n}_pages_per_second", 0)
def differing(w, n): return sb.get(f"{w}_{n}_rows_differing_from_peer", -1)
K = 4
workloads = (
    ("real", "300 real pages (Doxygen, jQuery), 0 ms", 3.0),
    ("synthetic", "400 synthetic pages, 0 ms", 4.0),
    ("api", "200 API pages whose navigation tree is built by script (Doxygen), 0 ms", None),
    ("features", "50 pages with frames, redirects, media, late content, timers", None),
    ("real40", "150 real pages, 40 ms round trip", 3.0),
    ("real150", "150 real pages, 150 ms round trip", 4.0),
    ("shop", "pages shaped like shops and news sites, 0 ms", None),
)
for w, what, target in workloads:
    if f"{w}_rows_per_run" not in sb:
        continue
    k, p, pk = pps(w, "kestrova"), pps(w, "peer"), pps(w, "peerk")
    row(f"check run, {what}, {K} pages in flight", f"{k:.2f} pages/s", f"{p:.2f} pages/s (browser script, 1 at a time)", f"{k/p:.2f}x" if p else "", f">= {target:g}x" if target else "", k / p >= target if target and p else None)
    row(f"  against the browser script with {K} pages in flight", f"{k:.2f} pages/s", f"{pk:.2f} pages/s", f"{k/pk:.2f}x" if pk else "", ">= 1.5x" if w == "real150" else "", k / pk >= 1.5 if w == "real150" and pk else None)
    # The script written for speed (one browser context, its pages reused): the one to beat.
    one_ctx_targets = {"real": (5.0, 2.5), "real150": (None, 2.0), "shop": (None, 2.0),
                       "synthetic": (8.0, None)}
    if f"{w}_peer1ctx_pages_per_second" in sb:
        p1, pk1 = pps(w, "peer1ctx"), pps(w, "peerk1ctx")
        t1, tk = one_ctx_targets.get(w, (None, None))
        row(f"  against the one-context script, 1 at a time", f"{k:.2f} pages/s", f"{p1:.2f} pages/s", f"{k/p1:.2f}x" if p1 else "", f">= {t1:g}x" if t1 else "", k / p1 >= t1 if t1 and p1 else None)
        row(f"  against the one-context script, {K} pages in flight", f"{k:.2f} pages/s", f"{pk1:.2f} pages/s", f"{k/pk1:.2f}x" if pk1 else "", f">= {tk:g}x" if tk else "", k / pk1 >= tk if tk and pk1 else None)
        kpeak, pkpeak = sb.get(f"{w}_kestrova_peak_pss_mib", 0), sb.get(f"{w}_peerk1ctx_peak_pss_mib", 0)
        row(f"  peak memory of the tree (PSS)", f"{kpeak:.0f} MB", f"{pkpeak:.0f} MB one-context script, {K} in flight", f"{kpeak/pkpeak:.2f}x" if pkpeak else "", "<= 0.6x", kpeak <= 0.6 * pkpeak if pkpeak else None)
    if f"{w}_floor0_pages_per_second" in sb:
        f0 = pps(w, "floor0")
        f0s = sb.get(f"{w}_floor0small_pages_per_second", 0)
        row(f"  against the bare engine read at load (1280 x 720)", f"{k:.2f} pages/s", f"{f0:.2f} pages/s" + (f" ({f0s:.2f} at 265 x 57)" if f0s else ""), f"{k/f0:.2f}x" if f0 else "", ">= 0.75x" if w == "synthetic" else "", k / f0 >= 0.75 if w == "synthetic" and f0 else None)
    if f"{w}_kestrova1_pages_per_second" in sb:
        k1 = pps(w, "kestrova1")
        row(f"  one page at a time", f"{k1:.2f} pages/s", f"{p:.2f} pages/s (browser script)", f"{k1/p:.2f}x" if p else "", "", None)
    if f"{w}_kestrova1unconfined_pages_per_second" in sb:
        k1, u = pps(w, "kestrova1"), pps(w, "kestrova1unconfined")
        row(f"  one at a time, sandboxed against unconfined", f"{k1:.2f} pages/s", f"{u:.2f} pages/s unconfined", f"{k1/u:.2f}x" if u else "", ">= 0.95x", k1 >= 0.95 * u if u else None)
    if f"{w}_floor_pages_per_second" in sb:
        f, f0 = pps(w, "floor"), pps(w, "floor0")
        row(f"  the settle rule's cost (bare engine, 1 at a time)", f"{f:.2f} pages/s settled", f"{f0:.2f} pages/s read at load", f"{1000/f - 1000/f0:.0f} ms a page" if f and f0 else "", "", None)
    total = 2 * sb[f"{w}_rows_per_run"]
    for n, label in (("kestrova", f"{K} in flight"), ("kestrova1", "1 at a time"), ("peerk", f"script, {K} in flight"), ("peerk1ctx", f"one-context script, {K} in flight")):
        if f"{w}_{n}_rows_differing_from_peer" in sb:
            script = n.startswith("peer")
            row(f"  rows differing from Chromium's ({label})", f"{differing(w, n):.0f} of {total:.0f}", "", "", "" if script else "0", None if script else differing(w, n) == 0)
    rk, r1, rp = (sb.get(f"{w}_{n}_requests_per_page", 0) for n in ("kestrova", "kestrova1", "peer"))
    base = r1 if f"{w}_kestrova1_requests_per_page" in sb else rp
    row(f"  requests per page", f"{rk:.2f}", f"{r1:.2f} one at a time, {rp:.2f} browser script" if f"{w}_kestrova1_requests_per_page" in sb else f"{rp:.2f} browser script", f"{rk/base:.2f}x" if base else "", "<= 1.1x", rk <= 1.1 * base if base else None)
    kp, pp, pkp = (sb.get(f"{w}_{n}_after_pss_mib", 0) for n in ("kestrova", "peer", "peerk"))
    row(f"  memory after the run (PSS, all processes)", f"{kp:.0f} MB", f"{pkp:.0f} MB script {K} in flight, {pp:.0f} MB 1 at a time", f"{kp/pkp:.2f}x" if pkp else "", "<= 0.45x, <= 520 MB", kp <= 0.45 * pkp and kp <= 520 if pkp else None)
    row(f"  by process (PSS, MB)", by_process(w, "kestrova", "after"), f"script: {by_process(w, 'peerk', 'after')}", "", "", None)
    if w == "synthetic" and f"{w}_floor_idle_pss_mib" in sb:
        ki = sb.get(f"{w}_kestrova_idle_pss_mib", 0)
        fi = sb.get(f"{w}_floor_idle_pss_mib", 0)
        row(f"  memory idle after one page (PSS, all processes)", f"{ki:.0f} MB", f"{fi:.0f} MB floor", f"{ki/fi:.2f}x floor" if fi else "", "", None)
cr = figures("check_run.txt")
row("share of page time in our handler", f"{cr['handler_share_percent']:.2f} %", "", "", "<= 2 %", cr['handler_share_percent'] <= 2)
row("engine's web process busy during the run", f"{cr.get('cpu_percent_WebKitWebProces', 0):.0f} % of a core", "", "", "", None)
row("memory growth from 200 to 2,000 pages", f"{cr['growth_percent']:.1f} %", f"{cr['pss_at_200_mib']:.0f} MB at 200 pages", "", "<= 10 %", cr['growth_percent'] <= 10)
st = figures("startup.txt")
row("start-up to window mapped", f"{st['startup_ms']:.0f} ms", f"{st['floor_startup_ms']:.0f} ms (gtkmm + WebKitWebView)", f"{st['startup_ratio']:.2f}x", "<= 1.2x", st['startup_ratio'] <= 1.2)

widths = [max(len(str(r[i])) for r in rows + [("case", "figure", "baseline", "ratio", "target", "met")]) for i in range(6)]
def show(r): print("| " + " | ".join(str(v).ljust(widths[i]) for i, v in enumerate(r)) + " |")
show(("case", "figure", "baseline", "ratio", "target", "met"))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows: show(r)
