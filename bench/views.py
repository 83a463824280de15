#!/usr/bin/python3
"""qdv's views of a table of a million members, on a tmpfs: wall time and
peak memory of the release build for list (plain, sorted, as a tree), du
and info, against the plain listing that holds nothing a member. Never a
test: the figures go to bench/views.json and bench/views.md (--quick: a
tenth of the table, under build/bench/quick/).

    bench/views.py [--quick] [--runs N] [--qdv PATH]
"""

import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from run import machine  # noqa: E402

TMPFS = "/dev/shm"
QDV = os.path.join(ROOT, "build", "release", "qdv")
MEMBERS = 1_000_000
VIEWS = [
    ["list"],
    ["list", "-l", "-h"],
    ["list", "--sort=name"],
    ["list", "--sort=size"],
    ["list", "--tree"],
    ["du"],
    ["du", "-d", "1"],
    ["info"],
]


def write_table(path, count):
    """A game's shape: 500 directories two levels deep, members of up to a
    KiB laid end to end in table order (the data itself a hole)."""
    header = bytearray(520)
    struct.pack_into("<I", header, 512, count)
    offset = 520
    records = []
    for index in range(count):
        name = b"DIR%03d\\SUB%02d\\FILE%07d.DAT" % (index % 25, (index // 25) % 20, index)
        length = (index * 7919) % 1024
        records.append(name.ljust(256, b"\0") + struct.pack("<II", offset, length) + bytes(16))
        offset += length
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(offset)
        f.seek(offset)
        f.write(b"".join(records))


def run_view(qdv, words, path):
    """Seconds, peak RSS in MiB (GNU time's, of qdv alone) and exit status."""
    record = path + ".time"
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", record, qdv, *words, path],
                             stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(record) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.unlink(record)
    return seconds, peak, status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qdv", default=QDV)
    args = parser.parse_args()
    runs = 2 if args.quick else args.runs
    count = MEMBERS // 10 if args.quick else MEMBERS
    out_dir = os.path.join(ROOT, "build", "bench", "quick") if args.quick else HERE
    os.makedirs(out_dir, exist_ok=True)
    results = {"machine": machine(), "runs": runs, "members": count, "views": [],
               "load_before": os.getloadavg()[0]}
    work = tempfile.mkdtemp(prefix="qdvbench-views-", dir=TMPFS)
    path = os.path.join(work, "million.qdv")
    try:
        write_table(path, count)
        for words in VIEWS:
            each = [run_view(args.qdv, words, path) for _ in range(runs)]
            seconds = [e[0] for e in each]
            entry = {"view": " ".join(words), "median_s": statistics.median(seconds),
                     "min_s": min(seconds), "max_s": max(seconds),
                     "peak_rss_mib": max(e[1] for e in each), "status": each[0][2]}
            print(entry, flush=True)
            results["views"].append(entry)
    finally:
        for leftover in os.listdir(work):
            os.unlink(os.path.join(work, leftover))
        os.rmdir(work)

    results["load_after"] = os.getloadavg()[0]
    with open(os.path.join(out_dir, "views.json"), "w") as f:
        json.dump(results, f, indent=1)
    md = ["# qdv's views of a million members", "",
          f"Machine: {results['machine']}. Release build, archive of {count:,} members in 500 "
          f"directories on a tmpfs, output to /dev/null; median of {runs} runs. Load average "
          f"{results['load_before']:.1f} before, {results['load_after']:.1f} after (other work on "
          f"the machine shows in the spread).", "",
          "| view | median s | min-max s | peak RSS MiB | status |", "|---|---|---|---|---|"]
    for v in results["views"]:
        md.append(f"| qdv {v['view']} | {v['median_s']:.3f} | {v['min_s']:.3f}-{v['max_s']:.3f} | "
                  f"{v['peak_rss_mib']:.1f} | {v['status']} |")
    with open(os.path.join(out_dir, "views.md"), "w") as f:
        f.write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()
