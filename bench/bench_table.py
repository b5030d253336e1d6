#!/usr/bin/env python3
"""Prints the bench's tables, in Markdown, from the files that scripts/bench writes into a folder
(bench-results/):

- from side_by_side.txt (bench/side_by_side.py's output), for every workload it holds: Kestrova
  against the fastest peer (the one-context script with a pool of pages) with the targets; every
  runner's pages/s, peak memory, requests and rows; the shadow mode's comparison; how Kestrova's
  pages were read;
- from the other files, the program's own benchmarks (term search, line files, the widgets, the
  completion handler, start-up): case, figure, baseline, ratio, target, met.

Rows are judged against the reference runner, `peer`: the browser script with a new context for
every site, one page at a time, as a new visitor sees each page. Where side_by_side.py's rows
files are there (its output folder, `<results>/side-by-side` unless named), every runner's rows
are compared with the reference's round by round, and the reference's rounds with each other;
without them, the sums over the rounds that side_by_side.txt holds are shown.

    bench_table.py <results folder> [<side-by-side output folder>]
"""
import glob
import json
import os
import re
import sys

# The workloads side_by_side.py defines, in the order the table shows them.
WORKLOADS = {
    "real": "real, 300, 0 ms",
    "real40": "real, 150, 40 ms",
    "real150": "real, 150, 150 ms",
    "shop": "shop-shaped, 100",
    "api": "api (Doxygen, stand-in), 200",
    "rust": "rust (rustdoc, second stand-in), 200",
    "synthetic": "synthetic, 400",
    "features": "features, 5 visits of 10",
    "visitor": "visitor, 17",
}
# What each runner of side_by_side.py is.
RUNNERS = {
    "kestrova": "Kestrova",
    "previous": "Kestrova, the build before",
    "kestrova1": "Kestrova, 1 at a time",
    "kestrova8": "Kestrova, 8 in flight",
    "kestrova12": "Kestrova, 12 in flight",
    "kestrovaboth": "Kestrova, shadow mode",
    "kestrova1unconfined": "Kestrova, 1 at a time, unconfined",
    "peerk1ctx": "one ctx, pool of 4",
    "peer1ctx": "one ctx, 1 at a time",
    "peerk": "new ctx, pool of 4",
    "peer": "new ctx, 1 at a time",
    "peerkload": "pool of 4, read at load",
    "peerload": "1 at a time, read at load",
    "floor0": "bare engine at load",
    "floor0small": "bare engine at load, 265 × 57",
    "floor": "bare engine, settled",
}
REFERENCE = "peer"
# The fastest peer that reads by the same rule: the script written for speed.
FASTEST = "peerk1ctx"
# Targets: Kestrova ÷ the fastest peer, ÷ the one-context script one page at a time, ÷ the bare
# engine; its tree's peak memory ÷ the fastest peer's.
POOL_TARGETS = {"real": 2.5, "real150": 2.0, "shop": 2.0, "api": 2.0, "rust": 2.0}
ONE_TARGETS = {"real": 5.0, "synthetic": 8.0}
FLOOR_TARGETS = {"synthetic": 0.75}
PEAK_TARGET = 0.6


def name_values(path):
    """The "name value" lines of a file, values as numbers."""
    values = {}
    with open(path) as lines:
        for line in lines:
            parts = line.split()
            if len(parts) == 2:
                try:
                    values[parts[0]] = float(parts[1])
                except ValueError:
                    pass
    return values


