#!/usr/bin/python3
"""Times editing through `qdv mount -o rw` and mounting archives in layers,
on a tmpfs, and writes bench/mount_edit.md.

Editing: one member of 1 MiB in an archive of MEMBERS members rewritten
whole (open, write, close, unmount, until the mount's process has written
the archive and ended), against `qdv update` of the same member from a file,
and against fuse-zip's read-write mount of the same tree as a stored zip
(until fuse-zip has written the zip and ended). Layers: the same members
split into three archives two ways (a third each; a base and two small
mods), each later one also standing over some of the first's names,
mounted together against the largest alone and against one archive of the
tree they show: the mount until it serves, then `find MNT -type f | wc -l`. Memory: the most the serving
process of an rw mount of 1,000,000 members held, against one of none.

    bench/mount_edit.py [--runs N] [--members N] [--largest-kib N]
"""

import argparse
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
import mount  # noqa: E402  (timed, peak_of_command, server_peak)
import run  # noqa: E402  (machine(), the release build)

TMPFS = "/dev/shm"
QDV = os.path.join(ROOT, "build", "release", "qdv")
PREREQUISITES = ["fuse3", "fuse-zip", "zip", "time"]
EDITED = "EDIT/ONE.DAT"
FIND = 'find "$1" -type f | wc -l > /dev/null'


def make_tree(tree, members, rng, largest_kib):
    """Files of 1 KiB to `largest_kib` KiB in 40 directories, and the 1 MiB
    one to edit."""
    names = []
    for index in range(members):
        name = f"D{index % 40:02d}/F{index:07d}.DAT"
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(rng.randint(1024, largest_kib * 1024)))
        names.append(name)
    path = os.path.join(tree, EDITED)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(1 << 20))
    names.append(EDITED)
    return names


def wait_for_mount(point, process):
    while os.stat(point).st_dev == os.stat(os.path.dirname(point)).st_dev:
        if process.poll() is not None:
            raise RuntimeError("the mount ended before it served")
        time.sleep(0.002)


def write_member(path, data):
    with open(path, "r+b") as f:
        f.write(data)


