#!/usr/bin/python3
"""The two measurements the library's tuning constants come from, with the
floor program (floor.cpp), on a tmpfs:

- copy: for members of one size, from 0 B to 1 MiB, the cost of moving each
  member's bytes to an open file: by the kernel's copy, by one pread and one
  write through a buffer, by one write from a window read ahead (the
  library's path for small members) and by one write from a map of the
  archive; with archive and output on the tmpfs, and again both on the disk
  file system of /var/tmp. No file is made per member: creating one costs
  more than any of these copies and varies more from run to run than they
  differ. Below the size where the kernel's copy starts to win, members go
  through the window (small_member_limit in member.h).
- table-block: a listing of 1,000,000 names with the table read in blocks
  of 256 to 65,536 records (table_block_records in entry_table.h).

Writes bench/sweep.json and bench/sweep.md (--quick: fewer members and
runs, under build/bench/quick/).

    bench/sweep.py [--quick] [--runs N] [copy] [table-block]
"""

import argparse
import json
import os
import statistics
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402
import run  # noqa: E402  (build, prerequisites, timing)

SIZES = [0, 256, 1024, 2048, 4096, 8192, 16384, 65536, 262144, 1048576]
BLOCKS = [256, 1024, 2048, 4096, 8192, 16384, 65536]
COPIERS = {"kernel copy": "copy-kernel", "buffer": "copy-buffered", "window": "copy-window",
           "map": "copy-mapped"}


def one_size_archive(path, size, count):
    """`count` members of `size` bytes each, under short flat names."""
    payload = bytes((index * 7 + 3) & 0xFF for index in range(size))
    with open(path, "wb") as f:
        f.write(b"\0" * 512 + struct.pack("<I", count) + b"\0" * 4)
        for _ in range(count):
            f.write(payload)
        for index in range(count):
            name = f"M{index:06d}.DAT".encode()
            f.write(name.ljust(256, b"\0") + struct.pack("<II", 520 + index * size, size) + b"\0" * 16)


def member_count(size, quick):
    # Enough members that the per-member cost shows, and no more than 512 MiB.
    most = 20000 if quick else 200000
    return max(64, min(most, (512 << 20) // max(size, 1)))


# Where the sweep's archives and outputs go: the tmpfs every bench uses, and
# a disk file system, whose kernel copy works differently.
PLACES = {"tmpfs": run.TMPFS, "disk": "/var/tmp"}


def time_pair(tools, runs, where):
    times = {tool: [] for tool in tools}
    order = list(tools)
    for round_number in range(runs):
        rotated = order[round_number % len(order):] + order[:round_number % len(order)]
        for tool in rotated:
            times[tool].append(run.run_once(tools[tool], where=where))
    return times


def copy_sweep(runs, quick):
    rows = []
    for place, where in PLACES.items():
        for size in SIZES:
            count = member_count(size, quick)
            path = os.path.join(where, f"qdvbench-sweep-{size}.qdv")
            one_size_archive(path, size, count)
            try:
                tools = {tool: [run.FLOOR, mode, path] for tool, mode in COPIERS.items()}
                times = time_pair(tools, runs, where)
            finally:
                os.remove(path)
            rows.append({"place": place, "size": size, "members": count, "times": times})
            print(f"copy {place} {size:>8} B: " + ", ".join(
                f"{tool} {over_kernel(times, tool):.3f}" for tool in times), file=sys.stderr)
    return rows


def over_kernel(times, tool):
    """Median of the per-round ratios of `tool`'s time to the kernel copy's."""
    return statistics.median(t / k for t, k in zip(times[tool], times["kernel copy"]))


def block_sweep(data, runs, quick):
    listing = os.path.join(data, "listing.qdv")
    if not os.path.exists(listing):
        generate.write_all("listing", data, quick)
    tools = {str(block): [run.FLOOR, "list", listing, str(block)] for block in BLOCKS}
    times = time_pair(tools, runs, run.TMPFS)
    return [{"records": block, "times": times[str(block)]} for block in BLOCKS]


def markdown(results):
    lines = ["# Sweeps", "", f"Machine: {results['machine']}. Medians of {results['runs']} runs.", ""]
    if "copy" in results:
        lines += ["## Copy path by member size", "",
                  "Each member's bytes appended to one open file; microseconds per member (median), and in "
                  "brackets the median of the per-round ratios to the kernel copy.", "",
                  "| file system | member size | members | " + " | ".join(COPIERS) + " |",
                  "|---|---|---|" + "---|" * len(COPIERS)]
        for row in results["copy"]:
            cells = [f"{statistics.median(row['times'][tool]) / row['members'] * 1e6:.2f} "
                     f"({over_kernel(row['times'], tool):.3f})" for tool in COPIERS]
            lines.append(f"| {row['place']} | {row['size']:,} B | {row['members']:,} | " + " | ".join(cells) + " |")
        lines.append("")
    if "table-block" in results:
        lines += ["## Table block size (listing floor, 1,000,000 names)", "",
                  "| records per block | block KiB | median s | min-max s |", "|---|---|---|---|"]
        for row in results["table-block"]:
            t = row["times"]
            lines.append(f"| {row['records']:,} | {row['records'] * 280 // 1024:,} | {statistics.median(t):.4f} | "
                         f"{min(t):.4f}-{max(t):.4f} |")
        lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=run.positive)
    parser.add_argument("sweeps", nargs="*", metavar="SWEEP", help="copy, table-block (default both)")
    args = parser.parse_args()
    unknown = [name for name in args.sweeps if name not in ("copy", "table-block")]
    if unknown:
        parser.error(f"unknown sweep {unknown[0]!r} (choose from copy, table-block)")
    sweeps = args.sweeps or ["copy", "table-block"]
    runs = args.runs or (3 if args.quick else 9)
    directory = os.path.join(ROOT, "build", "bench", "quick") if args.quick else HERE
    os.makedirs(directory, exist_ok=True)

    run.install_prerequisites()
    run.build()
    data = os.path.join(run.TMPFS, "qdvbench-quick" if args.quick else "qdvbench")
    os.makedirs(data, exist_ok=True)
    results = {"machine": run.machine(), "runs": runs}
    if "copy" in sweeps:
        results["copy"] = copy_sweep(runs, args.quick)
    if "table-block" in sweeps:
        results["table-block"] = block_sweep(data, runs, args.quick)
    with open(os.path.join(directory, "sweep.json"), "w") as f:
        json.dump(results, f, indent=1)
    text = markdown(results)
    with open(os.path.join(directory, "sweep.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
