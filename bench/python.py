#!/usr/bin/env python3
"""The Python module against the programs and zipfile, side by side, with
bench/pairs.py (each round runs both commands, in alternating order):

- every member of the mixed archive read through Archive.read, against
  `qdv cat ARCHIVE '*'` to /dev/null;
- extractall against `qdv extract` at the same -j;
- the 1,000,000 members of the listing archive listed into Python objects
  (each member's name and size taken), against zipfile's listing of a zip
  of the same names.

    python3 bench/python.py [--quick] [--rounds N] [--data DIR] BUILD

BUILD is a build directory holding qdv and python/qdv (build/release after
`cmake --preset release -DBUILD_TESTING=OFF && cmake --build --preset
release`). Writes the figures to bench/python.md (with --quick, to
BUILD/bench-python.md).
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

READ_ALL = ("import qdv\n"
            "with qdv.open('{archive}') as archive:\n"
            "    for member in archive.members():\n"
            "        archive.read(member)\n")
EXTRACT_ALL = ("import qdv\n"
               "with qdv.open('{archive}') as archive:\n"
               "    archive.extractall('out', jobs={jobs})\n")
LIST_QDV = ("import qdv\n"
            "with qdv.open('{archive}') as archive:\n"
            "    listed = [(member.name, member.size) for member in archive.members()]\n")
LIST_ZIP = ("import zipfile\n"
            "with zipfile.ZipFile('{archive}') as archive:\n"
            "    listed = [(info.filename, info.file_size) for info in archive.infolist()]\n")


def python(code):
    return f"{sys.executable} -c \"{code}\""


def pairs(a, b, rounds, scratch, environment):
    done = subprocess.run([sys.executable, os.path.join(HERE, "pairs.py"), "--rounds", str(rounds),
                           "--cwd", scratch, "-a", a, "-b", b],
                          check=True, capture_output=True, text=True, env=environment)
    print(done.stdout, end="", flush=True)
    medians = re.findall(r"median ([0-9.]+)", done.stdout)
    return float(medians[0]), float(medians[1]), float(medians[2])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--data", default="/dev/shm/qdv-python-bench")
    parser.add_argument("--jobs", default="1,4", help="the -j values of the extraction")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    program = os.path.join(build, "qdv")
    data = os.path.join(args.data, "quick" if args.quick else "full")
    for name in ("mixed", "listing"):
        if not os.path.exists(os.path.join(data, name + ".qdv")):
            generate.write_all(name, data, args.quick)
    scratch = os.path.join(args.data, "scratch")
    mixed = os.path.join(data, "mixed.qdv")
    listing = os.path.join(data, "listing.qdv")
    count = {name: len(list(generate.members(name, args.quick))) for name in ("mixed", "listing")}

    rows = []
    took = pairs(python(READ_ALL.format(archive=mixed)), f"{program} cat {mixed} '*' >/dev/null",
                 args.rounds, scratch, environment)
    rows.append((f"every member of mixed ({count['mixed']:,}) by Archive.read",
                 "qdv cat '*' to /dev/null", took, 1.3))
    for jobs in args.jobs.split(","):
        took = pairs(python(EXTRACT_ALL.format(archive=mixed, jobs=jobs)),
                     f"mkdir out && {program} extract -j {jobs} -C out {mixed}",
                     args.rounds, scratch, environment)
        rows.append((f"extractall of mixed, jobs={jobs}", f"qdv extract -j {jobs}", took, 1.1))
    took = pairs(python(LIST_QDV.format(archive=listing)),
                 python(LIST_ZIP.format(archive=listing[:-4] + ".zip")),
                 args.rounds, scratch, environment)
    rows.append((f"listing {count['listing']:,} members (name, size)", "zipfile's infolist()",
                 took, 1.5))

    lines = ["# The Python module against the programs and zipfile", "",
             f"`bench/python.py{' --quick' if args.quick else ''}`: median of {args.rounds} "
             "order-balanced pairs (bench/pairs.py) on a tmpfs, each a whole process "
             "(the interpreter's start included); ratio = median of the pairs' ratios.", "",
             "| measured | against | module (s) | other (s) | ratio | goal |",
             "|---|---|---:|---:|---:|---:|"]
    for what, against, (a, b, ratio), goal in rows:
        verdict = "met" if ratio <= goal else "missed"
        lines.append(f"| {what} | {against} | {a:.3f} | {b:.3f} | {ratio:.2f} | "
                     f"{goal}x, {verdict} |")
    out = os.path.join(build, "bench-python.md") if args.quick else os.path.join(HERE, "python.md")
    with open(out, "w") as report:
        report.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