def table(header, rows):
    """A Markdown table, its columns padded to their widths."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    lines = ["| " + " | ".join(str(v).ljust(widths[i]) for i, v in enumerate(r)) + " |"
             for r in [header] + rows]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def ratio(ours, theirs, target=None, at_least=True):
    if not ours or not theirs:
        return ""
    value = ours / theirs
    text = f"{value:.2f}×"
    if target is not None:
        met = value >= target if at_least else value <= target
        text += f" ({'≥' if at_least else '≤'} {target:g}×: {'met' if met else '**not met**'})"
    return text


def mib(value):
    return f"{value:,.0f}"


class SideBySide:
    """What side_by_side.py printed, with its rows files where they are."""

    def __init__(self, figures, rows_folder):
        self.figures = figures
        self.rows_folder = rows_folder
        named = [k[:-len("_rows_per_run")] for k in figures if k.endswith("_rows_per_run")]
        self.workloads = [w for w in WORKLOADS if w in named] + \
            [w for w in named if w not in WORKLOADS]

    def get(self, workload, runner, figure):
        return self.figures.get(f"{workload}_{runner}_{figure}")

    def runners(self, workload):
        """The runners that ran the workload, the known ones in the order RUNNERS gives."""
        prefix = f"{workload}_"
        ran = [k[len(prefix):-len("_pages_per_second")] for k in self.figures
               if k.startswith(prefix) and k.endswith("_pages_per_second")]
        return [r for r in RUNNERS if r in ran] + [r for r in ran if r not in RUNNERS]

    def rounds_of_rows(self, workload, runner):
        """Each round's rows of a runner, in round order, or None without its files."""
        if not self.rows_folder:
            return None
        files = glob.glob(os.path.join(self.rows_folder, f"{workload}-{runner}-*.rows"))
        numbered = []
        for path in files:
            match = re.fullmatch(rf"{re.escape(workload)}-{re.escape(runner)}-(\d+)\.rows",
                                 os.path.basename(path))
            if match:
                numbered.append((int(match.group(1)), path))
        if not numbered:
            return None
        rounds = []
        for _, path in sorted(numbered):
            with open(path, "rb") as rows:
                rounds.append(rows.read().split(b"\r\n"))
        return rounds


def unlike(rows, reference):
    """Rows that differ, position by position, and those one side lacks (as side_by_side.py
    counts them)."""
    return sum(1 for a, b in zip(rows, reference) if a != b) + abs(len(rows) - len(reference))


def rows_unlike(sb, workload, runner):
    per_run = int(sb.figures[f"{workload}_rows_per_run"])
    reference = sb.rounds_of_rows(workload, REFERENCE)
    if runner == REFERENCE:
        if reference is None or len(reference) < 2:
            return "the reference"
        return (f"the reference; its rounds against its first: "
                f"{', '.join(str(unlike(r, reference[0])) for r in reference[1:])} of {per_run}")
    summed = sb.get(workload, runner, "rows_differing_from_peer")
    ours = sb.rounds_of_rows(workload, runner)
    stale = ""
    if ours is not None and reference is not None:
        counts = [unlike(r, ref) for r, ref in zip(ours, reference)]
        # Files left from another run would not add up to what this run counted.
        if len(ours) == len(reference) and (summed is None or sum(counts) == summed):
            return f"{', '.join(map(str, counts))} of {per_run}" + \
                (" a round" if len(ours) > 1 else "")
        stale = "; the rows files are not this run's"
    return "" if summed is None else f"{summed:.0f} over all rounds ({per_run} a round{stale})"


def against_fastest(sb):
    header = ["workload", "Kestrova", RUNNERS[FASTEST], "÷ pool (target)", RUNNERS["peer1ctx"],
              "÷ 1 at a time (target)", RUNNERS["peer"], RUNNERS["floor0"],
              "÷ bare engine (target)", f"peak tree PSS, MiB, ÷ pool's (≤ {PEAK_TARGET:g}×)"]
    rows = []
    for w in sb.workloads:
        pps = {r: sb.get(w, r, "pages_per_second") for r in ("kestrova", FASTEST, "peer1ctx",
                                                                "peer", "floor0")}
        k = pps["kestrova"]
        if k is None:
            continue
        shown = lambda r: "—" if pps[r] is None else f"{pps[r]:.2f}"
        kpeak, ppeak = sb.get(w, "kestrova", "peak_pss_mib"), sb.get(w, FASTEST, "peak_pss_mib")
        peak = ""
        if kpeak and ppeak:
            peak = f"{mib(kpeak)} ÷ {mib(ppeak)} = {ratio(kpeak, ppeak, PEAK_TARGET, False)}"
        rows.append([WORKLOADS.get(w, w), f"{k:.2f}", shown(FASTEST),
                     ratio(k, pps[FASTEST], POOL_TARGETS.get(w)), shown("peer1ctx"),
                     ratio(k, pps["peer1ctx"], ONE_TARGETS.get(w)), shown("peer"),
                     shown("floor0"), ratio(k, pps["floor0"], FLOOR_TARGETS.get(w)), peak])
    return table(header, rows)


