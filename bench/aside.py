#!/usr/bin/python3
"""What writing aside costs: qdv of two commits timed against each other.

The newer commit writes each extracted member into an unnamed temporary file
and links it under its name only when complete, and has `qdv create` sync
its archive and the directory; the older one writes at the name and syncs
nothing. Both are built in release form from `git archive` of each commit
(under build/aside/, unless --old-qdv/--new-qdv name binaries already built)
and timed on the small and mixed datasets of generate.py, of which only the
.qdv archive and the extracted tree are made, on a tmpfs under /dev/shm:

    qdv extract -C DIR ARCHIVE            (tree)
    qdv extract --flat -C DIR ARCHIVE     (flat)
    qdv create -C TREE -T LIST DIR/out.qdv  (LIST from `qdv list ARCHIVE`)

each into a fresh empty DIR on the tmpfs and, for small (and create of
mixed), on the ext4 disk under --disk. Old and new alternate run by run, the
pair's order swapped every round (AB BA AB ...), after one run of each that
is not counted; everything is synced before each run, so that no run pays for
the writeback of the one before, and the output is removed outside the time.
The inputs stay on the tmpfs: nothing is read from the disk.

Writes bench/aside.json (every time, wall and CPU) and prints a Markdown
table: per case the median wall times, the median of the pairwise ratios
new/old with their min-max, and the same ratio of CPU time (user+system),
which other work on the machine disturbs less, and the median of the
pairwise differences new-old, also per member for extraction.

    bench/aside.py [--rounds N] [--cpu CPU] [--old COMMIT] [--new COMMIT]
                   [--old-qdv PATH] [--new-qdv PATH] [--disk DIR] [CASE ...]
        CASE: small-tree small-flat small-create mixed-tree mixed-flat
              mixed-create small-tree-ext4 small-flat-ext4 small-create-ext4
              mixed-create-ext4 (default all)
    bench/aside.py --table        (the table again from bench/aside.json)
    bench/aside.py --results FILE ...  (FILE in place of bench/aside.json, for
                                        another pair of commits)
    bench/aside.py --syscalls     (bench/aside_syscalls.cpp: each way of making
                                   a member's file alone, on the tmpfs and the disk)

Run as root at a raised priority when other work shares the machine, as
for bench/aside.md:

    nice -n -10 bench/aside.py

A full run took 27 minutes there (12 on the tmpfs, 15 on the disk; --syscalls
18 more) and needs about 4 GB on /dev/shm, where the datasets stay
(/dev/shm/qdvaside) for later runs.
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

DATA = "/dev/shm/qdvaside"
TMPFS_OUT = "/dev/shm"
RESULTS = os.path.join(HERE, "aside.json")

# name: (dataset, command, on the disk)
CASES = {
    "small-tree": ("small", "tree", False),
    "small-flat": ("small", "flat", False),
    "small-create": ("small", "create", False),
    "mixed-tree": ("mixed", "tree", False),
    "mixed-flat": ("mixed", "flat", False),
    "mixed-create": ("mixed", "create", False),
    "small-tree-ext4": ("small", "tree", True),
    "small-flat-ext4": ("small", "flat", True),
    "small-create-ext4": ("small", "create", True),
    "mixed-create-ext4": ("mixed", "create", True),
}


def command(qdv, kind, base, out):
    if kind == "tree":
        return [qdv, "extract", "-C", out, base + ".qdv"]
    if kind == "flat":
        return [qdv, "extract", "--flat", "-C", out, base + ".qdv"]
    return [qdv, "create", "-C", base + ".tree", "-T", base + ".list", os.path.join(out, "out.qdv")]


def build(commit):
    """The release qdv of `commit`, built from its git archive under build/aside/."""
    full = subprocess.run(["git", "rev-parse", commit], cwd=ROOT, check=True, capture_output=True,
                          text=True).stdout.strip()
    source = os.path.join(ROOT, "build", "aside", full[:12])
    qdv = os.path.join(source, "build", "release", "qdv")
    if not os.path.exists(qdv):
        os.makedirs(source, exist_ok=True)
        archive = subprocess.Popen(["git", "archive", full], cwd=ROOT, stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            raise SystemExit(f"git archive {commit} failed")
        for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
            subprocess.run(step, cwd=source, check=True, stdout=subprocess.DEVNULL)
    return qdv


def generate_dataset(name, qdv):
    """The .qdv archive and the extracted tree of `name` (as generate.py makes them), and its list."""
    base = os.path.join(DATA, name)
    if os.path.exists(base + ".list"):
        return base
    os.makedirs(DATA, exist_ok=True)
    shutil.rmtree(base + ".tree", ignore_errors=True)
    table = bytearray()
    count = 0
    with open(base + ".qdv", "wb") as archive:
        archive.write(b"\0" * 520)
        offset = 520
        for stored, size, seed in generate.members(name, False):
            data = generate.body(size, seed) if size else b""
            archive.write(data)
            table += stored.encode("ascii").ljust(256, b"\0") + generate.struct.pack("<II", offset, size)
            table += b"\0" * 16
            offset += size
            count += 1
            target = os.path.join(base + ".tree", *stored.split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(data)
        archive.write(table)
        archive.seek(512)
        archive.write(generate.struct.pack("<I", count))
    with open(base + ".list.part", "wb") as listing:
        subprocess.run([qdv, "list", base + ".qdv"], stdout=listing, check=True)
    os.rename(base + ".list.part", base + ".list")
    return base


def bench(case, old, new, rounds, disk, cpu):
    dataset, kind, on_disk = CASES[case]
    base = generate_dataset(dataset, new)
    where = disk if on_disk else TMPFS_OUT
    binaries = {"old": old, "new": new}
    result = {"old": {"wall": [], "cpu": []}, "new": {"wall": [], "cpu": []}}
    written = {}
    # Round -1 is the run of each that is not counted.
    for round_number in range(-1, rounds):
        order = ("old", "new") if round_number % 2 == 0 else ("new", "old")
        for side in order:
            wall, cpu_time, files = run_once(binaries[side], kind, base, where, cpu)
            if round_number < 0:
                written[side] = files
                continue
            result[side]["wall"].append(wall)
            result[side]["cpu"].append(cpu_time)
        if round_number >= 0:
            print(f"  {case} round {round_number + 1}/{rounds}: "
                  + ", ".join(f"{s} {result[s]['wall'][-1]:.3f} s" for s in order), file=sys.stderr)
    if written["old"] != written["new"]:
        raise SystemExit(f"{case}: old wrote {written['old']} files, new {written['new']}")
    return {"dataset": dataset, "command": kind, "file system": filesystem(where), "rounds": rounds,
            "files written": written["new"], **result}


def run_once(qdv, kind, base, where, cpu):
    """Wall and CPU seconds of one run into a fresh directory under `where`, and the files it wrote."""
    out = tempfile.mkdtemp(prefix="qdvaside-out-", dir=where)
    try:
        argv = command(qdv, kind, base, out)
        if cpu is not None:
            argv = ["taskset", "-c", str(cpu)] + argv
        os.sync()
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"{' '.join(argv)}: exit status {status}")
        files = sum(len(names) for _, _, names in os.walk(out))
        return wall, usage.ru_utime + usage.ru_stime, files
    finally:
        shutil.rmtree(out)


def filesystem(path):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path], capture_output=True,
                           text=True).stdout.split()
    return found[0] if found else "?"


def machine():
    model = platform.machine()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, nproc {os.cpu_count()}, {memory:.0f} GiB, Linux {platform.release()}"


def syscalls(disk, rounds):
    """Builds and runs bench/aside_syscalls.cpp on the tmpfs and on `disk`; its tables, by file system."""
    program = os.path.join(ROOT, "build", "bench", "aside_syscalls")
    os.makedirs(os.path.dirname(program), exist_ok=True)
    subprocess.run(["c++", "-O2", "-std=c++20", "-o", program, os.path.join(HERE, "aside_syscalls.cpp")],
                   check=True)
    tables = {}
    for where in (TMPFS_OUT, disk):
        print(f"timing the ways of making a file on {where}", file=sys.stderr)
        tables[filesystem(where)] = subprocess.run([program, where, "200000", str(rounds)], check=True,
                                                   capture_output=True, text=True).stdout
    return tables


def table(results):
    lines = ["| case | file system | old median s | new median s | new/old wall: median (min-max) "
             "| new/old CPU: median (min-max) | new-old: median s | per member us |",
             "|---|---|---|---|---|---|---|---|"]
    for case, entry in results["cases"].items():
        row = [case, entry["file system"]]
        row += [f"{statistics.median(entry[side]['wall']):.3f}" for side in ("old", "new")]
        for measure in ("wall", "cpu"):
            ratios = [n / o for n, o in zip(entry["new"][measure], entry["old"][measure])]
            row.append(f"{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
        difference = statistics.median(n - o for n, o in zip(entry["new"]["wall"], entry["old"]["wall"]))
        row.append(f"{difference:+.3f}")
        members = dataset_members(entry["dataset"])
        row.append(f"{difference / members * 1e6:+.1f}" if entry["command"] != "create" else "")
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def dataset_members(name):
    return generate.DATASETS[name][0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, help="counted runs of each (default 9)")
    parser.add_argument("--cpu", type=int, help="pin every run to this CPU (taskset)")
    parser.add_argument("--old", default="e1f0fa2", help="the commit before (default e1f0fa2)")
    parser.add_argument("--new", default="fb80b58", help="the commit timed against it (default fb80b58)")
    parser.add_argument("--old-qdv", help="an already built qdv of the commit before")
    parser.add_argument("--new-qdv", help="an already built qdv of the newer commit")
    parser.add_argument("--disk", default="/tmp", help="where the ext4 cases write (default /tmp)")
    parser.add_argument("--results", default=RESULTS, help="the JSON file to write or tabulate "
                        "(default bench/aside.json)")
    parser.add_argument("--table", action="store_true", help="print the table of the results file")
    parser.add_argument("--syscalls", action="store_true",
                        help="time bench/aside_syscalls.cpp instead (--rounds of each way, default 5)")
    parser.add_argument("cases", nargs="*", metavar="CASE", help="some of: " + " ".join(CASES))
    args = parser.parse_args()
    if args.table:
        with open(args.results) as f:
            print(table(json.load(f)))
        return
    unknown = [case for case in args.cases if case not in CASES]
    if unknown:
        parser.error(f"unknown case {unknown[0]!r}")
    if args.rounds is not None and args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.syscalls:
        for name, text in syscalls(args.disk, args.rounds or 5).items():
            print(f"{name}:\n\n{text}")
        return
    args.rounds = args.rounds or 9
    old = os.path.abspath(args.old_qdv) if args.old_qdv else build(args.old)
    new = os.path.abspath(args.new_qdv) if args.new_qdv else build(args.new)
    results = {"machine": machine(), "old": args.old, "new": args.new, "cpu": args.cpu, "cases": {}}
    if os.path.exists(args.results):
        with open(args.results) as f:
            kept = json.load(f)
        if kept.get("old") == args.old and kept.get("new") == args.new:
            results["cases"] = kept["cases"]  # cases timed in earlier runs stay
    for case in args.cases or list(CASES):
        print(f"timing {case}", file=sys.stderr)
        results["cases"][case] = bench(case, old, new, args.rounds, args.disk, args.cpu)
        with open(args.results, "w") as f:
            json.dump(results, f, indent=1)
    print(table(results))


if __name__ == "__main__":
    main()
