#!/usr/bin/env python3
"""Times qdvextract against the tools people would use instead, on datasets
made by generate.py, everything on a tmpfs. Writes bench/results.md and
bench/chart.png.

    bench/run.py [--quick] [--runs N] [DATASET ...]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TMPFS = "/dev/shm"
TOOL = os.path.join(ROOT, "build", "release", "qdvextract")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")

# What each tool runs for a dataset `d` (paths without the suffix), in a
# fresh directory; `null` output.
EXTRACTORS = {
    "qdvextract": lambda d: [TOOL, d + ".qdv", "-all"],
    "floor": lambda d: [FLOOR, "extract", d + ".qdv"],
    "GNU tar": lambda d: ["tar", "-xf", d + ".tar"],
    "bsdtar": lambda d: ["bsdtar", "-xf", d + ".tar"],
    "unzip": lambda d: ["unzip", "-q", d + ".zip"],
    "cp -r": lambda d: ["cp", "-r", d + ".tree", "copy"],
}
LISTERS = {
    "qdvextract": lambda d: [TOOL, d + ".qdv"],
    "floor": lambda d: [FLOOR, "list", d + ".qdv"],
    "GNU tar": lambda d: ["tar", "-tf", d + ".tar"],
    "bsdtar": lambda d: ["bsdtar", "-tf", d + ".tar"],
    "unzip": lambda d: ["unzip", "-Z1", d + ".zip"],
}
DATASETS = {"mixed": EXTRACTORS, "small": EXTRACTORS, "huge": EXTRACTORS, "listing": LISTERS}


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "qdvextract"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(os.path.dirname(FLOOR), exist_ok=True)
    subprocess.run(["c++", "-O2", "-std=c++20", "-o", FLOOR, os.path.join(HERE, "floor.cpp")], check=True)


def run_once(command, measure_memory=False):
    """Seconds taken (or peak KiB) in a fresh directory on the tmpfs."""
    work = tempfile.mkdtemp(prefix="qdvbench-out-", dir=TMPFS)
    try:
        if measure_memory:
            report = os.path.join(work, ".time")
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=work,
                           stdout=subprocess.DEVNULL, check=True)
            with open(report) as f:
                return int(f.read().split()[-1])
        start = time.perf_counter()
        subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
    finally:
        shutil.rmtree(work)


def bench(name, tools, data, runs):
    base = os.path.join(data, name)
    times = {tool: [] for tool in tools}
    order = list(tools)
    for round_number in range(runs):
        # Alternate the order, so that no tool always follows the same one.
        rotated = order[round_number % len(order):] + order[:round_number % len(order)]
        for tool in rotated:
            times[tool].append(run_once(tools[tool](base)))
    memory = {tool: run_once(tools[tool](base), measure_memory=True) for tool in tools}
    return times, memory


def ratio(times, tool, peer):
    return statistics.median(a / b for a, b in zip(times[tool], times[peer]))


def report(results, runs, quick):
    lines = [f"# Benchmark results{' (quick)' if quick else ''}", "",
             f"Median of at least 9 runs each (up to {runs}), on a tmpfs, tools alternating run by run; "
             "ratio = median of the pairwise ratios qdvextract / tool in the same round.", ""]
    for name, (times, memory) in results.items():
        lines += [f"## {name}", "", "| tool | median s | min-max s | qdvextract / tool | peak RSS MiB |",
                  "|---|---|---|---|---|"]
        for tool in times:
            t = times[tool]
            r = "1" if tool == "qdvextract" else f"{ratio(times, 'qdvextract', tool):.3f}"
            lines.append(f"| {tool} | {statistics.median(t):.3f} | {min(t):.3f}-{max(t):.3f} | {r} | "
                         f"{memory[tool] / 1024:.1f} |")
        lines.append("")
    with open(os.path.join(HERE, "results.md"), "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))


def chart(results):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no matplotlib: chart skipped", file=sys.stderr)
        return
    figure, axes = plt.subplots(1, len(results), figsize=(4 * len(results), 4))
    if len(results) == 1:
        axes = [axes]
    for axis, (name, (times, _)) in zip(axes, results.items()):
        tools = list(times)
        medians = [statistics.median(times[t]) for t in tools]
        axis.bar(tools, medians, color=["#c0392b" if t == "qdvextract" else "#7f8c8d" for t in tools])
        axis.set_title(name)
        axis.set_ylabel("seconds (median)")
        axis.tick_params(axis="x", rotation=45)
    figure.tight_layout()
    figure.savefig(os.path.join(HERE, "chart.png"), dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset, 3 runs")
    parser.add_argument("--runs", type=int)
    parser.add_argument("datasets", nargs="*", default=list(DATASETS))
    args = parser.parse_args()
    runs = args.runs or (3 if args.quick else 9)
    build()
    data = os.path.join(TMPFS, "qdvbench-quick" if args.quick else "qdvbench")
    results = {}
    for name in args.datasets:
        if not os.path.exists(os.path.join(data, name + ".qdv")):
            print(f"generating {name}", file=sys.stderr)
            generate = [sys.executable, os.path.join(HERE, "generate.py"), data, name]
            subprocess.run(generate + (["--quick"] if args.quick else []), check=True)
        print(f"timing {name}", file=sys.stderr)
        results[name] = bench(name, DATASETS[name], data, runs)
    # Datasets timed in earlier runs keep their figures in the report.
    store = os.path.join(HERE, "results-quick.json" if args.quick else "results.json")
    kept = {}
    if os.path.exists(store):
        with open(store) as f:
            kept = json.load(f)
    for name, (times, memory) in results.items():
        kept[name] = {"runs": runs, "times": times, "memory": memory}
    with open(store, "w") as f:
        json.dump(kept, f, indent=1)
    ordered = {name: (kept[name]["times"], kept[name]["memory"]) for name in DATASETS if name in kept}
    report(ordered, max(kept[name]["runs"] for name in kept), args.quick)
    chart(ordered)


if __name__ == "__main__":
    main()