def every_runner(sb, workload):
    header = ["runner", "pages/s", "peak tree PSS, MiB", "PSS after the run, MiB",
              "requests per page", "rows unlike the reference's"]
    rows = []
    for r in sb.runners(workload):
        figure = lambda name, form: "" if sb.get(workload, r, name) is None \
            else form(sb.get(workload, r, name))
        rows.append([f"{RUNNERS.get(r, r)} (`{r}`)",
                     figure("pages_per_second", lambda v: f"{v:.2f}"),
                     figure("peak_pss_mib", mib), figure("after_pss_mib", mib),
                     figure("requests_per_page", lambda v: f"{v:.2f}"),
                     rows_unlike(sb, workload, r)])
    return table(header, rows)


def how_read(sb, workload):
    """The shadow mode's comparison and how Kestrova's pages were read, in one line."""
    parts = []
    compared = sb.get(workload, "kestrovaboth", "read_both_ways_compared")
    if compared is not None:
        differing = sb.get(workload, "kestrovaboth", "read_both_ways_differing") or 0
        parts.append(f"shadow mode: {compared:.0f} pages read early read again once settled, "
                     f"{differing:.0f} differing")
    prefix = f"{workload}_kestrova_reads_"
    reads = [f"{k[len(prefix):].replace('_', ' ')} {v:.0f}" for k, v in sb.figures.items()
             if k.startswith(prefix) and v]
    if reads:
        parts.append("Kestrova's reads: " + ", ".join(reads))
    views = sb.get(workload, "kestrova", "views_made")
    if views is not None:
        parts.append(f"views made {views:.0f}")
    return "; ".join(parts)


def side_by_side(results, rows_folder):
    path = os.path.join(results, "side_by_side.txt")
    if not os.path.exists(path):
        return
    if rows_folder is None:
        rows_folder = os.path.join(results, "side-by-side")
    sb = SideBySide(name_values(path), rows_folder if os.path.isdir(rows_folder) else None)
    print("Kestrova against the fastest peer (pages/s; the bare engine reads each page at its "
          "load, so its rows may differ):\n")
    print(against_fastest(sb))
    for w in sb.workloads:
        print(f"\n{WORKLOADS.get(w, w)}, every runner:\n")
        print(every_runner(sb, w))
        line = how_read(sb, w)
        if line:
            print(f"\n{line}.")


