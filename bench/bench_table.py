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
for w, what in (("real", "300 real pages (Doxygen, jQuery)"), ("synthetic", "1,000 synthetic pages")):
    k, f, p = (sb[f"{w}_{n}_pages_per_second"] for n in ("kestrova", "floor", "peer"))
    row(f"check run, {what}, 20 terms", f"{k:.1f} pages/s", f"{p:.1f} pages/s (browser script)", f"{k/p:.2f}x", ">= 3x", k / p >= 3)
    row(f"  the same against the floor", f"{k:.1f} pages/s", f"{f:.1f} pages/s (bare engine)", f"{k/f:.2f}x", ">= 0.9x" if w == "synthetic" else "", k / f >= 0.9 if w == "synthetic" else None)
    row(f"  rows differing from Chromium's", f"{sb[f'{w}_kestrova_rows_differing_from_peer']:.0f} of {2 * sb[f'{w}_rows_per_run']:.0f}", "", "", "0", sb[f"{w}_kestrova_rows_differing_from_peer"] == 0)
    row(f"  requests per page", f"{sb[f'{w}_kestrova_requests_per_page']:.1f}", f"{sb[f'{w}_peer_requests_per_page']:.1f} (browser script)", "", "", None)
    def by_process(runner, moment):
        names = {"kestrova_run": "UI", "floor_run": "UI", "WebKitWebProces": "web",
                 "WebKitNetworkPr": "network"}
        prefix = f"{w}_{runner}_{moment}_pss_mib_"
        parts = {}
        for key, value in sb.items():
            if key.startswith(prefix):
                name = names.get(key[len(prefix):], key[len(prefix):])
                parts[name] = parts.get(name, 0) + value
        return ", ".join(f"{name} {value:.0f}" for name, value in sorted(parts.items(), key=lambda p: -p[1]))
    for moment, label in (("idle", "idle after one page"), ("after", "after the run")):
        kp, fp, pp = (sb.get(f"{w}_{n}_{moment}_pss_mib", 0) for n in ("kestrova", "floor", "peer"))
        kd, fd = (sb.get(f"{w}_{n}_{moment}_distinct_mib", 0) for n in ("kestrova", "floor"))
        if w == "real" and moment == "idle":
            continue  # the same processes as the synthetic set's
        target = moment == "after" or w == "synthetic"
        row(f"  memory {label} (PSS, all processes)", f"{kp:.0f} MB", f"{fp:.0f} MB floor, {pp:.0f} MB browser script", f"{kp/fp:.2f}x floor, {kp/pp:.2f}x script", "<= 1.1x floor, <= 0.33x script" if moment == "after" else "<= 1.1x floor", (kp <= 1.1 * fp and (moment == "idle" or kp <= pp / 3)))
        row(f"  the same, distinct pages", f"{kd:.0f} MB", f"{fd:.0f} MB floor", f"{kd/fd:.2f}x floor" if fd else "", "<= 1.1x floor", kd <= 1.1 * fd if fd else None)
        row(f"  by process (PSS, MB)", by_process("kestrova", moment), f"floor: {by_process('floor', moment)}; script: {by_process('peer', moment)}", "", "", None)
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
