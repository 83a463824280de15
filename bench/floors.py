#!/usr/bin/python3
"""Each command of qdv and qdvextract against its floor or its peer, in one
run of order-balanced pairs on a tmpfs, with peak memory; writes
bench/floors.md (or build/bench/quick/floors.md with --quick, a tenth of the
members and 3 rounds).

    bench/floors.py [--rounds N] [--quick] [--data DIR] [JOB ...]

Each round runs both sides of a job, the floor first in odd rounds and
second in even ones; the table gives the median seconds of each side, the
median and the range of the per-round ratios, and the most memory the qdv
side held. The machine's load is read before and after, since other work
on the machine moves single runs by tens of percent.

The datasets, made once in /dev/shm/qdvfloors (or --data DIR): 1,000,000
members of 0-64 bytes under the listing dataset's names, and a copy of it;
2,000 members of about 0.5 MB (1 GB); generate.py's mixed members (20,000,
1.2 GB) as an archive and as a squashfs image (mksquashfs, uncompressed,
its memory capped), the tree it is made from removed before the archive is
written; generate.py's huge members (4 of 256 MiB) as an archive, and its
first member as a plain file. No more than 2.5 GB is held at once for any
one job's data; delete's mixed archive alone is written as it comes, with no
tree or image. squashfuse and squashfs-tools are installed with apt-get
when missing.

The results are kept in bench/floors.json, and a run of some jobs remakes
their rows of the table only. The mount's rows alone, a few minutes in all,
one dataset held at a time:

    bench/floors.py --drop --rounds 5 mount-ready mount-find mount-read
"""

import argparse
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402
import mount  # noqa: E402  (server_peak, unmount)
import run  # noqa: E402  (build(), machine(), the floor program)

QDV = run.QDV
TOOL = run.TOOL
FLOOR = run.FLOOR
DATA = "/dev/shm/qdvfloors"
PREREQUISITES = ["fuse3", "squashfuse", "squashfs-tools", "time"]


def write_archive(path, members):
    """An archive of (stored name, bytes) in that order, as they come."""
    table = bytearray()
    with open(path, "wb") as out:
        out.write(b"\0" * 520)
        offset = 520
        count = 0
        for name, data in members:
            out.write(data)
            table += name.encode("ascii").ljust(256, b"\0")
            table += struct.pack("<II", offset, len(data)) + b"\0" * 16
            offset += len(data)
            count += 1
        out.write(table)
        out.seek(512)
        out.write(struct.pack("<I", count))


# The dataset each job runs on: "million-pair" is the million and its copy,
# "mixed-archive" the mixed dataset's archive alone, "mixed" that and its
# squashfs image.
JOB_DATA = {
    "diff": "million-pair", "sum-million": "million", "sum-gig": "gig", "check": "million",
    "mount-ready": "million", "mount-find": "mixed", "mount-read": "huge", "update": "gig",
    "delete": "mixed-archive", "update-replace": "gig", "delete-replace": "mixed-archive",
    "extract-huge": "huge", "extract-huge-copy": "huge",
    "list-qdvextract": "million", "list-qdv": "million",
}
RESULTS = os.path.join(HERE, "floors.json")