def edit_through(command, point, data):
    """Mounts in the foreground, rewrites the member, unmounts: seconds from
    the open to the end of the process, and from the unmount to it."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_mount(point, process)
    start = time.perf_counter()
    write_member(os.path.join(point, EDITED), data)
    unmounted = time.perf_counter()
    subprocess.run(["fusermount3", "-u", point], check=True)
    if process.wait() != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    end = time.perf_counter()
    return end - start, end - unmounted


def edit_bench(work, members, runs, largest_kib):
    rng = random.Random("qdv-mount-edit")
    tree = os.path.join(work, "tree")
    names = make_tree(tree, members, rng, largest_kib)
    original = os.path.join(work, "original.qdv")
    subprocess.run([QDV, "create", original, "-C", tree] + ["D%02d" % d for d in range(40)] + ["EDIT"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["zip", "-0", "-q", "-r", os.path.join(work, "original.zip"), "."], cwd=tree,
                   check=True)
    archive = os.path.join(work, "a.qdv")
    zipped = os.path.join(work, "a.zip")
    point = os.path.join(work, "mnt")
    os.makedirs(point, exist_ok=True)
    times = {"qdv mount -o rw": [], "qdv mount -o rw, unmount to written": [], "qdv update": [],
             "fuse-zip": [], "fuse-zip, unmount to written": []}
    for round_number in range(runs):
        data = rng.randbytes(1 << 20)
        with open(os.path.join(tree, EDITED), "wb") as f:
            f.write(data)
        order = ["mount", "update", "zip"]
        order = order[round_number % 3:] + order[:round_number % 3]
        for tool in order:
            if tool == "mount":
                shutil.copyfile(original, archive)
                whole, rewrite = edit_through([QDV, "mount", "-f", "-o", "rw", archive, point], point,
                                              data)
                times["qdv mount -o rw"].append(whole)
                times["qdv mount -o rw, unmount to written"].append(rewrite)
            elif tool == "update":
                shutil.copyfile(original, archive)
                times["qdv update"].append(
                    mount.timed([QDV, "update", archive, "-C", tree, EDITED]))
            else:
                shutil.copyfile(os.path.join(work, "original.zip"), zipped)
                whole, rewrite = edit_through(["fuse-zip", "-f", zipped, point], point, data)
                times["fuse-zip"].append(whole)
                times["fuse-zip, unmount to written"].append(rewrite)
    return {tool: statistics.median(values) for tool, values in times.items()}, len(names), tree


def layer_names(files, layout):
    """The names of each of three archives. `thirds`: a third of the files
    each, the later two also holding a tenth of the first's names. `mods`: a
    base of nine in ten files, and two mods each of half the rest and a
    twentieth of the base's names, as a game's base archive and two mods."""
    if layout == "thirds":
        layers = [files[i::3] for i in range(3)]
        for later in (1, 2):
            layers[later] = sorted(set(layers[later]) | set(layers[0][later::10]))
        return layers
    base = [name for i, name in enumerate(files) if i % 10]
    rest = [name for i, name in enumerate(files) if not i % 10]
    return [base] + [sorted(set(rest[i::2]) | set(base[i::20])) for i in range(2)]


def layered_bench(work, tree, runs, layout):
    """Three archives of the tree's members in layers, against the largest
    alone and against one archive of the tree the layers show."""
    files = []
    for directory, _, names in os.walk(tree):
        for name in names:
            files.append(os.path.relpath(os.path.join(directory, name), tree))
    files.sort()
    layers = []
    for number, names in enumerate(layer_names(files, layout) + [files]):
        path = os.path.join(work, f"{layout}{number}.qdv")
        listing = os.path.join(work, f"{layout}{number}.list")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        subprocess.run([QDV, "create", path, "-C", tree, "-T", listing], check=True,
                       stdout=subprocess.DEVNULL)
        layers.append(path)
    merged = layers.pop()
    largest = max(layers, key=os.path.getsize)
    point = os.path.join(work, "mnt")
    cases = [("largest alone", [largest]), ("three in layers", layers),
             ("their tree in one archive", [merged])]
    results = {label: {"ready": [], "find": []} for label, _ in cases}
    for round_number in range(runs):
        for label, archives in (cases if round_number % 2 == 0 else cases[::-1]):
            ready = mount.timed([QDV, "mount"] + archives + [point])
            found = mount.timed(["sh", "-c", FIND, "find", point])
            subprocess.run(["fusermount3", "-u", point], check=True)
            time.sleep(0.05)
            results[label]["ready"].append(ready)
            results[label]["find"].append(found)
    for path in layers + [merged]:
        os.remove(path)
    shown = len(files)
    alone = sum(1 for _ in open(os.path.splitext(largest)[0] + ".list"))
    medians = {label: {k: statistics.median(v) for k, v in r.items()} for label, r in results.items()}
    return {"files": {"largest alone": alone, "three in layers": shown,
                      "their tree in one archive": shown}, "times": medians}


def million_archive(path, count):
    """`count` empty members named like a game's, written directly."""
    names = [f"DIR{i % 1000:03d}\\FILE{i:07d}.DAT".encode() for i in range(count)]
    with open(path, "wb") as f:
        f.write(b"\0" * 512 + struct.pack("<II", count, 0))
        table = bytearray()
        for name in names:
            table += name.ljust(256, b"\0") + struct.pack("<II", 520, 0) + b"\0" * 16
        f.write(table)
    return sum(len(n) for n in names)


