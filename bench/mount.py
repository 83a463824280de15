#!/usr/bin/python3
"""Times qdv mount against the FUSE mounts people use for other archives, on
a tmpfs, and writes bench/mount.md.

On the mixed dataset of generate.py (20,000 members, 1.2 GB), each tool in
turn, a fresh mount each round: the mount until it is ready, `find MNT
-type f | wc -l`, then every file read once, and the serving process's peak
memory. The peers: squashfuse on an uncompressed squashfs image of the same
tree (mksquashfs -noI -noD -noF -noX), fuse-zip on the stored zip,
archivemount on the tar. Then one member of 256 MiB read through the mount
against cat of the same file on the tmpfs, and an archive of 1,000,000
members mounted: time until ready, and memory.

    bench/mount.py [--runs N] [--quick]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402
import run  # noqa: E402  (machine(), the release build)

TMPFS = "/dev/shm"
QDV = os.path.join(ROOT, "build", "release", "qdv")
PREREQUISITES = ["fuse3", "squashfuse", "squashfs-tools", "fuse-zip", "archivemount", "zip", "tar", "time"]

# How each tool mounts dataset `d` (paths without the suffix) at `m`.
MOUNTERS = {
    "qdv mount": lambda d, m: [QDV, "mount", d + ".qdv", m],
    "squashfuse": lambda d, m: ["squashfuse", d + ".sqfs", m],
    "fuse-zip": lambda d, m: ["fuse-zip", "-r", d + "-stored.zip", m],
    "archivemount": lambda d, m: ["archivemount", "-o", "readonly", d + "-gnu.tar", m],
}

FIND = 'find "$0" -type f | wc -l'
# A file the mount lists but cannot open is counted, not fatal: a peer's
# failure is a finding of the bench.
READ_ALL = 'find "$0" -type f -print0 | xargs -0 cat 2>"$1" > /dev/null; true'


# A peer that takes longer than this over one step is stopped there and
# shown as slower than the limit, so that the whole run stays short.
STEP_LIMIT = 120


def timed(command, limit=None):
    """Seconds taken; infinity when stopped at `limit`."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, start_new_session=True)
    try:
        if process.wait(timeout=limit) != 0:
            raise subprocess.CalledProcessError(process.returncode, command)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return float("inf")
    return time.perf_counter() - start


def peak_of_command(command, work):
    """Runs `command` under GNU time; returns (seconds, its peak KiB)."""
    record = os.path.join(work, ".time")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", record] + command, check=True,
                   stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(record) as f:
        return seconds, int(f.read().split()[-1])


