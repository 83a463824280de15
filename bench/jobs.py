#!/usr/bin/python3
"""qdv extract and qdv create with several workers (-j), side by side with
their single-threaded selves, the floors with as many threads, and the tools
people would use instead; on a tmpfs and on ext4; and a sweep of -j that
shows where the gain flattens, which is what the default's cap comes from.

The datasets are generated once onto an ext4 file system in an image file
(/var/tmp/qdvbench-ext4.img, loop-mounted on /mnt/qdvbench-ext4, kept for
the next run), and copied to the tmpfs only while the runs that read them
go on. For each dataset (small, mixed, huge, game) and place (tmpfs:
/dev/shm; ext4: the image, the inputs read once before timing so that the
page cache is warm, the outputs written back with a sync after each run,
untimed):

    extract: qdv extract (default -j), -j 1, floor --threads N (N the
             default's worker count), floor --threads 1, GNU tar -xf;
             bsdtar -xf and unzip in fewer rounds (they take longest and
             are compared with nothing)
    create:  qdv create (default -j), -j 1, create floor --threads N,
             GNU tar -cf, each from the dataset's tree
    listing: qdv list -l against qdvextract's listing, on the 1,000,000
             names of the listing archive

Rounds alternate the order forward and backward (A B B A), so that no tool
always runs after the same one; figures are medians, ratios the medians of
the per-round ratios. Four rounds on the tmpfs, two on ext4, one of bsdtar
and unzip, three runs of each count in the sweep: about 15 minutes in all. A qdv without -j (before the option lands) has its
plain run timed as -j 1 and the default rows left out.

Writes bench/jobs.json and bench/jobs.md (--quick: a tenth of each dataset,
results under build/bench/quick/). Run as root (the loop mount).

    bench/jobs.py [--quick] [--runs N] [--ext4-runs N] [--peer-runs N] [--sweep-runs N]
                  [--places tmpfs,ext4] [--sweep-places tmpfs] [--jobs N]
                  [--qdv PATH] [--no-table] [--no-sweep] [--report]
                  [--remove-image] [DATASET ...]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402
import run  # noqa: E402  (build, prerequisites, machine)

DATASETS = ["small", "mixed", "huge", "game"]
SWEEP_DATASETS = ["game", "mixed"]
IMAGE = "/var/tmp/qdvbench-ext4.img"
MOUNT_POINT = "/mnt/qdvbench-ext4"

# qdv's default worker count is the CPUs, capped; the floors run with as
# many threads, the cap read from qdv's help (this one for a qdv without
# -j). The sweep is what says whether the cap is right.
DEFAULT_JOBS_CAP = 8

# Where the gain has flattened: the fewest workers within this share of the
# sweep's best time. On a shared machine one run differs from the next by
# about as much, so a closer mark would chase noise.
FLAT_WITHIN = 0.10

# The goals, as the most each ratio may be (dataset None: every dataset).
GOALS = [
    ("qdv extract", "qdv extract -j 1", "game", 0.30),
    ("qdv extract", "GNU tar -xf", "game", 0.25),
    ("qdv extract", "floor --threads N", None, 1.15),
    ("qdv extract", "qdv extract -j 1", "mixed", 0.40),
    ("qdv extract", "qdv extract -j 1", "huge", 0.60),
    ("qdv create", "GNU tar -cf", "game", 0.40),
]
# Pairs shown without a goal.
PAIRS = [
    ("qdv extract", "qdv extract -j 1"),
    ("qdv extract", "GNU tar -xf"),
    ("qdv extract", "floor --threads N"),
    ("qdv extract -j 1", "floor --threads 1"),
    ("qdv extract -j 1", "GNU tar -xf"),
    ("floor --threads N", "floor --threads 1"),
    ("qdv create", "qdv create -j 1"),
    ("qdv create -j 1", "GNU tar -cf"),
    ("qdv create", "create floor --threads N"),
]


def cpus():
    return len(os.sched_getaffinity(0))


def help_of(command):
    shown = subprocess.run([run.QDV, command, "--help"], capture_output=True, text=True)
    return shown.stdout + shown.stderr


def knows_jobs(command):
    """Whether this qdv's COMMAND takes -j (its help mentions --jobs)."""
    return "--jobs" in help_of(command)


def default_cap():
    """The cap of qdv extract's default worker count, as its help gives it
    ("at most N"), or ours before it has one."""
    # The option's line, and its help where a long option pushes that onto the next.
    found = re.search(r"--jobs[^\n]*(?:\n {8,}[^\n]*)?at most (\d+)", help_of("extract"))
    return int(found.group(1)) if found else DEFAULT_JOBS_CAP