def make_datasets(quick, wanted):
    """The datasets of `wanted` (million, gig, mixed, huge) not made yet."""
    os.makedirs(DATA, exist_ok=True)
    scale = 10 if quick else 1
    million = os.path.join(DATA, "million.qdv")
    if {"million", "million-pair"} & wanted and not os.path.exists(million):
        rng = random.Random("qdv-floors-million")
        blob = rng.randbytes(1 << 20)

        def members():
            for stored, _, _ in generate.members("listing", quick):
                size = rng.randrange(65)
                start = rng.randrange(len(blob) - 64)
                yield stored, blob[start:start + size]

        write_archive(million, members())
    million_copy = os.path.join(DATA, "million-copy.qdv")
    if "million-pair" in wanted and not os.path.exists(million_copy):
        shutil.copyfile(million, million_copy)
    gig = os.path.join(DATA, "gig.qdv")
    if "gig" in wanted and not os.path.exists(gig):
        rng = random.Random("qdv-floors-gig")
        blob = rng.randbytes(1 << 24)

        def members():
            for index in range(2000 // scale):
                size = 500000 + rng.randrange(100000)
                start = rng.randrange(len(blob) - size)
                directory = generate.DIRECTORIES[index % len(generate.DIRECTORIES)]
                yield f"{directory}\\G{index:05d}.DAT", blob[start:start + size]

        write_archive(gig, members())
    mixed = os.path.join(DATA, "mixed.qdv")
    if "mixed-archive" in wanted and "mixed" not in wanted and not os.path.exists(mixed):
        # The archive alone, written as it comes: none of the other formats,
        # no tree, no image, and no member held longer than it is written.
        write_archive(mixed, ((stored, generate.body(size, seed) if size else b"")
                              for stored, size, seed in generate.members("mixed", quick)))
    if "mixed" in wanted and not os.path.exists(os.path.join(DATA, "mixed.sqfs")):
        # The tree first, for mksquashfs, and gone before the archive is
        # written: the three at once would hold 3.6 GB.
        tree = os.path.join(DATA, "mixed.tree")
        shutil.rmtree(tree, ignore_errors=True)
        for stored, size, seed in generate.members("mixed", quick):
            target = os.path.join(tree, *stored.split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(generate.body(size, seed) if size else b"")
        sqfs = os.path.join(DATA, "mixed.sqfs")
        subprocess.run(["mksquashfs", tree, sqfs, "-noappend", "-noI", "-noD", "-noF", "-noX",
                        "-mem", "512M", "-processors", "4", "-quiet", "-no-progress"],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(tree)
        write_archive(mixed, ((stored, generate.body(size, seed) if size else b"")
                              for stored, size, seed in generate.members("mixed", quick)))
    huge = os.path.join(DATA, "huge.qdv")
    if "huge" in wanted and not os.path.exists(huge):
        members = list(generate.members("huge", quick))
        first, size, seed = members[0]
        plain = os.path.join(DATA, "huge.tree", *first.split("\\"))
        os.makedirs(os.path.dirname(plain), exist_ok=True)
        with open(plain, "wb") as out:
            out.write(generate.body(size, seed))
        write_archive(huge, ((stored, generate.body(size, seed)) for stored, size, seed in members))


def first_member(archive):
    return subprocess.run([QDV, "list", archive], check=True, capture_output=True,
                          text=True).stdout.splitlines()[0]


def names_bytes(archive):
    """Members and the bytes of their names."""
    with open(archive, "rb") as f:
        f.seek(512)
        (count,) = struct.unpack("<I", f.read(4))
        f.seek(-280 * count, os.SEEK_END)
        table = f.read(280 * count)
    total = 0
    for at in range(0, len(table), 280):
        name = table[at:at + 256]
        end = name.find(b"\0")
        total += 256 if end < 0 else end
    return count, total


def run_command(command, cwd):
    """Seconds and peak KiB of `command` run in `cwd`, output discarded. The
    peak is GNU time's: this process's own would count in a child forked
    from it."""
    record = os.path.join(DATA, ".time")
    start = time.perf_counter()
    process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", record] + command, cwd=cwd,
                             stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if process.returncode not in (0, 1):
        raise subprocess.CalledProcessError(process.returncode, command)
    with open(record) as f:
        return seconds, int(f.read().split()[-1])


class Command:
    """A side that runs a command in a fresh scratch directory."""

    def __init__(self, words, setup=None):
        self.words = words
        self.setup = setup

    def __call__(self):
        work = tempfile.mkdtemp(prefix="work-", dir=DATA)
        try:
            if self.setup:
                self.setup(work)
            return run_command([w.replace("{work}", work) for w in self.words], work)
        finally:
            shutil.rmtree(work)


class Mounted:
    """A side that mounts with `mounter(point)` and times `step(point)`;
    ready itself when `step` is None. Peak: the mount's processes."""

    def __init__(self, mounter, step=None):
        self.mounter = mounter
        self.step = step

    def __call__(self):
        point = tempfile.mkdtemp(prefix="mnt-", dir=DATA)
        try:
            ready, parent = run_command(self.mounter(point), DATA)
            seconds = ready
            if self.step:
                seconds, _ = run_command(["sh", "-c", self.step, point], DATA)
            return seconds, max(parent, mount.server_peak(point))
        finally:
            mount.unmount(point)
            os.rmdir(point)


def copy_to(source, name):
    return lambda work: shutil.copyfile(source, os.path.join(work, name))


def jobs(quick, wanted):
    d = lambda name: os.path.join(DATA, name)  # noqa: E731
    # The 1 GB archive's middle member, made 1 MiB.
    index = (2000 // (10 if quick else 1)) // 2 - 1
    middle = f"{generate.DIRECTORIES[index % len(generate.DIRECTORIES)]}/G{index:05d}.DAT"
    replacement = d("replacement")
    os.makedirs(os.path.join(replacement, os.path.dirname(middle)), exist_ok=True)
    with open(os.path.join(replacement, middle), "wb") as f:
        f.write(b"r" * (1 << 20))
    mixed_member = big_path = ""
    if {"mixed", "mixed-archive"} & wanted:
        mixed_member = subprocess.run([QDV, "list", d("mixed.qdv")], check=True, capture_output=True,
                                      text=True).stdout.splitlines()[len(generate.DIRECTORIES)]
    if "huge" in wanted:
        big_path = first_member(d("huge.qdv")).replace("\\", "/")
    find = 'find "$0" -type f | wc -l'
    first_read = 'cat "$0"/' + "'" + big_path + "'" + " > /dev/null"
    # name, qdv side, floor side, goal (the most qdv / floor), its words
    return [
        ("diff", "`qdv diff` of two equal 1M archives", Command([QDV, "diff", d("million.qdv"), d("million-copy.qdv")]),
         "`cmp` of the two files", Command(["cmp", d("million.qdv"), d("million-copy.qdv")]), 4.0),
        ("sum-million", "`qdv sum`, 1M members", Command([QDV, "sum", d("million.qdv")]),
         "`sha256sum` of the archive", Command(["sha256sum", d("million.qdv")]), None),
        ("sum-gig", "`qdv sum`, 1 GB of 2,000 members", Command([QDV, "sum", d("gig.qdv")]),
         "`sha256sum` of the archive", Command(["sha256sum", d("gig.qdv")]), 0.2),
        ("check", "`qdv check`, 1M distinct names", Command([QDV, "check", d("million.qdv")]),
         "`qdv list -l` of the same", Command([QDV, "list", "-l", d("million.qdv")]), 3.0),
        ("mount-ready", "`qdv mount` of 1M members, until ready", Mounted(lambda p: [QDV, "mount", d("million.qdv"), p]),
         "`qdv list` of the same, one read of the table", Command([QDV, "list", d("million.qdv")]), None),
        ("mount-find", "mount of mixed: `find`", Mounted(lambda p: [QDV, "mount", d("mixed.qdv"), p], find),
         "the same under `squashfuse`", Mounted(lambda p: ["squashfuse", d("mixed.sqfs"), p], find), 1.0),
        ("mount-read", "mount: first read of a 256 MiB member", Mounted(lambda p: [QDV, "mount", d("huge.qdv"), p], first_read),
         "`cat` of the plain file", Command(["sh", "-c", 'cat "$0" > /dev/null', os.path.join(d("huge.tree"), big_path)]), 2.0),
        ("update", "`qdv update` of one 1 MiB member of 1 GB",
         Command([QDV, "update", "-C", replacement, "{work}/a.qdv", middle], copy_to(d("gig.qdv"), "a.qdv")),
         "`cp` of the archive", Command(["cp", "{work}/a.qdv", "{work}/b.qdv"], copy_to(d("gig.qdv"), "a.qdv")), 1.1),
        ("delete", "`qdv delete` of one member, mixed",
         Command([QDV, "delete", "{work}/a.qdv", mixed_member], copy_to(d("mixed.qdv"), "a.qdv")),
         "`cp` of the archive", Command(["cp", "{work}/a.qdv", "{work}/b.qdv"], copy_to(d("mixed.qdv"), "a.qdv")), 1.1),
        # An edit puts its copy in place of the archive, whose pages the
        # file system then frees: on a tmpfs that is a tenth of a cp's time,
        # which cp alone never pays. The same edits against a cp put in
        # place as they put theirs.
        ("update-replace", "`qdv update` of one 1 MiB member of 1 GB",
         Command([QDV, "update", "-C", replacement, "{work}/a.qdv", middle], copy_to(d("gig.qdv"), "a.qdv")),
         "`cp` of the archive, then `mv` over it",
         Command(["sh", "-c", 'cp "$0/a.qdv" "$0/b.qdv" && mv "$0/b.qdv" "$0/a.qdv"', "{work}"],
                 copy_to(d("gig.qdv"), "a.qdv")), 1.1),
        ("delete-replace", "`qdv delete` of one member, mixed",
         Command([QDV, "delete", "{work}/a.qdv", mixed_member], copy_to(d("mixed.qdv"), "a.qdv")),
         "`cp` of the archive, then `mv` over it",
         Command(["sh", "-c", 'cp "$0/a.qdv" "$0/b.qdv" && mv "$0/b.qdv" "$0/a.qdv"', "{work}"],
                 copy_to(d("mixed.qdv"), "a.qdv")), 1.1),
        ("extract-huge", "qdvextract, 4 members of 256 MiB (`-all`)", Command([TOOL, d("huge.qdv"), "-all"]),
         "one-thread pread-and-write loop", Command([FLOOR, "extract-buffered", d("huge.qdv")]), 1.02),
        ("extract-huge-copy", "qdvextract, 4 members of 256 MiB (`-all`)", Command([TOOL, d("huge.qdv"), "-all"]),
         "one-thread kernel copy", Command([FLOOR, "extract", d("huge.qdv")]), 1.02),
        ("list-qdvextract", "qdvextract, 1,000,000 names", Command([TOOL, d("million.qdv")]),
         "one-thread listing floor", Command([FLOOR, "list", d("million.qdv")]), 1.0),
        ("list-qdv", "`qdv list`, 1,000,000 names", Command([QDV, "list", d("million.qdv")]),
         "one-thread listing floor", Command([FLOOR, "list", d("million.qdv")]), 1.0),
    ]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def measure(job, rounds):
    _, _, ours, _, floor, _ = job
    ours()  # the caches warmed, the first run left out
    floor()
    times_ours, times_floor, ratios, peaks = [], [], [], []
    for round_number in range(rounds):
        sides = [(ours, times_ours), (floor, times_floor)]
        if round_number % 2:
            sides.reverse()
        got = {}
        for side, times in sides:
            seconds, peak = side()
            times.append(seconds)
            got[id(times)] = (seconds, peak)
        peaks.append(got[id(times_ours)][1])
        ratios.append(got[id(times_ours)][0] / got[id(times_floor)][0])
    return {"ours": statistics.median(times_ours), "floor": statistics.median(times_floor),
            "ratio": statistics.median(ratios), "low": min(ratios), "high": max(ratios),
            "peak": max(peaks)}


def memory_goal(name):
    """The most KiB a job may hold: 64 bytes a member and the names' bytes."""
    if name == "diff":
        archives = ["million.qdv", "million-copy.qdv"]
    elif name == "sum-million":
        archives = ["million.qdv"]
    elif name == "mount-ready":
        return 64 * 1024
    else:
        return None
    total = 0
    for archive in archives:
        members, names = names_bytes(os.path.join(DATA, archive))
        total += 64 * members + names
    return total / 1024


def write_report(path, rows):
    """The table of every job in `rows` (name: its row as kept in the
    results file), in the order of JOB_DATA: a run of some jobs leaves the
    other rows as they were measured, each with its own load."""
    lines = [
        "# Every command against its floor",
        "",
        "Written by `bench/floors.py` from `bench/floors.json`; everything on a tmpfs, each job's "
        "two sides in order-balanced rounds (the floor first in every other one), after a run "
        "of each to warm the caches. Seconds are medians; the ratio is the median of the "
        "rounds' own ratios, with their range; peak is the most memory the qdv side held "
        "(for a mount, the command's or the server's, whichever held more). A run of some "
        "jobs remakes their rows only: the load column is the load average when each was "
        "measured.",
        "",
        f"Machine: {run.machine()}.",
        "",
        "| job | qdv s | floor or peer | its s | qdv / it | range | goal | peak MiB | memory goal MiB | rounds, load |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for name in JOB_DATA:
        if name not in rows:
            continue
        row = rows[name]
        result, goal, memory = row["result"], row["goal"], row["memory"]
        goal_text = "" if goal is None else f"<= {goal:g}"
        if name == "mount-read":
            goal_text = "<= 2 (speed >= 0.5x)"
        memory_text = "" if memory is None else f"{memory / 1024:.0f}"
        lines.append(f"| {row['label']} | {result['ours']:.3f} | {row['floor_label']} | {result['floor']:.3f} | "
                     f"{result['ratio']:.2f} | {result['low']:.2f}-{result['high']:.2f} | {goal_text} | "
                     f"{result['peak'] / 1024:.1f} | {memory_text} | {row['rounds']}, {row['load']} |")
    lines += [
        "",
        "The mount's ready row has one read of the table beside it for scale only (a "
        "squashfs image of a million files takes longer to make than the whole bench): its "
        "goal is 0.3 s and 64 MiB. The range column is how noisy the machine was: on a "
        "machine others share, single rounds move by tens of percent.",
        "",
    ]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines))


# The files of each dataset, for --drop.
DATASET_FILES = {
    "million": ["million.qdv", "million-copy.qdv"], "gig": ["gig.qdv"],
    "million-pair": ["million.qdv", "million-copy.qdv"],
    "mixed": ["mixed.qdv", "mixed.sqfs"], "mixed-archive": ["mixed.qdv"],
    "huge": ["huge.qdv", "huge.tree"],
}


def drop_dataset(name):
    for entry in DATASET_FILES[name]:
        path = os.path.join(DATA, entry)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def main():
    global DATA
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--data", default=DATA, help="where the datasets are made and kept")
    parser.add_argument("--drop", action="store_true",
                        help="remove each dataset once its jobs have run, so that no more than one is held")
    parser.add_argument("jobs", nargs="*", help="of: " + " ".join(JOB_DATA) + "; default all")
    args = parser.parse_args()
    unknown = [name for name in args.jobs if name not in JOB_DATA]
    if unknown:
        parser.error("no such job: " + " ".join(unknown))
    rounds = 3 if args.quick else args.rounds
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps")] + PREREQUISITES, check=True)
    run.build()
    DATA = args.data + "-quick" if args.quick else args.data
    selected = args.jobs or list(JOB_DATA)
    out_dir = os.path.join(ROOT, "build", "bench", "quick") if args.quick else HERE
    kept = os.path.join(out_dir, "floors.json")
    rows = {}
    if os.path.exists(kept):
        with open(kept) as f:
            rows = json.load(f)
    # One dataset at a time, in the order its first job comes.
    order = []
    for name in selected:
        if JOB_DATA[name] not in order:
            order.append(JOB_DATA[name])
    for dataset in order:
        make_datasets(args.quick, {dataset})
        for job in jobs(args.quick, {dataset}):
            if job[0] not in selected or JOB_DATA[job[0]] != dataset:
                continue
            before = load()
            result = measure(job, rounds)
            print(f"{job[0]}: {result['ratio']:.2f} ({result['low']:.2f}-{result['high']:.2f}), "
                  f"{result['ours']:.3f} s against {result['floor']:.3f} s, {result['peak'] / 1024:.1f} MiB",
                  flush=True)
            rows[job[0]] = {"label": job[1], "floor_label": job[3], "goal": job[5], "result": result,
                            "memory": memory_goal(job[0]), "rounds": rounds,
                            "load": f"{before.split()[0]}-{load().split()[0]}"}
            os.makedirs(out_dir, exist_ok=True)
            with open(kept, "w") as f:
                json.dump(rows, f, indent=1, sort_keys=True)
                f.write("\n")
        if args.drop:
            drop_dataset(dataset)
    out = os.path.join(out_dir, "floors.md")
    write_report(out, rows)
    print(f"written: {out}")


if __name__ == "__main__":
    main()
