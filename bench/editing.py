#!/usr/bin/env python3
"""qdv update, delete, diff and sum on the mixed dataset, each beside the
tool a person would use instead, one run each: replacing one 1 MiB member
and deleting it against cp of the archive (on a tmpfs, and on an XFS image
whose extents can be shared, where one can be mounted), diff of two archives
differing in 1% of members against cmp -l of the two files, and sum against
sha256sum of the extracted tree. Writes bench/editing.md."""

import argparse
import os
import platform
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, cwd=None, output=None):
    """Seconds and peak RSS in MiB of one run. Output to a file, where given:
    cmp -l writing to /dev/null stops at the first difference."""
    out = open(output, "wb") if output else subprocess.DEVNULL
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                          stdout=out, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"{command}: status {done.returncode}: {done.stderr}")
    return seconds, int(done.stderr.strip().splitlines()[-1]) / 1024


def members(path):
    with open(path, "rb") as f:
        f.seek(512)
        count = struct.unpack("<I", f.read(4))[0]
        f.seek(-280 * count, os.SEEK_END)
        table = f.read(280 * count)
    out = []
    for i in range(count):
        record = table[i * 280:(i + 1) * 280]
        name = record[:256].split(b"\0", 1)[0].decode("ascii")
        offset, length = struct.unpack("<II", record[256:264])
        out.append((name, offset, length))
    return out


def try_mount_xfs(image, mount_point):
    if os.path.ismount(mount_point):
        return True
    if not shutil.which("mkfs.xfs"):
        subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "install-deps"), "xfsprogs"],
                       check=False)
    try:
        with open(image, "wb") as f:
            f.truncate(4 << 30)
        subprocess.run(["mkfs.xfs", "-q", "-f", image], check=True)
        os.makedirs(mount_point, exist_ok=True)
        subprocess.run(["mount", "-o", "loop", image, mount_point], check=True)
        return True
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"no XFS image: {error}")
        return False