def extractors(workers, has_jobs):
    qdv = [run.QDV, "extract", "-C", "."]
    tree_floor = [run.FLOOR, "extract-tree", "--threads"]
    core = {}
    if has_jobs:
        core["qdv extract"] = lambda d: qdv + [d + ".qdv"]
    core["qdv extract -j 1"] = lambda d: qdv + (["-j", "1"] if has_jobs else []) + [d + ".qdv"]
    core["floor --threads N"] = lambda d: tree_floor + [str(workers), d + ".qdv"]
    core["floor --threads 1"] = lambda d: tree_floor + ["1", d + ".qdv"]
    core["GNU tar -xf"] = lambda d: ["tar", "-xf", d + ".tar"]
    peers = {
        "bsdtar -xf": lambda d: ["bsdtar", "-xf", d + ".tar"],
        "unzip": lambda d: ["unzip", "-q", d + ".zip"],
    }
    return core, peers


def creators(workers, has_jobs):
    qdv = [run.QDV, "create"]
    tools = {}
    if has_jobs:
        tools["qdv create"] = lambda d: qdv + ["-C", d + ".tree", "out.qdv", "."]
    tools["qdv create -j 1"] = lambda d: qdv + (["-j", "1"] if has_jobs else []) + [
        "-C", d + ".tree", "out.qdv", "."]
    tools["create floor --threads N"] = lambda d: [run.CREATE_FLOOR, "--threads", str(workers),
                                                   d + ".tree", "out.qdv"]
    tools["GNU tar -cf"] = lambda d: ["tar", "-cf", "out.tar", "-C", d + ".tree", "."]
    return tools


LISTERS = {
    "qdvextract": lambda d: [run.TOOL, d + ".qdv"],
    "qdv list -l": lambda d: [run.QDV, "list", "-l", d + ".qdv"],
}


class Place:
    """Where the inputs lie and the outputs go. The datasets are kept on the
    ext4 image; a place with a `source` (the tmpfs) holds only the files the
    runs at hand read, copied in for them, so that the bench never has more
    than one dataset's archive and tar (or tree) in memory on a shared
    machine."""

    def __init__(self, name, data, scratch, sync, source=None):
        self.name, self.data, self.scratch, self.sync, self.source = name, data, scratch, sync, source

    def stage(self, name=None, suffixes=()):
        """Makes NAME's files with these suffixes ready for the runs: copied
        in (and all others removed) where there is a source, else read once
        so that they are in the page cache."""
        wanted = {name + suffix for suffix in suffixes}
        if self.source is None:
            # The archive last, so that it is the last the cache would give up.
            for f in sorted(wanted, key=lambda f: f.endswith(".qdv")):
                read_through(os.path.join(self.data, f))
            return
        os.makedirs(self.data, exist_ok=True)
        for present in os.listdir(self.data):
            if present not in wanted:
                subprocess.run(["rm", "-rf", "--", os.path.join(self.data, present)], check=True)
        for f in sorted(wanted - set(os.listdir(self.data))):
            subprocess.run(["cp", "-a", os.path.join(self.source, f), self.data], check=True)

    def settle(self):
        # On a disk file system, what one run wrote goes out before the next
        # starts, so that its writeback is timed with neither.
        if self.sync:
            subprocess.run(["sync", "-f", self.scratch], check=True)


def remove_tree(path):
    # Top-level entries in parallel: a tree of 200,000 files goes in a
    # fraction of the time one rm takes, and none of it is timed.
    entries = [os.path.join(path, entry) for entry in os.listdir(path)]
    removers = [subprocess.Popen(["rm", "-rf", "--", entry]) for entry in entries]
    for remover in removers:
        remover.wait()
    os.rmdir(path)


def run_once(command, place):
    """Wall and CPU (user + system) seconds of one run in a fresh directory."""
    work = tempfile.mkdtemp(prefix="qdvjobs-out-", dir=place.scratch)
    try:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise SystemExit(f"{' '.join(command)}: status {process.returncode}")
        return wall, usage.ru_utime + usage.ru_stime
    finally:
        remove_tree(work)
        place.settle()


