#!/usr/bin/python3
"""Trees of many small files: qdv extract and qdv create against the
threaded floors and GNU tar, with a qdv built before a change timed in the
same rounds, so that each change is measured against what it replaced.

Datasets: game (200,000 members of 0 to 16 KiB in about 500 directories,
in path order) and small (200,000 of 0 to 1 KiB in one directory). Places:
the tmpfs (/dev/shm) and ext4 on the loop-mounted image jobs.py keeps
(generated there once; inputs read into the page cache before timing,
each run's output synced after it, untimed). Tools, in each round in turn
forward and backward (A B B A):

    extract: qdv extract -C . (default -j), -j 1, -C NEW (a directory not
             there yet), floor extract-tree --threads N and 1, GNU tar -xf;
             with --before QDV the first two qdv rows of that qdv
    create:  qdv create (default -j), -j 1, create floor --threads N, GNU
             tar -cf; with --before, its two qdv rows

N is qdv's default worker count here. The load average is recorded before
and after each dataset. Writes bench/small_files.json and
bench/small_files.md. Run as root (the loop mount).

    bench/small_files.py [--before QDV] [--runs N] [--ext4-runs N]
                         [--places tmpfs,ext4] [--parts extract,create]
                         [--create-only] [--report] [DATASET ...]

--parts extract times the extraction rows alone (a few minutes with
--runs 4 --ext4-runs 2), --create-only (--parts create) the create rows
alone; rows of a part not run this time are kept from the last run's json.
"""

import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import jobs  # noqa: E402  (places, rounds, ratios)
import run  # noqa: E402  (build, prerequisites, machine)

DATASETS = ["game", "small"]

# (tool, other, dataset or None for both, the most the ratio may be)
GOALS = [
    ("qdv extract", "floor --threads N", "game", 1.1),
    ("qdv extract", "GNU tar -xf", "game", 0.18),
    ("qdv extract -j 1", "GNU tar -xf", "game", 0.75),
    ("qdv extract -C NEW", "floor --threads N", "game", 1.1),
    ("qdv extract", "floor --threads N", "small", 1.3),
    ("qdv create", "GNU tar -cf", "game", 0.30),
    ("qdv create -j 1", "GNU tar -cf", None, 0.75),
]


def extractors(qdv, before, workers):
    def qdv_rows(binary, suffix):
        return {
            "qdv extract" + suffix: lambda d: [binary, "extract", "-C", ".", d + ".qdv"],
            "qdv extract -j 1" + suffix: lambda d: [binary, "extract", "-j", "1", "-C", ".", d + ".qdv"],
        }
    tools = qdv_rows(qdv, "")
    tools["qdv extract -C NEW"] = lambda d: [qdv, "extract", "-C", "NEW", d + ".qdv"]
    if before:
        # A qdv from before the new directory's run refuses -C NEW.
        tools.update(qdv_rows(before, " (before)"))
    tools["floor --threads N"] = lambda d: [run.FLOOR, "extract-tree", "--threads", str(workers), d + ".qdv"]
    tools["floor --threads 1"] = lambda d: [run.FLOOR, "extract-tree", "--threads", "1", d + ".qdv"]
    tools["GNU tar -xf"] = lambda d: ["tar", "-xf", d + ".tar"]
    return tools


def creators(qdv, before, workers):
    def qdv_rows(binary, suffix):
        return {
            "qdv create" + suffix: lambda d: [binary, "create", "-C", d + ".tree", "out.qdv", "."],
            "qdv create -j 1" + suffix: lambda d: [binary, "create", "-j", "1", "-C", d + ".tree",
                                                   "out.qdv", "."],
        }
    tools = qdv_rows(qdv, "")
    if before:
        tools.update(qdv_rows(before, " (before)"))
    tools["create floor --threads N"] = lambda d: [run.CREATE_FLOOR, "--threads", str(workers),
                                                   d + ".tree", "out.qdv"]
    tools["GNU tar -cf"] = lambda d: ["tar", "-cf", "out.tar", "-C", d + ".tree", "."]
    return tools


PARTS = ["extract", "create"]


def time_dataset(place, name, qdv, before, workers, runs, parts, kept):
    base = os.path.join(place.data, name)
    entry = {"load_before": jobs.load_average()}
    # A part not run keeps its rows from before, or has none.
    for part in PARTS:
        entry[part] = (kept or {}).get(part, {})
    place.settle()
    if "extract" in parts:
        print(f"{place.name} {name}: extract", file=sys.stderr)
        place.stage(name, [".qdv", ".tar"])
        entry["extract"] = jobs.rounds(extractors(qdv, before, workers), base, place, runs)
    if "create" in parts:
        print(f"{place.name} {name}: create", file=sys.stderr)
        place.stage(name, [".tree"])
        entry["create"] = jobs.rounds(creators(qdv, before, workers), base, place, runs)
    place.stage()
    entry["load_after"] = jobs.load_average()
    return entry


def spread(figures, tool, other):
    """The range of the per-round ratios, which says how noisy the rounds were."""
    pairs = [a / b for a, b in zip(figures[tool]["wall"], figures[other]["wall"])]
    return (min(pairs), max(pairs)) if pairs else None