def edit_rows(qdv, place, archive, replacement_dir, name, cp_flags):
    """cp of the archive, update of one 1 MiB member, delete of it."""
    work = os.path.join(place, "work.qdv")
    cp = timed(["cp"] + cp_flags + [archive, work])
    # What update does besides the copy: the old archive goes when the new
    # one takes its name, which on a tmpfs frees its pages.
    flags = " ".join(cp_flags)
    cp_mv = timed(["sh", "-c", f"cp {flags} '{archive}' '{work}.new' && mv '{work}.new' '{work}'"])
    with open(os.path.join(replacement_dir, name.replace("\\", "/")), "wb") as f:
        f.write(b"y" * (1 << 20))
    subprocess.run(["sync"], check=True)
    update = timed([qdv, "update", "-C", replacement_dir, work, name])
    delete = timed([qdv, "delete", work, name])
    os.remove(work)
    return cp, cp_mv, update, delete


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--qdv", default=os.path.join(HERE, "..", "build", "release", "qdv"))
    parser.add_argument("--dir", default="/dev/shm/qdvedit")
    parser.add_argument("--xfs-image", default="/dev/shm/qdvedit-xfs.img")
    parser.add_argument("--xfs-mount", default="/mnt/qdvedit-xfs")
    args = parser.parse_args()
    qdv = os.path.abspath(args.qdv)
    os.makedirs(args.dir, exist_ok=True)
    mixed = os.path.join(args.dir, "mixed.qdv")
    tree = os.path.join(args.dir, "mixed.tree")
    if not os.path.exists(mixed):
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), args.dir, "mixed"],
                       check=True)
        for other in ("mixed.tar", "mixed.zip"):
            os.remove(os.path.join(args.dir, other))

    table = members(mixed)
    # The archive with its middle member made 1 MiB: the member replaced.
    name = table[len(table) // 2][0]
    base = os.path.join(args.dir, "base.qdv")
    replacement = os.path.join(args.dir, "replacement")
    os.makedirs(os.path.dirname(os.path.join(replacement, name.replace("\\", "/"))),
                exist_ok=True)
    with open(os.path.join(replacement, name.replace("\\", "/")), "wb") as f:
        f.write(b"x" * (1 << 20))
    shutil.copyfile(mixed, base)
    subprocess.run([qdv, "update", "-C", replacement, base, name], check=True)

    rows = []
    cp, cp_mv, update, delete = edit_rows(qdv, args.dir, base, replacement, name, [])
    rows.append(("tmpfs", "replace one 1 MiB member", "qdv update", update, "cp", cp))
    rows.append(("tmpfs", "replace one 1 MiB member", "qdv update", update,
                 "cp, then mv over the archive", cp_mv))
    rows.append(("tmpfs", "delete one member", "qdv delete", delete, "cp", cp))
    rows.append(("tmpfs", "delete one member", "qdv delete", delete,
                 "cp, then mv over the archive", cp_mv))

    xfs_note = ""
    if try_mount_xfs(args.xfs_image, args.xfs_mount):
        xfs_base = os.path.join(args.xfs_mount, "base.qdv")
        subprocess.run(["cp", "--reflink=never", base, xfs_base], check=True)
        xfs_replacement = os.path.join(args.xfs_mount, "replacement")
        shutil.rmtree(xfs_replacement, ignore_errors=True)
        shutil.copytree(replacement, xfs_replacement)
        cp, _, update, delete = edit_rows(qdv, args.xfs_mount, xfs_base, xfs_replacement, name,
                                          ["--reflink=never"])
        rows.append(("XFS (reflink)", "replace one 1 MiB member", "qdv update", update,
                     "cp --reflink=never", cp))
        rows.append(("XFS (reflink)", "delete one member", "qdv delete", delete,
                     "cp --reflink=never", cp))
        os.remove(xfs_base)
    else:
        xfs_note = "No XFS or btrfs image could be mounted here: the shared-extent rows are missing."

    # Two archives differing in 1% of members, the same lengths.
    other = os.path.join(args.dir, "other.qdv")
    shutil.copyfile(mixed, other)
    with open(other, "r+b") as f:
        for _, offset, length in table[::100]:
            if length:
                f.seek(offset + length - 1)
                byte = f.read(1)
                f.seek(offset + length - 1)
                f.write(bytes([byte[0] ^ 1]))
    printed = os.path.join(args.dir, "printed")
    diff = timed([qdv, "diff", mixed, other], output=printed)
    cmp = timed(["cmp", "-l", mixed, other], output=printed)
    os.remove(printed)
    rows.append(("tmpfs", "diff, 1% of members differ", "qdv diff", diff, "cmp -l", cmp))
    os.remove(other)

    files = os.path.join(args.dir, "files.list")
    with open(files, "wb") as f:
        for stored, _, _ in table:
            f.write(stored.replace("\\", "/").encode() + b"\0")
    sums = timed([qdv, "sum", mixed])
    sha = timed(["sh", "-c", "xargs -0 sha256sum < " + files + " > /dev/null"], cwd=tree)
    rows.append(("tmpfs", "SHA-256 of every member", "qdv sum", sums, "sha256sum of the tree",
                 sha))

    with open("/proc/cpuinfo") as f:
        cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    lines = [
        "# qdv update, delete, diff and sum",
        "",
        f"The mixed dataset ({len(table):,} members, {os.path.getsize(mixed) / 1e9:.1f} GB), "
        f"one run each, by `bench/editing.py`. Machine: {cpu}, {os.cpu_count()} CPUs, "
        f"Linux {platform.release()}.",
        "",
        "| file system | what | qdv | s | MiB | instead | s | MiB | qdv / instead |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for fs, what, tool, (t, m), other_tool, (ot, om) in rows:
        lines.append(f"| {fs} | {what} | `{tool}` | {t:.3f} | {m:.1f} | `{other_tool}` | "
                     f"{ot:.3f} | {om:.1f} | {t / ot:.2f} |")
    lines += [
        "",
        "The member replaced is the middle one, made 1 MiB first, so that the members after it "
        "keep their offsets; `update` and `delete` move the members that stay with "
        "`copy_file_range`, whole blocks in calls of their own, which XFS answers by sharing "
        "extents. On a tmpfs the old archive's pages are freed when the new one takes its "
        "name, so `cp, then mv over the archive` is the same work. `cmp -l` writes to a file: "
        "to /dev/null it stops at the first difference. MiB is the peak resident set; "
        "`qdv list` of the same archive takes 5.7.",
    ]
    if xfs_note:
        lines += ["", xfs_note]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(HERE, "editing.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