def rounds(tools, base, place, count):
    """{tool: {"wall": [...], "cpu": [...]}}, the order forward and backward in turn."""
    figures = {tool: {"wall": [], "cpu": []} for tool in tools}
    order = list(tools)
    for number in range(count):
        for tool in order if number % 2 == 0 else order[::-1]:
            wall, cpu = run_once(tools[tool](base), place)
            figures[tool]["wall"].append(wall)
            figures[tool]["cpu"].append(cpu)
    return figures


def dataset_files(name):
    return [name + suffix for suffix in (".qdv", ".tar", ".zip", ".tree")] if name != "listing" else [
        name + ".qdv"]


def mount_ext4(names, image, quick):
    """The ext4 place, with the datasets generated on it once."""
    if not os.path.ismount(MOUNT_POINT):
        if not os.path.exists(image):
            # Room for every dataset and the largest output, in a sparse file.
            subprocess.run(["truncate", "-s", "4G" if quick else "24G", image], check=True)
            # Inode tables and journal made now, not by a kernel thread
            # while the bench runs.
            subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                            image], check=True)
        os.makedirs(MOUNT_POINT, exist_ok=True)
        subprocess.run(["mount", "-o", "loop", image, MOUNT_POINT], check=True)
    data = os.path.join(MOUNT_POINT, "data")
    os.makedirs(data, exist_ok=True)
    for name in names:
        stamp = os.path.join(data, name + ".generated")
        if os.path.exists(stamp):
            continue
        print(f"generating {name}", file=sys.stderr)
        for f in dataset_files(name):
            subprocess.run(["rm", "-rf", os.path.join(data, f)], check=True)
        generate.write_all(name, data, quick)
        subprocess.run(["sync", "-f", data], check=True)
        open(stamp, "w").close()
    scratch = os.path.join(MOUNT_POINT, "scratch")
    os.makedirs(scratch, exist_ok=True)
    return Place("ext4", data, scratch, sync=True)


def unmount():
    # The last run's removers may still hold the file system for a moment.
    for _ in range(10):
        if not os.path.ismount(MOUNT_POINT) or subprocess.run(["umount", MOUNT_POINT]).returncode == 0:
            return
        time.sleep(1)
    print(f"{MOUNT_POINT} left mounted: busy", file=sys.stderr)


def read_through(path):
    if os.path.isdir(path):
        subprocess.run(f'find "{path}" -type f -print0 | xargs -0 cat > /dev/null', shell=True, check=True)
    else:
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def share_cached(path):
    """How much of a file is in the page cache."""
    shown = subprocess.run(["fincore", "-b", "-n", "-o", "RES,SIZE", path], capture_output=True, text=True)
    try:
        resident, size = (int(x) for x in shown.stdout.split())
        return resident / size if size else 1.0
    except ValueError:
        return None


def load_average():
    return [round(x, 2) for x in os.getloadavg()]


def time_dataset(place, name, workers, has_jobs, runs, peer_runs):
    base = os.path.join(place.data, name)
    entry = {"load_before": load_average()}
    place.settle()
    core, peers = extractors(workers, has_jobs["extract"])
    print(f"{place.name} {name}: extract", file=sys.stderr)
    place.stage(name, [".qdv", ".tar"])
    if place.sync:
        entry["archive_cached"] = share_cached(base + ".qdv")
    entry["extract"] = rounds(core, base, place, runs)
    if peer_runs:
        place.stage(name, [".tar", ".zip"])
        entry["extract"].update(rounds(peers, base, place, peer_runs))
    print(f"{place.name} {name}: create", file=sys.stderr)
    place.stage(name, [".tree"])
    entry["create"] = rounds(creators(workers, has_jobs["create"]), base, place, runs)
    place.stage()
    entry["load_after"] = load_average()
    return entry


def sweep(place, name, most, has_jobs, runs):
    """Per worker count, qdv extract -j and the threaded floor, the counts
    ascending and descending in turn."""
    base = os.path.join(place.data, name)
    place.stage(name, [".qdv"])
    counts = list(range(1, most + 1))
    figures = {"qdv": {j: [] for j in counts}, "floor": {j: [] for j in counts}}
    load = [load_average()]
    for number in range(runs):
        for j in counts if number % 2 == 0 else counts[::-1]:
            tools = [("floor", [run.FLOOR, "extract-tree", "--threads", str(j), base + ".qdv"])]
            if has_jobs:
                tools.append(("qdv", [run.QDV, "extract", "-j", str(j), "-C", ".", base + ".qdv"]))
            for tool, command in tools if number % 2 == 0 else tools[::-1]:
                figures[tool][j].append(run_once(command, place)[0])
    load.append(load_average())
    place.stage()
    return {"runs": runs, "load": load,
            "qdv": {str(j): t for j, t in figures["qdv"].items() if t},
            "floor": {str(j): t for j, t in figures["floor"].items()}}


