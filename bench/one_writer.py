#!/usr/bin/env python3
"""Two builds of qdv, before and after a change to the archive writer, timed
in alternating rounds on a tmpfs: create at -j 1 and the default of the mixed
and small datasets, update of one 1 MiB member and delete of one member of
the mixed archive (beside cp, then mv, of it), delete of every other member
of the small archive (members alone, between gaps, through the read-ahead
window), and extract -j 1 of the small archive (the window's own run).
Prints a Markdown table of medians, and the ratio after / before of each."""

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
sys.path.insert(0, HERE)
import editing  # noqa: E402


def timed(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"{command}: status {done.returncode}: {done.stderr}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--dir", default="/dev/shm/ow")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--json")
    args = parser.parse_args()
    data = args.dir
    for name in ("mixed", "small"):
        if not os.path.exists(os.path.join(data, name + ".qdv")):
            subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), data, name],
                           check=True)
    table = editing.members(os.path.join(data, "mixed.qdv"))
    member = table[len(table) // 2][0]
    replacement = os.path.join(data, "replacement")
    path = os.path.join(replacement, member.replace("\\", "/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * (1 << 20))
    base = os.path.join(data, "base.qdv")
    if not os.path.exists(base):
        shutil.copyfile(os.path.join(data, "mixed.qdv"), base)
        subprocess.run([args.after, "update", "-C", replacement, base, member], check=True)
    with open(path, "wb") as f:
        f.write(b"y" * (1 << 20))

    # name: (command of a build, the archive copied in as work.qdv first)
    runs = {
        "create -j 1, mixed": (lambda q: [q, "create", "-j", "1", "-C", data + "/mixed.tree",
                                          "work.qdv", "."], None),
        "create, mixed": (lambda q: [q, "create", "-C", data + "/mixed.tree", "work.qdv", "."],
                          None),
        "create -j 1, small": (lambda q: [q, "create", "-j", "1", "-C", data + "/small.tree",
                                          "work.qdv", "."], None),
        "create, small": (lambda q: [q, "create", "-C", data + "/small.tree", "work.qdv", "."],
                          None),
        "update one 1 MiB member, mixed": (
            lambda q: [q, "update", "-C", replacement, "work.qdv", member], base),
        "delete one member, mixed": (lambda q: [q, "delete", "work.qdv", member], base),
        "delete every other member, small": (
            lambda q: [q, "delete", "work.qdv", "*[02468].*"], data + "/small.qdv"),
        "extract -j 1, small": (lambda q: [q, "extract", "-j", "1", data + "/small.qdv"], None),
    }
    builds = {"before": args.before, "after": args.after}
    figures = {run: {build: [] for build in builds} for run in runs}
    cp_mv = []
    load = [os.getloadavg()]
    for number in range(args.rounds):
        order = list(builds) if number % 2 == 0 else list(builds)[::-1]
        for run, (command, archive) in runs.items():
            for build in order:
                work = tempfile.mkdtemp(prefix="ow-", dir=data)
                if archive:
                    shutil.copyfile(archive, os.path.join(work, "work.qdv"))
                figures[run][build].append(timed(command(builds[build]), work))
                shutil.rmtree(work)
        work = tempfile.mkdtemp(prefix="ow-", dir=data)
        cp_mv.append(timed(["sh", "-c", f"cp '{base}' w.new && mv w.new w.qdv"], work))
        shutil.rmtree(work)
        load.append(os.getloadavg())
        print(f"round {number + 1} done, load {load[-1]}", file=sys.stderr)

    lines = ["| run | before s | after s | after / before (median of rounds) | before min-max | "
             "after min-max |", "|---|---|---|---|---|---|"]
    for run, by_build in figures.items():
        b, a = by_build["before"], by_build["after"]
        ratio = statistics.median(x / y for x, y in zip(a, b))
        lines.append(f"| {run} | {statistics.median(b):.3f} | {statistics.median(a):.3f} | "
                     f"{ratio:.3f} | {min(b):.3f}-{max(b):.3f} | {min(a):.3f}-{max(a):.3f} |")
    lines.append(f"| cp, then mv, of the mixed archive | {statistics.median(cp_mv):.3f} | | | "
                 f"{min(cp_mv):.3f}-{max(cp_mv):.3f} | |")
    print("\n".join(lines))
    print(f"\n{args.rounds} rounds; load average (1, 5, 15 min) at the start and after each "
          f"round: {[tuple(round(x, 1) for x in l) for l in load]}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": figures, "cp_mv": cp_mv, "load": load}, f, indent=1)


if __name__ == "__main__":
    main()