def markdown(results):
    workers = results["workers"]
    shown = lambda tool: jobs.shown_name(tool, workers)  # noqa: E731
    lines = ["# Trees of many small files", "",
             f"Machine: {results['machine']}. {results['cpus']} CPUs available; qdv's default worker "
             f"count here, and the floors' N: {workers}.", "",
             "Other developers' builds ran on the machine at the same time: the load average (1, 5, 15 "
             "minutes) is given before and after each dataset, and each ratio with the range of its "
             "per-round ratios. Rounds run the tools forward and backward in turn (A B B A); figures "
             "are medians; a ratio is the median of the per-round ratios of two tools timed in the "
             "same rounds (below 1: the first is faster). Rows marked (before) are the qdv built "
             "before the change, timed in the same rounds.", ""]
    lines += ["## Goals", "", "| place | dataset | ratio | goal | before | now | range now | |",
              "|---|---|---|---|---|---|---|---|"]
    for place, datasets in results.get("table", {}).items():
        for name in DATASETS:
            if name not in datasets:
                continue
            figures = {**datasets[name]["extract"], **datasets[name]["create"]}
            for tool, other, only, most in GOALS:
                if only not in (None, name):
                    continue
                now = jobs.ratio(figures, tool, other)
                was = jobs.ratio(figures, tool + " (before)", other)
                low_high = spread(figures, tool, other) if now is not None else None
                cells = [f"{x:.3f}" if x is not None else "missing" for x in (was, now)]
                verdict = "" if now is None else ("met" if now <= most else "not met")
                lines.append(f"| {place} | {name} | {shown(tool)} / {shown(other)} | at most {most} | "
                             f"{cells[0]} | {cells[1]} | "
                             f"{'' if low_high is None else f'{low_high[0]:.3f}-{low_high[1]:.3f}'} | "
                             f"{verdict} |")
    lines.append("")
    for place, datasets in results.get("table", {}).items():
        lines += [f"## {place}", ""]
        for name in DATASETS:
            if name not in datasets:
                continue
            entry = datasets[name]
            lines += [f"### {name}", "", f"Load average before {entry['load_before']}, after "
                      f"{entry['load_after']}.", ""]
            for part in ("extract", "create"):
                if entry.get(part):
                    lines += jobs.table_of(entry[part], workers) + [""]
            figures = {**entry["extract"], **entry["create"]}
            befores = [(t, t + " (before)") for t in figures if t + " (before)" in figures]
            if befores:
                lines += ["| now / before | median | range |", "|---|---|---|"]
                for now, was in befores:
                    low, high = spread(figures, now, was)
                    lines.append(f"| {now} | {jobs.ratio(figures, now, was):.3f} | {low:.3f}-{high:.3f} |")
                lines.append("")
    return "\n".join(lines)


def kept_results(path):
    """The figures of earlier runs, to add to or report again."""
    try:
        with open(path) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", help="a qdv built before the change, timed in the same rounds")
    parser.add_argument("--runs", type=run.positive, default=6, help="rounds on the tmpfs (default 6)")
    parser.add_argument("--ext4-runs", type=run.positive, default=3, help="rounds on ext4 (default 3)")
    parser.add_argument("--places", default="tmpfs,ext4")
    parser.add_argument("--parts", default="extract,create", help="extract, create or both (default)")
    parser.add_argument("--create-only", action="store_true",
                        help="time only the create rows; the extraction rows kept are reported again")
    parser.add_argument("--report", action="store_true", help="only write the report from the kept json")
    parser.add_argument("datasets", nargs="*", metavar="DATASET", help=" ".join(DATASETS) + " (default both)")
    args = parser.parse_args()
    names = args.datasets or DATASETS
    if any(name not in DATASETS for name in names):
        parser.error(f"datasets: {' '.join(DATASETS)}")
    parts = ["create"] if args.create_only else [p for p in args.parts.split(",") if p]
    if not parts or any(part not in PARTS for part in parts):
        parser.error(f"parts: {','.join(PARTS)}")
    json_path, md_path = os.path.join(HERE, "small_files.json"), os.path.join(HERE, "small_files.md")
    results = kept_results(json_path)
    if not args.report:
        run.install_prerequisites()
        run.build()
        before = os.path.abspath(args.before) if args.before else None
        workers = min(jobs.cpus(), jobs.default_cap())
        if results.get("workers") != workers:
            results = {}
        results.update({"machine": run.machine(), "cpus": jobs.cpus(), "workers": workers})
        ext4 = jobs.mount_ext4(names, jobs.IMAGE, False)
        staged = os.path.join(run.TMPFS, "qdvsmall")
        where = {"tmpfs": jobs.Place("tmpfs", staged, run.TMPFS, sync=False, source=ext4.data), "ext4": ext4}
        runs = {"tmpfs": args.runs, "ext4": args.ext4_runs}
        for place_name in [p for p in args.places.split(",") if p]:
            table = results.setdefault("table", {}).setdefault(place_name, {})
            for name in names:
                table[name] = time_dataset(where[place_name], name, run.QDV, before, workers,
                                           runs[place_name], parts, table.get(name))
                with open(json_path, "w") as f:
                    json.dump(results, f, indent=1)
        where["tmpfs"].stage()
        os.rmdir(staged)
        jobs.unmount()
    text = markdown(results)
    with open(md_path, "w") as f:
        f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