# ---- the report ----

def median(values):
    return statistics.median(values) if values else None


def ratio(figures, tool, other):
    """Median of the per-round ratios tool / other, where both ran in the same rounds."""
    if tool not in figures or other not in figures:
        return None
    pairs = list(zip(figures[tool]["wall"], figures[other]["wall"]))
    return statistics.median(a / b for a, b in pairs) if pairs else None


def shown_name(tool, workers):
    return tool[:-1] + str(workers) if tool.endswith(" N") else tool


def table_of(figures, workers):
    lines = ["| tool | median s | min-max s | CPU s (median) | runs |", "|---|---|---|---|---|"]
    for tool, f in figures.items():
        wall = f["wall"]
        lines.append(f"| {shown_name(tool, workers)} | "
                     f"{median(wall):.3f} | {min(wall):.3f}-{max(wall):.3f} | {median(f['cpu']):.3f} | "
                     f"{len(wall)} |")
    return lines


def section_figures(entry):
    return {**entry.get("extract", {}), **entry.get("create", {})}


def goal_rows(results):
    """(place, dataset, tool, other, goal, measured or None)."""
    rows = []
    workers = results["workers"]
    for place, datasets in results.get("table", {}).items():
        for name in DATASETS:
            if name not in datasets:
                continue
            figures = section_figures(datasets[name])
            for tool, other, only, most in GOALS:
                if only not in (None, name):
                    continue
                rows.append((place, name, tool, shown_name(other, workers), most,
                             ratio(figures, tool, other)))
    return rows


def flattens_at(times):
    """The fewest workers whose median is within FLAT_WITHIN of the best."""
    medians = {int(j): statistics.median(t) for j, t in times.items()}
    best = min(medians.values())
    return min(j for j, m in medians.items() if m <= best * (1 + FLAT_WITHIN))


