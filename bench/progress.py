#!/usr/bin/python3
"""What the progress line costs: qdv extract with standard error on a
pseudo-terminal, the line shown, against the same run with --no-progress.

Both runs have standard error on a fresh pseudo-terminal of 80 columns, read
to its end by this script, so that the only difference is the meter: its
look at the clock every 64 members or 1 MiB, its redraws, and for extract
the count of the members and bytes from the table before the first member.
Timed on the mixed and small datasets of generate.py (only their .qdv
archives are made, on a tmpfs under /dev/shm), each run into a fresh empty
directory there:

    qdv extract -C DIR ARCHIVE

and, for the count of a 1,000,000-entry table, generate.py's listing
dataset: extracted whole (listing-1m: a long run, which counts when the line
first shows), and with a pattern that selects nothing (count-1m: the walk
only a pass over the table, a run too short for the line):

    qdv extract -C DIR ARCHIVE 'NO-SUCH-MEMBER*'

Shown and --no-progress alternate run by run, the pair's order swapped every
round (AB BA AB ...), after one run of each that is not counted; everything
is synced before each run and the output removed outside the time.

Writes bench/progress.json (every time, wall and CPU, and how many bytes
each run put on the terminal) and prints a Markdown table: the medians, the
median of the pairwise ratios shown/--no-progress with their min-max, the
same of CPU time (user+system), and the median of the pairwise differences.

    bench/progress.py [--rounds N] [--qdv PATH] [CASE ...]
        CASE: mixed, small, count-1m, listing-1m (default all)
    bench/progress.py --table     (the table again from bench/progress.json)

Without --qdv the release build of this tree is made (cmake --preset
release). Results of the cases run are put into bench/progress.json beside
those of earlier runs. The datasets stay in /dev/shm/qdvprogress (about
1.7 GB) for later runs.
"""

import argparse
import fcntl
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402  (the dataset definitions)

DATA = "/dev/shm/qdvprogress"
RESULTS = os.path.join(HERE, "progress.json")

# name: (dataset, extra arguments after the archive)
CASES = {
    "mixed": ("mixed", []),
    "small": ("small", []),
    "count-1m": ("listing", ["NO-SUCH-MEMBER*"]),
    "listing-1m": ("listing", []),
}


def archive_of(name):
    """The .qdv of generate.py's dataset `name`, made once."""
    path = os.path.join(DATA, name + ".qdv")
    if os.path.exists(path):
        return path
    os.makedirs(DATA, exist_ok=True)
    records = []
    with open(path + ".part", "wb") as out:
        out.write(bytes(520))
        offset = 520
        for stored, size, seed in generate.members(name, False):
            out.write(generate.body(size, seed) if size else b"")
            records.append(struct.pack("<256sII16x", stored.encode("ascii"), offset, size))
            offset += size
        out.write(b"".join(records))
        out.seek(512)
        out.write(struct.pack("<I", len(records)))
    os.rename(path + ".part", path)
    return path


def release_qdv():
    for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release", "qdv")


def run_once(argv):
    """Wall and CPU seconds of one run with standard error on a pseudo-terminal, and its bytes there."""
    leader, follower = os.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    shown = bytearray()

    def drain():
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # EIO once the tool has closed its side
                return
            if not chunk:
                return
            shown.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=follower)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    os.close(follower)
    reader.join()
    os.close(leader)
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), len(shown)


def bench(case, qdv, rounds):
    dataset, extra = CASES[case]
    archive = archive_of(dataset)
    sides = {"shown": [], "off": ["--no-progress"]}
    result = {side: {"wall": [], "cpu": [], "terminal bytes": []} for side in sides}
    for round_number in range(-1, rounds):
        order = ("shown", "off") if round_number % 2 == 0 else ("off", "shown")
        for side in order:
            out = tempfile.mkdtemp(prefix="qdvprogress-out-", dir="/dev/shm")
            try:
                argv = [qdv, "extract", *sides[side], "-C", out, archive, *extra]
                wall, cpu, status, shown = run_once(argv)
            finally:
                shutil.rmtree(out)
            # A pattern that selects nothing is status 1, and said on the terminal.
            if status not in ((1,) if extra else (0,)):
                raise SystemExit(f"{' '.join(argv)}: exit status {status}")
            if round_number < 0:
                continue
            result[side]["wall"].append(wall)
            result[side]["cpu"].append(cpu)
            result[side]["terminal bytes"].append(shown)
        if round_number >= 0:
            print(f"  {case} round {round_number + 1}/{rounds}: "
                  + ", ".join(f"{s} {result[s]['wall'][-1]:.3f} s" for s in order), file=sys.stderr)
    return {"dataset": dataset, "arguments": extra, "members": generate.DATASETS[dataset][0],
            "rounds": rounds, **result}


def table(results):
    lines = ["| case | members | shown median s | --no-progress median s | shown/off wall: median (min-max) "
             "| shown/off CPU: median (min-max) | shown-off: median ms | bytes on the terminal |",
             "|---|---|---|---|---|---|---|---|"]
    for case, r in results["cases"].items():
        shown, off = r["shown"], r["off"]
        wall = [a / b for a, b in zip(shown["wall"], off["wall"])]
        cpu = [a / b for a, b in zip(shown["cpu"], off["cpu"])]
        difference = [1000 * (a - b) for a, b in zip(shown["wall"], off["wall"])]
        lines.append(
            f"| {case} | {r['members']:,} | {statistics.median(shown['wall']):.3f} "
            f"| {statistics.median(off['wall']):.3f} "
            f"| {statistics.median(wall):.3f} ({min(wall):.3f}-{max(wall):.3f}) "
            f"| {statistics.median(cpu):.3f} ({min(cpu):.3f}-{max(cpu):.3f}) "
            f"| {statistics.median(difference):+.1f} "
            f"| {statistics.median(shown['terminal bytes']):.0f} vs {statistics.median(off['terminal bytes']):.0f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cases", nargs="*", default=list(CASES))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--qdv", help="a qdv already built (default: the release build of this tree)")
    parser.add_argument("--table", action="store_true", help="the table again from bench/progress.json")
    args = parser.parse_args()
    if args.table:
        with open(RESULTS) as f:
            print(table(json.load(f)))
        return
    qdv = args.qdv or release_qdv()
    # Cases run before, with other --rounds, stay.
    results = {"qdv": qdv, "cases": {}}
    if os.path.exists(RESULTS):
        with open(RESULTS) as f:
            results["cases"] = json.load(f)["cases"]
    for case in args.cases:
        results["cases"][case] = bench(case, qdv, args.rounds)
    with open(RESULTS, "w") as f:
        json.dump(results, f, indent=1)
    print(table(results))


if __name__ == "__main__":
    main()