def memory_bench(work):
    point = os.path.join(work, "mnt")
    peaks = {}
    for label, count in (("none", 0), ("1,000,000", 1000000)):
        path = os.path.join(work, f"m{count}.qdv")
        names = million_archive(path, count)
        process = subprocess.Popen([QDV, "mount", "-f", "-o", "rw", path, point],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_mount(point, process)
        subprocess.run(["sh", "-c", FIND, "find", point], check=True)
        peaks[label] = (count, names, mount.server_peak(point))
        subprocess.run(["fusermount3", "-u", point], check=True)
        process.wait()
        os.remove(path)
    return peaks


def write_report(path, machine, runs, members, edits, layered, peaks, loads):
    lines = ["# Editing through qdv mount -o rw, and layered mounts", "",
             "Written by `bench/mount_edit.py`; everything on a tmpfs, tools alternating round by",
             f"round, median of {runs} rounds.", "", f"Machine: {machine}.", "",
             "Load average (1 minute) when it began and ended: "
             f"{loads[0]:.1f} and {loads[1]:.1f}.", "",
             f"## One member of 1 MiB rewritten in an archive of {members:,} members", "",
             "From the open of the member to the end of the process that wrote the archive",
             "(for the mounts: open, write, close, unmount, the archive written); `qdv update`",
             "from a file of the same bytes.", "",
             "| tool | median s | / qdv update |", "|---|---|---|"]
    update = edits["qdv update"]
    for tool, seconds in edits.items():
        lines.append(f"| {tool} | {seconds:.3f} | {seconds / update:.2f} |")
    lines += ["", "## Three archives in layers against the largest alone", "",
              f"Median of {4 * runs} rounds. `ready`: the mount command until it returns with",
             "the mount serving; `find`:",
              "`find MNT -type f | wc -l`. Against the largest archive alone, and against",
              "one archive holding the tree the layers show (as many files, no layers).",
              "`thirds`: a third of the files in each archive, the later two also",
              "standing over a tenth of the first's; `mods`: a base of nine files in ten",
              "and two mods of half the rest each, each standing over a twentieth of the",
              "base's names.", ""]
    for layout, result in layered.items():
        lines += [f"### {layout}", "", "| mount | files shown | ready s | find s |",
                  "|---|---|---|---|"]
        for label, times in result["times"].items():
            lines.append(f"| {label} | {result['files'][label]:,} | {times['ready']:.3f} | "
                         f"{times['find']:.3f} |")
        three = result["times"]["three in layers"]
        for label in ("largest alone", "their tree in one archive"):
            other = result["times"][label]
            lines.append("")
            lines.append(f"Layers / {label}: ready {three['ready'] / other['ready']:.2f}, "
                         f"find {three['find'] / other['find']:.2f}.")
        lines.append("")
    lines += ["## Memory of an rw mount", "",
              "The most the serving process held after `find` over the whole tree.", "",
              "| members | names' bytes | peak RSS MiB |", "|---|---|---|"]
    for label, (count, names, peak) in peaks.items():
        lines.append(f"| {label} | {names:,} | {peak / 1024:.1f} |")
    count, names, peak = peaks["1,000,000"]
    base = peaks["none"][2]
    per_member = ((peak - base) * 1024 - names) / count
    lines += ["", f"Beside the names' bytes: {per_member:.0f} bytes a member.", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="rounds of each (default 5)")
    parser.add_argument("--members", type=int, default=20000, help="members of the edited archive")
    # Five copies of the data are held at once (the tree, two archives, two
    # zips): 32 KiB keeps them near 1.7 GB.
    parser.add_argument("--largest-kib", type=int, default=32,
                        help="the largest member in KiB, the smallest being 1 (default 32)")
    args = parser.parse_args()
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps")] + PREREQUISITES, check=True)
    run.build()
    work = tempfile.mkdtemp(prefix="mount-edit-", dir=TMPFS)
    began = os.getloadavg()[0]
    try:
        edits, members, tree = edit_bench(work, args.members, args.runs, args.largest_kib)
        # A layered round takes milliseconds: more of them steady the medians.
        layered = {layout: layered_bench(work, tree, 4 * args.runs, layout)
                   for layout in ("thirds", "mods")}
        shutil.rmtree(tree)
        peaks = memory_bench(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    out = os.path.join(HERE, "mount_edit.md")
    write_report(out, run.machine(), args.runs, members, edits, layered, peaks,
                 (began, os.getloadavg()[0]))
    print(open(out).read())


if __name__ == "__main__":
    main()