def markdown(results):
    workers = results["workers"]
    lines = ["# Parallel extract and create", "",
             f"Machine: {results['machine']}. {results['cpus']} CPUs available to the bench; "
             f"the default's worker count here: {workers} (the CPUs, capped at {results['cap']}).", "",
             "The machine was shared with other developers' builds and tests while this ran: the load "
             "average (1, 5, 15 minutes) is given before and after each dataset. Rounds alternate the "
             "tools' order forward and backward (A B B A); figures are medians; a ratio is the median of "
             "the per-round ratios of two tools timed in the same rounds (below 1: the first is faster).",
             ""]
    missing = [c for c in ("extract", "create") if not results["has_jobs"][c]]
    if missing:
        lines += [f"This qdv has no -j for {' and '.join(missing)} yet: its plain run is timed as `-j 1` "
                  "(today's single-threaded path) and the rows at the default are missing.", ""]
    goals = goal_rows(results)
    if goals:
        lines += ["## Goals", "", "| place | dataset | ratio | goal | measured | |", "|---|---|---|---|---|---|"]
        for place, name, tool, other, most, measured in goals:
            shown = "missing" if measured is None else f"{measured:.3f}"
            verdict = "" if measured is None else ("met" if measured <= most else "not met")
            lines.append(f"| {place} | {name} | {tool} / {other} | at most {most} | {shown} | {verdict} |")
        lines.append("")
    for place, datasets in results.get("table", {}).items():
        lines += [f"## {place}", ""]
        if place == "ext4":
            lines += ["ext4 on a loop-mounted image file in /var/tmp (default mount options). The page cache "
                      "was warm: the inputs of each group of rounds (archive and tar, tar and zip, tree) "
                      "were read once just before them, and the archive's share in the cache then is "
                      "given; each run's output was synced after the run, untimed, so that no run pays "
                      "for an earlier one's writeback. The times are of writing into the page cache, "
                      "except that qdv create syncs its archive to the disk before it takes its name "
                      "(GNU tar and the create floor do not).", ""]
        for name in DATASETS + ["listing"]:
            if name not in datasets:
                continue
            entry = datasets[name]
            size = entry.get("size")
            noun = "member" if size and size["members"] == 1 else "members"
            heading = f"### {name}" + (f" ({size['members']:,} {noun}, {size['bytes'] / 1e6:,.1f} MB)"
                                       if size else "")
            lines += [heading, "",
                      f"Load average before {entry['load_before']}, after {entry['load_after']}."
                      + (f" Archive in the page cache at the start: {entry['archive_cached']:.0%}."
                         if entry.get("archive_cached") is not None else ""), ""]
            for part in ("extract", "create", "list"):
                if part in entry:
                    lines += table_of(entry[part], workers) + [""]
            figures = section_figures(entry)
            shown = [(a, b, ratio(figures, a, b)) for a, b in PAIRS]
            if name == "listing":
                shown = [("qdv list -l", "qdvextract", ratio(entry["list"], "qdv list -l", "qdvextract"))]
            shown = [(a, b, r) for a, b, r in shown if r is not None]
            if shown:
                lines += ["| ratio | median |", "|---|---|"]
                lines += [f"| {shown_name(a, workers)} / {shown_name(b, workers)} | {r:.3f} |"
                          for a, b, r in shown]
                lines.append("")
    for place, datasets in results.get("sweep", {}).items():
        lines += [f"## Sweep of -j on {place}", "",
                  f"qdv extract -j J and floor --threads J, J from 1 to {results['cpus']}, the counts ascending "
                  "and descending in turn; median seconds, and the speed-up over one worker. Where the gain "
                  f"flattens: the fewest workers within {FLAT_WITHIN:.0%} of the sweep's best time.", ""]
        for name, entry in datasets.items():
            qdv, floor = entry["qdv"], entry["floor"]
            lines += [f"### {name}", "", f"{entry['runs']} runs per count; load average before "
                      f"{entry['load'][0]}, after {entry['load'][1]}.", "",
                      "| J | qdv extract -j J s | speed-up | floor --threads J s | speed-up | qdv / floor |",
                      "|---|---|---|---|---|---|"]
            for j in floor:
                f = statistics.median(floor[j])
                cells = ["missing", "", "missing"]
                if j in qdv:
                    q = statistics.median(qdv[j])
                    cells = [f"{q:.3f}", f"{statistics.median(qdv['1']) / q:.2f}x", f"{q / f:.3f}"]
                lines.append(f"| {j} | {cells[0]} | {cells[1]} | {f:.3f} | "
                             f"{statistics.median(floor['1']) / f:.2f}x | {cells[2]} |")
            lines.append("")
            flat = [f"floor: {flattens_at(floor)}"]
            if qdv:
                flat.insert(0, f"qdv extract: {flattens_at(qdv)}")
            lines += ["Gain flattens at: " + ", ".join(flat) + " workers.", ""]
    if results.get("cap_reason"):
        lines += ["## The default", "", results["cap_reason"], ""]
    return "\n".join(lines)