def google_benchmark(path):
    with open(path) as data:
        benchmarks = json.load(data)["benchmarks"]
    times = {}
    for b in benchmarks:
        unit = {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
        times[b["name"].split("/iterations")[0].split("/real_time")[0]] = (b["real_time"] * unit, b)
    return times


def own_benchmarks(results):
    """The program's own benchmarks: one row per case, from the files that are there."""
    rows = []

    def row(case, figure, baseline, ratio_text, target, met):
        rows.append([case, figure, baseline, ratio_text, target,
                     "" if met is None else "yes" if met else "NO"])

    def there(name):
        return os.path.exists(os.path.join(results, name))

    if there("term_search.json"):
        ts = google_benchmark(os.path.join(results, "term_search.json"))
        for t, s in (("20", "200"), ("1000", "4096"), ("10000", "4096")):
            ours, base = ts[f"OnePass/{t}/{s}"][0], ts[f"FindPerTerm/{t}/{s}"][0]
            size = "200 KB" if s == "200" else f"{int(s) // 1024} MB"
            target = "<= 10 ms, >= 50x" if t == "1000" else "grows with S + terms"
            met = ours <= 10 and base / ours >= 50 if t == "1000" else True
            row(f"term search {t} terms, {size}", f"{ours:.2f} ms",
                f"{base:.1f} ms (find per term)", f"{base / ours:.0f}x faster", target, met)
    if there("line_file.json"):
        lf = google_benchmark(os.path.join(results, "line_file.json"))
        for ours, raw, what in (("WriteLines", "RawWrite", "write"),
                                ("ReadLines", "RawRead", "read")):
            o, r = lf[ours][0], lf[raw][0]
            row(f"line file {what}, 1,000,000 entries", f"{o:.0f} ms", f"{r:.0f} ms (raw {what})",
                f"{o / r:.2f}x", "<= 2x raw", o <= 2 * r)
    if there("widget.json"):
        w = google_benchmark(os.path.join(results, "widget.json"))
        for case, name, form, limit in (
                ("load 1,000,000 sites into the list", "LoadMillionSites", ".0f", 1000),
                ("Add on a 1,000,000-entry list", "AddToMillionSites", ".1f", 20),
                ("Delete on a 1,000,000-entry list", "DeleteFromMillionSites", ".1f", 20),
                ("append 1,000,000 status rows", "AppendMillionRows", ".0f", 2000)):
            value = w[name][0]
            row(case, f"{value:{form}} ms", "", "", f"<= {limit} ms", value <= limit)
        append = w["AppendMillionRows"][1]
        worst = append.get("worst_batch_ms", 0)
        worst_at = append.get("worst_batch_at_rows", 0) / 1000
        row("append one page's 100 rows (worst)", f"{worst:.2f} ms", f"at {worst_at:.0f}k rows",
            "", "<= 1 ms", worst <= 1)
        p999, last_p999 = append.get("p999_batch_ms", 0), append.get("last_tenth_p999_batch_ms", 0)
        row("append one page's 100 rows (99.9th percentile)", f"{p999:.2f} ms",
            f"last 100k rows: {last_p999:.2f} ms", "", "", None)
        for case, name, limit in (("export 1,000,000 rows", "ExportMillionRows", 1000),
                                  ("Clear Status of 1,000,000 rows", "ClearMillionRows", 200)):
            value = w[name][0]
            row(case, f"{value:.0f} ms", "", "", f"<= {limit} ms", value <= limit)
    if there("check_run.txt"):
        cr = name_values(os.path.join(results, "check_run.txt"))
        row("share of page time in our handler", f"{cr['handler_share_percent']:.2f} %", "", "",
            "<= 2 %", cr["handler_share_percent"] <= 2)
        row("engine's web process busy during the run",
            f"{cr.get('cpu_percent_WebKitWebProces', 0):.0f} % of a core", "", "", "", None)
        row("memory growth from 200 to 2,000 pages", f"{cr['growth_percent']:.1f} %",
            f"{cr['pss_at_200_mib']:.0f} MB at 200 pages", "", "<= 10 %",
            cr["growth_percent"] <= 10)
    if there("startup.txt"):
        st = name_values(os.path.join(results, "startup.txt"))
        row("start-up to window mapped", f"{st['startup_ms']:.0f} ms",
            f"{st['floor_startup_ms']:.0f} ms (gtkmm + WebKitWebView)",
            f"{st['startup_ratio']:.2f}x", "<= 1.2x", st["startup_ratio"] <= 1.2)
    if rows:
        print("\nThe program's own benchmarks:\n")
        print(table(["case", "figure", "baseline", "ratio", "target", "met"], rows))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench_table.py <results folder> [<side-by-side output folder>]")
    results = sys.argv[1]
    side_by_side(results, sys.argv[2] if len(sys.argv) == 3 else None)
    own_benchmarks(results)


if __name__ == "__main__":
    main()
