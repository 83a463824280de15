#!/usr/bin/python3
"""Times qdvextract against the tools people would use instead, on datasets
made by generate.py, everything on a tmpfs.

A full run writes bench/results.json, bench/results.md and bench/chart.png
and embeds the tables in the README; --quick (a tenth of each dataset, 3
runs) writes the same files under build/bench/quick/ and never touches the
committed ones. Missing prerequisites are installed with apt-get first.

    bench/run.py [--quick] [--runs N] [BENCH ...]
        (BENCH: mixed small huge listing qdv-list qdv-cat qdv-extract qdv-create; default all)
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402  (the dataset definitions)
import report  # noqa: E402

TMPFS = "/dev/shm"
TOOL = os.path.join(ROOT, "build", "release", "qdvextract")
QDV = os.path.join(ROOT, "build", "release", "qdv")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
CREATE_FLOOR = os.path.join(ROOT, "build", "bench", "create_floor")
PREREQUISITES = ["tar", "libarchive-tools", "unzip", "time", "python3-matplotlib", "g++"]

# What each tool runs for a dataset `d` (paths without the suffix), in a
# fresh directory; `null` output.
EXTRACTORS = {
    "qdvextract": lambda d: [TOOL, d + ".qdv", "-all"],
    "floor: kernel copy": lambda d: [FLOOR, "extract", d + ".qdv"],
    "floor: buffer": lambda d: [FLOOR, "extract-buffered", d + ".qdv"],
    "floor: mapped": lambda d: [FLOOR, "extract-mapped", d + ".qdv"],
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
QDV_LISTERS = {
    "qdvextract": lambda d: [TOOL, d + ".qdv"],
    "qdv list": lambda d: [QDV, "list", d + ".qdv"],
    "qdv list -l": lambda d: [QDV, "list", "-l", d + ".qdv"],
    "floor": lambda d: [FLOOR, "list", d + ".qdv"],
}


QDV_EXTRACTORS = {
    "qdvextract": lambda d: [TOOL, d + ".qdv", "-all"],
    "qdv extract": lambda d: [QDV, "extract", "-C", ".", d + ".qdv"],
    "qdv extract --flat": lambda d: [QDV, "extract", "--flat", "-C", ".", d + ".qdv"],
    "GNU tar": lambda d: ["tar", "-xf", d + ".tar"],
}


# The mixed archive made again from its extracted tree.
CREATORS = {
    "qdv create": lambda d: [QDV, "create", "-C", d + ".tree", "out.qdv", "."],
    "floor": lambda d: [CREATE_FLOOR, d + ".tree", "out.qdv"],
    "GNU tar": lambda d: ["tar", "-cf", "out.tar", "-C", d + ".tree", "."],
}


def first_member(dataset, quick):
    return next(generate.members(dataset, quick))[0]


# One member of 256 MiB into a file, as qdv cat writes it and as cp copies
# the same bytes from the extracted tree.
def catters(quick):
    name = first_member("huge", quick)
    tree_path = os.path.join(*name.split("\\"))
    return {
        "qdv cat": lambda d: ["sh", "-c", f'"$0" cat "$1" "$2" > out', QDV, d + ".qdv", name],
        "cp": lambda d: ["sh", "-c", 'cp "$0" out', os.path.join(d + ".tree", tree_path)],
    }


# What is timed: a name for the report, the dataset it runs on, the tools;
# the first tool is the one the others are compared with.
def benches(quick):
    return {
        "mixed": ("mixed", EXTRACTORS),
        "small": ("small", EXTRACTORS),
        "huge": ("huge", EXTRACTORS),
        "listing": ("listing", LISTERS),
        "qdv-list": ("listing", QDV_LISTERS),
        "qdv-cat": ("huge", catters(quick)),
        "qdv-extract": ("mixed", QDV_EXTRACTORS),
        "qdv-create": ("mixed", CREATORS),
    }


BENCH_NAMES = ["mixed", "small", "huge", "listing", "qdv-list", "qdv-cat", "qdv-extract", "qdv-create"]


def install_prerequisites():
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps")] + PREREQUISITES, check=True)


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(os.path.dirname(FLOOR), exist_ok=True)
    subprocess.run(["c++", "-O2", "-std=c++20", "-pthread", "-o", FLOOR, os.path.join(HERE, "floor.cpp")], check=True)
    subprocess.run(["c++", "-O2", "-std=c++20", "-pthread", "-o", CREATE_FLOOR, os.path.join(HERE, "create_floor.cpp")],
                   check=True)


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, {os.cpu_count()} CPUs, {memory:.0f} GiB, Linux {platform.release()}"


def run_once(command, measure_memory=False, where=TMPFS):
    """Seconds taken (or peak KiB) in a fresh directory on the tmpfs (or `where`)."""
    work = tempfile.mkdtemp(prefix="qdvbench-out-", dir=where)
    try:
        if measure_memory:
            record = os.path.join(work, ".time")
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", record] + command, cwd=work,
                           stdout=subprocess.DEVNULL, check=True)
            with open(record) as f:
                return int(f.read().split()[-1])
        start = time.perf_counter()
        subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
    finally:
        shutil.rmtree(work)


def bench(dataset, tools, data, runs):
    base = os.path.join(data, dataset)
    times = {tool: [] for tool in tools}
    order = list(tools)
    for round_number in range(runs):
        # Alternate the order, so that no tool always follows the same one.
        rotated = order[round_number % len(order):] + order[:round_number % len(order)]
        for tool in rotated:
            times[tool].append(run_once(tools[tool](base)))
    memory = {tool: run_once(tools[tool](base), measure_memory=True) for tool in tools}
    return times, memory


def dataset_size(name, quick):
    sizes = [size for _, size, _ in generate.members(name, quick)]
    return {"members": len(sizes), "bytes": sum(sizes)}


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset, 3 runs, results under build/")
    parser.add_argument("--runs", type=positive, help="rounds per dataset (default 9, quick 3)")
    parser.add_argument("datasets", nargs="*", metavar="BENCH",
                        help="some of: " + " ".join(BENCH_NAMES) + " (default all)")
    args = parser.parse_args()
    unknown = [name for name in args.datasets if name not in BENCH_NAMES]
    if unknown:
        parser.error(f"unknown bench {unknown[0]!r} (choose from {', '.join(BENCH_NAMES)})")
    names = args.datasets or BENCH_NAMES
    runs = args.runs or (3 if args.quick else 9)
    out = report.Outputs.quick(ROOT) if args.quick else report.Outputs.committed(ROOT)

    install_prerequisites()
    build()
    data = os.path.join(TMPFS, "qdvbench-quick" if args.quick else "qdvbench")
    kept = report.load(out)
    table = benches(args.quick)
    for name in names:
        dataset, tools = table[name]
        if not os.path.exists(os.path.join(data, dataset + ".qdv")):
            print(f"generating {dataset}", file=sys.stderr)
            generate_command = [sys.executable, os.path.join(HERE, "generate.py"), data, dataset]
            subprocess.run(generate_command + (["--quick"] if args.quick else []), check=True)
        print(f"timing {name}", file=sys.stderr)
        times, memory = bench(dataset, tools, data, runs)
        # Benches timed in earlier runs keep their figures in the report.
        kept[name] = {"runs": runs, "times": times, "memory": memory,
                      "dataset": dataset_size(dataset, args.quick), "machine": machine()}
        if name == "qdv-cat":
            size = next(generate.members("huge", args.quick))[1]
            kept[name]["dataset"] = {"members": 1, "bytes": size}
    report.save(out, kept, quick=args.quick, order=BENCH_NAMES)


if __name__ == "__main__":
    main()