def justify_cap(results):
    """The cap the tmpfs sweep supports: the worker count that loses the
    fewest seconds, summed over the swept datasets, against each one's best
    time (curves that fall again past a point rule out a cap by the largest
    flattening point alone)."""
    swept = results.get("sweep", {}).get("tmpfs", {})
    medians = {name: {int(j): statistics.median(t) for j, t in (entry["qdv"] or entry["floor"]).items()}
               for name, entry in swept.items()}
    if not medians:
        return None
    who = "qdv extract" if all(entry["qdv"] for entry in swept.values()) else "the floor"
    counts = sorted(set.intersection(*(set(m) for m in medians.values())))

    def lost(count):
        return sum(m[count] - min(m.values()) for m in medians.values())

    def detail(count):
        return ", ".join(f"{name} {m[count]:.3f} s against its best {min(m.values()):.3f} s at "
                         f"{min(m, key=m.get)}" for name, m in medians.items())

    best = min(counts, key=lambda count: (round(lost(count), 3), count))
    cap = results["cap"]
    text = (f"From the tmpfs sweep of {who}: summed over {', '.join(medians)}, the seconds lost against "
            f"each dataset's best time are fewest at {best} workers ({lost(best):.3f} s: {detail(best)}).")
    if cap in counts and cap != best:
        text += (f" qdv's cap of {cap} loses {lost(cap):.3f} s ({detail(cap)}), "
                 f"{lost(cap) - lost(best):.3f} s more.")
    every = counts[-1]
    text += f" With every CPU ({every} workers) it loses {lost(every):.3f} s ({detail(every)})."
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset, results under build/")
    parser.add_argument("--runs", type=run.positive, help="rounds of the main rows on the tmpfs (default 4, quick 2)")
    parser.add_argument("--ext4-runs", type=run.positive, help="rounds of the main rows on ext4 (default 2)")
    parser.add_argument("--peer-runs", type=int, help="rounds of bsdtar and unzip (default 1)")
    parser.add_argument("--sweep-runs", type=run.positive, help="runs per worker count (default 3, quick 1)")
    parser.add_argument("--places", default="tmpfs,ext4")
    parser.add_argument("--sweep-places", default="tmpfs")
    parser.add_argument("--jobs", type=run.positive,
                        help="worker count of the threaded floors (default: the CPUs, capped)")
    parser.add_argument("--qdv", help="the qdv to time (default: the release build's)")
    parser.add_argument("--no-table", action="store_true")
    parser.add_argument("--no-sweep", action="store_true")
    parser.add_argument("--report", action="store_true", help="only write the report from the kept json")
    parser.add_argument("--remove-image", action="store_true", help="unmount and remove the ext4 image at the end")
    parser.add_argument("datasets", nargs="*", metavar="DATASET", help=" ".join(DATASETS) + " (default all)")
    args = parser.parse_args()
    names = args.datasets or DATASETS
    if any(name not in DATASETS for name in names):
        parser.error(f"datasets: {' '.join(DATASETS)}")
    places = [p for p in args.places.split(",") if p]
    sweep_places = [p for p in args.sweep_places.split(",") if p]
    runs = {"tmpfs": args.runs or (2 if args.quick else 4), "ext4": args.ext4_runs or 2}
    peer_runs = args.peer_runs if args.peer_runs is not None else 1
    sweep_runs = args.sweep_runs or (1 if args.quick else 3)
    directory = os.path.join(ROOT, "build", "bench", "quick") if args.quick else HERE
    os.makedirs(directory, exist_ok=True)
    json_path, md_path = os.path.join(directory, "jobs.json"), os.path.join(directory, "jobs.md")
    results = {}
    if os.path.exists(json_path):
        with open(json_path) as f:
            results = json.load(f)

    if not args.report:
        run.install_prerequisites()
        run.build()
        if args.qdv:
            run.QDV = os.path.abspath(args.qdv)
        cap = default_cap()
        workers = args.jobs or min(cpus(), cap)
        has_jobs = {command: knows_jobs(command) for command in ("extract", "create")}
        # Figures from a qdv of another kind, or with another worker count, go.
        if results.get("has_jobs") != has_jobs or results.get("workers") != workers:
            results = {}
        results.update({"machine": run.machine(), "cpus": cpus(), "cap": cap,
                        "workers": workers, "has_jobs": has_jobs})
        wanted = sorted(set(names + ["listing"] + [n for n in SWEEP_DATASETS if not args.no_sweep]))
        image = IMAGE.replace(".img", "-quick.img") if args.quick else IMAGE
        ext4 = mount_ext4(wanted, image, args.quick)
        staged = os.path.join(run.TMPFS, "qdvjobs-quick" if args.quick else "qdvjobs")
        where = {"tmpfs": Place("tmpfs", staged, run.TMPFS, sync=False, source=ext4.data), "ext4": ext4}

        def save():
            results["cap_reason"] = justify_cap(results)
            with open(json_path, "w") as f:
                json.dump(results, f, indent=1)
            with open(md_path, "w") as f:
                f.write(markdown(results))

        for place_name in places if not args.no_table else []:
            place = where[place_name]
            table = results.setdefault("table", {}).setdefault(place_name, {})
            for name in names:
                entry = time_dataset(place, name, workers, has_jobs, runs[place_name], peer_runs)
                entry["size"] = run.dataset_size(name, args.quick)
                table[name] = entry
                save()
            entry = {"load_before": load_average()}
            place.stage("listing", [".qdv"])
            entry["list"] = rounds(LISTERS, os.path.join(place.data, "listing"), place, runs[place_name])
            entry["load_after"] = load_average()
            entry["size"] = run.dataset_size("listing", args.quick)
            place.stage()
            table["listing"] = entry
            save()
        for place_name in sweep_places if not args.no_sweep else []:
            place = where[place_name]
            for name in SWEEP_DATASETS:
                print(f"{place_name} {name}: sweep", file=sys.stderr)
                entry = sweep(place, name, cpus(), has_jobs["extract"], sweep_runs)
                results.setdefault("sweep", {}).setdefault(place_name, {})[name] = entry
                save()
        where["tmpfs"].stage()
        os.rmdir(staged)
        unmount()
        if args.remove_image and os.path.exists(image):
            os.remove(image)
    results["cap_reason"] = justify_cap(results)
    text = markdown(results)
    with open(md_path, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