def server_peak(mount_point):
    """Peak KiB of the process serving `mount_point`, found by its command line."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            if os.fsencode(mount_point) not in words:
                continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return 0


def unmount(mount_point):
    # Root unmounts FUSE mounts of either libfuse with umount(8).
    subprocess.run(["umount", mount_point], check=True)


def one_round(mounter, base, work):
    point = tempfile.mkdtemp(prefix="mnt-", dir=work)
    try:
        ready, parent_peak = peak_of_command(mounter(base, point), work)
        found = timed(["sh", "-c", FIND, point], STEP_LIMIT)
        errors = os.path.join(work, ".errors")
        read = timed(["sh", "-c", READ_ALL, point, errors], STEP_LIMIT)
        with open(errors) as f:
            unreadable = sum(1 for _ in f)
        peak = max(parent_peak, server_peak(point))
    finally:
        unmount(point)
        os.rmdir(point)
    return {"ready": ready, "find": found, "read": read, "peak": peak, "unreadable": unreadable}


def median(values):
    return statistics.median(values)


def mixed_bench(data, runs, quick):
    base = os.path.join(data, "mixed")
    if not os.path.exists(base + ".qdv"):
        generate.write_all("mixed", data, quick)
        # The peers' archives as their own tools make them from the same tree.
        os.remove(base + ".tar")
        os.remove(base + ".zip")
        subprocess.run(["mksquashfs", base + ".tree", base + ".sqfs", "-noI", "-noD", "-noF", "-noX",
                        "-quiet", "-no-progress"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["zip", "-0", "-q", "-r", base + "-stored.zip", "."], cwd=base + ".tree", check=True)
        subprocess.run(["tar", "-cf", base + "-gnu.tar", "-C", base + ".tree", "."], check=True)
    results = {tool: [] for tool in MOUNTERS}
    order = list(MOUNTERS)
    for round_number in range(runs):
        rotated = order[round_number % len(order):] + order[:round_number % len(order)]
        for tool in rotated:
            results[tool].append(one_round(MOUNTERS[tool], base, data))
    members = sum(1 for _ in generate.members("mixed", quick))
    total = sum(size for _, size, _ in generate.members("mixed", quick))
    return results, members, total


def big_member_bench(data, runs):
    tree = os.path.join(data, "big.tree")
    os.makedirs(tree, exist_ok=True)
    member = os.path.join(tree, "BIG.DAT")
    archive = os.path.join(data, "big.qdv")
    if not os.path.exists(archive):
        subprocess.run(["head", "-c", str(256 << 20), "/dev/urandom"], check=True,
                       stdout=open(member, "wb"))
        subprocess.run([QDV, "create", "-C", tree, archive, "BIG.DAT"], check=True)
    cold = []
    warm = []
    plain = []
    for _ in range(runs):
        point = tempfile.mkdtemp(prefix="mnt-", dir=data)
        subprocess.run([QDV, "mount", archive, point], check=True)
        try:
            # A fresh mount: nothing of the member is in its cache yet; then
            # again, from the cache the mount keeps.
            command = ["sh", "-c", 'cat "$0" > /dev/null', point + "/BIG.DAT"]
            cold.append(timed(command))
            warm.append(timed(command))
        finally:
            unmount(point)
            os.rmdir(point)
        plain.append(timed(["sh", "-c", 'cat "$0" > /dev/null', member]))
    return cold, warm, plain


def million_bench(data, runs, quick):
    archive = os.path.join(data, "million.qdv")
    count = 100000 if quick else 1000000
    if not os.path.exists(archive):
        # Names as the listing dataset has them, a few bytes of data each.
        table = bytearray()
        with open(archive, "wb") as out:
            out.write(b"\0" * 512 + count.to_bytes(4, "little") + b"\0" * 4)
            offset = 520
            for index, (stored, size, seed) in enumerate(generate.members("listing", quick)):
                if index == count:
                    break
                data_bytes = generate.body(size, seed) if size else b""
                out.write(data_bytes)
                table += stored.encode("ascii").ljust(256, b"\0")
                table += offset.to_bytes(4, "little") + size.to_bytes(4, "little") + b"\0" * 16
                offset += size
            out.write(table)
    ready = []
    peaks = []
    for _ in range(runs):
        point = tempfile.mkdtemp(prefix="mnt-", dir=data)
        try:
            seconds, parent_peak = peak_of_command([QDV, "mount", archive, point], data)
            # Ready means serving: the first listing answers at once.
            subprocess.run(["ls", point], check=True, stdout=subprocess.DEVNULL)
            ready.append(seconds)
            peaks.append(max(parent_peak, server_peak(point)))
        finally:
            unmount(point)
            os.rmdir(point)
    return ready, peaks, count


def write_report(path, machine, runs, mixed, big, million):
    results, members, total = mixed
    lines = [
        "# qdv mount against other FUSE archive mounts",
        "",
        "Written by `bench/mount.py`; everything on a tmpfs, a fresh mount each round,",
        f"tools alternating round by round, median of {runs} rounds.",
        "",
        f"Machine: {machine}.",
        "",
        f"## mixed ({members:,} members, {total / 1e9:.1f} GB)",
        "",
        "`ready`: the mount command until it returns with the mount serving; `find`:",
        "`find MNT -type f | wc -l`; `read all`: every file read once",
        "(`find -print0 | xargs -0 cat > /dev/null`) after that; peak: the most memory",
        "the mount's processes held.",
        "",
        "| tool | ready s | find s | read all s | qdv / tool, find | qdv / tool, read all | peak RSS MiB | files it could not open |",
        "|---|---|---|---|---|---|---|---|",
    ]
    ours = results["qdv mount"]
    for tool, rounds in results.items():
        ready = median([r["ready"] for r in rounds])
        found = median([r["find"] for r in rounds])
        read = median([r["read"] for r in rounds])
        peak = max(r["peak"] for r in rounds) / 1024
        found_ratio = median([a["find"] / b["find"] for a, b in zip(ours, rounds)])
        read_ratio = median([a["read"] / b["read"] for a, b in zip(ours, rounds)])
        stopped = f"stopped at {STEP_LIMIT}"
        unreadable = max(r["unreadable"] for r in rounds)
        shown = {
            "find": stopped if found == float("inf") else f"{found:.3f}",
            "read": stopped if read == float("inf") else f"{read:.3f}",
        }
        lines.append(f"| {tool} | {ready:.3f} | {shown['find']} | {shown['read']} | {found_ratio:.3f} | "
                     f"{read_ratio:.3f} | {peak:.1f} | {unreadable} |")
    cold, warm, plain = big
    mib = 256
    lines += [
        "",
        "Below 1 in the ratio columns: qdv mount is faster (a ratio of 0 is a peer",
        "stopped at the limit).",
        "",
        "## one member of 256 MiB",
        "",
        "`cat MNT/BIG.DAT > /dev/null` on a fresh mount (first read: every byte",
        "through the server), then again (from the kernel's cache, which the mount",
        "keeps), against `cat` of the same file on the tmpfs.",
        "",
        "| read | median s | MiB/s | speed / cat on the tmpfs |",
        "|---|---|---|---|",
        f"| qdv mount, first read | {median(cold):.3f} | {mib / median(cold):.0f} | "
        f"{median(plain) / median(cold):.2f} |",
        f"| qdv mount, again | {median(warm):.3f} | {mib / median(warm):.0f} | "
        f"{median(plain) / median(warm):.2f} |",
        f"| cat on the tmpfs | {median(plain):.3f} | {mib / median(plain):.0f} | 1 |",
    ]
    ready, peaks, count = million
    lines += [
        "",
        f"## {count:,} members",
        "",
        "`qdv mount` until it returns with the mount serving, and the most memory",
        "its processes held (the command's, which builds the index, and the",
        "server's, which keeps it).",
        "",
        "| ready s (median) | ready s (max) | peak RSS MiB (max) |",
        "|---|---|---|",
        f"| {median(ready):.3f} | {max(ready):.3f} | {max(peaks) / 1024:.1f} |",
        "",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="rounds of each (default 3)")
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset, results under build/")
    args = parser.parse_args()
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps")] + PREREQUISITES, check=True)
    run.build()
    data = os.path.join(TMPFS, "qdvbench-mount-quick" if args.quick else "qdvbench-mount")
    os.makedirs(data, exist_ok=True)
    try:
        mixed = mixed_bench(data, args.runs, args.quick)
        for suffix in (".qdv", ".sqfs", "-stored.zip", "-gnu.tar"):
            os.remove(os.path.join(data, "mixed" + suffix))
        shutil.rmtree(os.path.join(data, "mixed.tree"))
        big = big_member_bench(data, max(args.runs, 5))
        million = million_bench(data, max(args.runs, 5), args.quick)
    finally:
        shutil.rmtree(data, ignore_errors=True)
    out = os.path.join(ROOT, "build", "bench", "mount-quick.md") if args.quick else os.path.join(HERE, "mount.md")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    write_report(out, run.machine(), args.runs, mixed, big, million)
    print(open(out).read())


if __name__ == "__main__":
    main()
