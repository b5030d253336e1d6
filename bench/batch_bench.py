#!/usr/bin/env python3
"""kestrova-batch beside the window's own run (kestrova_run) over the same lists and pages
(real documentation pages and synthetic ones, from side_by_side.py's page server), each held to
the same cores, in alternating order; then N tasks at once, each on cores of its own, over
shards of the same list, against one task. Prints "name value" lines: pages/s (median of the
rounds), each run's tree's peak PSS, and whether the rows are the window's byte for byte (and
the merged shards the unsharded run's).

    batch_bench.py <build folder> <output folder> [--cores 6,7] [--rounds 2]
                   [--workloads real,rust,synthetic] [--tasks 4 --cores-per-task 2
                   --first-core 0]

The window's figure is its timed run (after its first page). The batch program's are two: its
own run (from its first page to its last row, as its final progress line says) and its whole
life (the process's start to its end: its virtual display and engine starting included). It
runs without a display, as on a batch node; its tree's memory includes its virtual display.
With --tasks N, the sharded runs go after the others (N tasks of --cores-per-task cores from
--first-core on, against one task on the first of those ranges).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side as sbs  # noqa: E402

WORKLOADS = {
    "real": (lambda: ["/real" + p for p in sbs.real_page_paths()], sbs.REAL_TERMS),
    "rust": (lambda: ["/rust" + p for p in sbs.rust_page_paths()], sbs.RUST_TERMS),
    "synthetic": (lambda: [f"/page/{i % 200}.html?visit={i}" for i in range(sbs.SYNTHETIC_VISITS)],
                  sbs.SYNTHETIC_TERMS),
}
FINAL_RATE = re.compile(rb"([0-9.]+) pages/s")


def core_range(first, count):
    return f"{first}-{first + count - 1}" if count > 1 else str(first)


def window_run(build, cores, sites_file, terms_file, rows_file):
    command = ["taskset", "-c", cores, os.path.join(build, "bench", "kestrova_run")]
    figures = sbs.run(build, command, sites_file, terms_file, rows_file, [], {})
    with open(rows_file, "rb") as rows:
        figures["rows"] = rows.read()
    return figures


def start_task(build, cores, sites_file, terms_file, out, extra=()):
    """A batch task with no display, as on a batch node."""
    for stale in (out, out + ".summary", out + ".part", out + ".journal"):
        if os.path.exists(stale):
            os.remove(stale)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
    command = ["taskset", "-c", cores, os.path.join(build, "kestrova-batch"), "--format",
               "export", "--out", out, *extra, sites_file, terms_file]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=env)
    return process, sbs.PeakSampler(process.pid), time.monotonic()


def finish_task(task, out, pages):
    process, sampler, started = task
    err = process.stderr.read()
    status = process.wait()
    seconds = time.monotonic() - started
    figures = {"peak_pss_mib": sampler.stop(), "seconds": seconds,
               "pages_per_second_whole": pages / seconds, "status": status}
    rates = FINAL_RATE.findall(err)
    figures["pages_per_second"] = float(rates[-1]) if rates else 0.0
    if status != 0:
        print(f"kestrova-batch ended with {status}: {err.decode(errors='replace')}",
              file=sys.stderr)
    with open(out, "rb") as rows:
        figures["rows"] = rows.read()
    return figures


def batch_run(build, cores, sites_file, terms_file, out, pages):
    return finish_task(start_task(build, cores, sites_file, terms_file, out), out, pages)


def sharded_run(build, tasks, cores_per_task, first_core, sites_file, terms_file, folder, pages):
    """N tasks at once, each on its own cores, then their merge."""
    started = time.monotonic()
    running = []
    for index in range(tasks):
        out = os.path.join(folder, f"part-{index}")
        cores = core_range(first_core + index * cores_per_task, cores_per_task)
        running.append((start_task(build, cores, sites_file, terms_file, out,
                                   ["--shard", f"{index}/{tasks}"]), out))
    each = [finish_task(task, out, pages / tasks) for task, out in running]
    seconds = time.monotonic() - started
    merged = os.path.join(folder, "merged")
    subprocess.run([os.path.join(build, "kestrova-batch"), "merge", "--shards", str(tasks),
                    "--out", merged] + [out for _, out in running], check=True)
    with open(merged, "rb") as rows:
        return {"pages_per_second": pages / seconds, "seconds": seconds, "rows": rows.read(),
                "peak_pss_mib_each": [f["peak_pss_mib"] for f in each],
                "status": max(f["status"] for f in each)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--workloads", default="real,rust,synthetic")
    parser.add_argument("--tasks", type=int, default=0)
    parser.add_argument("--cores-per-task", type=int, default=2)
    parser.add_argument("--first-core", type=int, default=0)
    arguments = parser.parse_args()
    build, out = arguments.build, arguments.out
    os.makedirs(out, exist_ok=True)
    site_root = os.path.join(out, "site")
    sbs.write_synthetic_pages(site_root)
    for name, folder in (("real", sbs.REAL_PAGES), ("rust", sbs.RUST_PAGES)):
        link = os.path.join(site_root, name)
        if not os.path.islink(link):
            os.symlink(folder, link)

    for workload in arguments.workloads.split(","):
        paths, terms = WORKLOADS[workload]
        server, port = sbs.start_server(build, site_root, 0)
        try:
            sites = [f"http://127.0.0.1:{port}{p}" for p in paths()]
            sites_file = os.path.join(out, f"{workload}-sites.txt")
            terms_file = os.path.join(out, f"{workload}-terms.txt")
            sbs.write_lines(sites_file, sites)
            sbs.write_lines(terms_file, terms)
            results = {"window": [], "batch": []}
            for round_number in range(arguments.rounds):
                order = ["window", "batch"] if round_number % 2 == 0 else ["batch", "window"]
                for name in order:
                    rows = os.path.join(out, f"{workload}-{name}-{round_number}.rows")
                    if name == "window":
                        figures = window_run(build, arguments.cores, sites_file, terms_file, rows)
                    else:
                        figures = batch_run(build, arguments.cores, sites_file, terms_file, rows,
                                            len(sites))
                    results[name].append(figures)
                    print(f"round {workload} {name} {round_number} "
                          f"{figures.get('pages_per_second', 0):.2f}", file=sys.stderr,
                          flush=True)
            window = statistics.median(r["pages_per_second"] for r in results["window"])
            batch = statistics.median(r["pages_per_second"] for r in results["batch"])
            whole = statistics.median(r["pages_per_second_whole"] for r in results["batch"])
            print(f"{workload}_window_pages_per_second {window:.2f}")
            print(f"{workload}_batch_pages_per_second {batch:.2f}")
            print(f"{workload}_batch_whole_life_pages_per_second {whole:.2f}")
            print(f"{workload}_batch_to_window {batch / window:.3f}")
            print(f"{workload}_batch_whole_life_to_window {whole / window:.3f}")
            for name, runs in results.items():
                print(f"{workload}_{name}_peak_pss_mib {max(r.get('peak_pss_mib', 0) for r in runs):.1f}")
            differing = sum(1 for w, b in zip(results["window"], results["batch"])
                            if w["rows"] != b["rows"])
            print(f"{workload}_batch_runs_whose_rows_differ_from_the_window {differing}")

            if arguments.tasks > 1:
                folder = os.path.join(out, f"{workload}-sharded")
                os.makedirs(folder, exist_ok=True)
                one = core_range(arguments.first_core, arguments.cores_per_task)
                single = batch_run(build, one, sites_file, terms_file,
                                   os.path.join(folder, "one"), len(sites))
                spread = sharded_run(build, arguments.tasks, arguments.cores_per_task,
                                     arguments.first_core, sites_file, terms_file, folder,
                                     len(sites))
                name = f"{workload}_{arguments.tasks}_tasks"
                print(f"{workload}_one_task_whole_life_pages_per_second "
                      f"{single['pages_per_second_whole']:.2f}")
                print(f"{name}_pages_per_second {spread['pages_per_second']:.2f}")
                print(f"{name}_to_one_task "
                      f"{spread['pages_per_second'] / single['pages_per_second_whole']:.3f}")
                for index, peak in enumerate(spread["peak_pss_mib_each"]):
                    print(f"{name}_task_{index}_peak_pss_mib {peak:.1f}")
                print(f"{name}_merged_rows_same_as_one_task "
                      f"{int(spread['rows'] == single['rows'])}", flush=True)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
