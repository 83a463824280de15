#!/usr/bin/python3
"""qdv check at scale, on a tmpfs: wall time and peak memory of the release
build on tables of a million names and more that are all equal, all
distinct or all empty, and on a sparse file whose header claims 2^32-1
entries; and how long an interrupt takes to end a check, sent at points
through the run. Never a test: the figures go to bench/check_scale.json and
bench/check_scale.md (--quick: a tenth of each table, under
build/bench/quick/).

    bench/check_scale.py [--quick] [--runs N] [--qdv PATH]
"""

import argparse
import json
import os
import signal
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

# name: (members, how each is named); "sparse" tables are all zero bytes.
TABLES = {
    "equal-1m": (1_000_000, "equal"),
    "distinct-1m": (1_000_000, "distinct"),
    "empty-1m": (1_000_000, "sparse"),
    "equal-4m": (4_000_000, "equal"),
    "distinct-4m": (4_000_000, "distinct"),
}
CLAIMED = 2**32 - 1


def write_table(path, count, naming):
    header = bytearray(520)
    struct.pack_into("<I", header, 512, count)
    with open(path, "wb") as f:
        f.write(header)
        if naming == "sparse":
            f.truncate(520 + count * 280)
            return
        block = []
        for index in range(count):
            if naming == "equal":
                name = b"DATA\\SAME.DAT" if index % 2 else b"data\\same.dat"
            else:
                name = b"DATA\\F%08d.DAT" % index
            # Each member 16 bytes at its own place in the (absent) data:
            # members that overlap nothing, past the end of the file.
            block.append(name.ljust(256, b"\0") + struct.pack("<II", 520 + 16 * index, 0) + bytes(16))
            if len(block) == 65536:
                f.write(b"".join(block))
                block = []
        f.write(b"".join(block))


def status_of(wait_status):
    code = os.waitstatus_to_exitcode(wait_status)
    return 128 - code if code < 0 else code


def run_check(qdv, path):
    """Seconds, peak RSS in MiB (GNU time's, of qdv alone), exit status and
    lines printed."""
    record = path + ".time"
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", record, qdv, "check", path],
                             stdout=subprocess.PIPE)
    lines = 0
    for chunk in iter(lambda: child.stdout.read(1 << 20), b""):
        lines += chunk.count(b"\n")
    status = child.wait()
    seconds = time.perf_counter() - start
    with open(record) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.unlink(record)
    return seconds, peak, status, lines


def interrupted(qdv, path, after):
    """Peak RSS (MiB) when interrupted `after` seconds in, and how long the
    interrupt took to end it (ms); None when it ended before."""
    # A run started in the background inherits SIGINT ignored, and keeps
    # it ignored: the child gets the default action back.
    child = subprocess.Popen([qdv, "check", path], stdout=subprocess.DEVNULL,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    time.sleep(after)
    if child.poll() is not None:
        return None
    with open(f"/proc/{child.pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) / 1024
    sent = time.perf_counter()
    child.send_signal(signal.SIGINT)
    _, status, _ = os.wait4(child.pid, 0)
    took = (time.perf_counter() - sent) * 1000
    return peak, took, status_of(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qdv", default=QDV)
    args = parser.parse_args()
    runs = 2 if args.quick else args.runs
    out_dir = os.path.join(ROOT, "build", "bench", "quick") if args.quick else HERE
    os.makedirs(out_dir, exist_ok=True)
    results = {"machine": machine(), "runs": runs, "tables": [], "interrupts": [],
               "load_before": os.getloadavg()[0]}
    work = tempfile.mkdtemp(prefix="qdvbench-check-", dir=TMPFS)
    try:
        for name, (count, naming) in TABLES.items():
            if args.quick:
                count //= 10
            path = os.path.join(work, name + ".qdv")
            write_table(path, count, naming)
            each = [run_check(args.qdv, path) for _ in range(runs)]
            seconds = [e[0] for e in each]
            entry = {
                "table": name,
                "members": count,
                "median_s": statistics.median(seconds),
                "min_s": min(seconds),
                "max_s": max(seconds),
                "peak_rss_mib": max(e[1] for e in each),
                "status": each[0][2],
                "findings": each[0][3],
            }
            print(entry, flush=True)
            results["tables"].append(entry)
            # Interrupts at points through a run of the larger tables.
            if count >= 4_000_000 // (10 if args.quick else 1):
                for fraction in (0.2, 0.5, 0.8):
                    got = interrupted(args.qdv, path, entry["median_s"] * fraction)
                    if got:
                        results["interrupts"].append(
                            {"table": name, "after_s": round(entry["median_s"] * fraction, 2),
                             "peak_rss_mib": got[0], "ms_to_end": got[1], "status": got[2]})
                        print(results["interrupts"][-1], flush=True)
            os.unlink(path)
        # The claimed table: 1.2 TB of hole. The first read through alone
        # takes minutes; memory is sampled and the run interrupted.
        path = os.path.join(work, "claimed.qdv")
        write_table(path, CLAIMED, "sparse")
        for after in (2, 10, 30) if not args.quick else (2,):
            got = interrupted(args.qdv, path, after)
            results["interrupts"].append({"table": "claimed 2^32-1, sparse", "after_s": after,
                                          "peak_rss_mib": got[0], "ms_to_end": got[1],
                                          "status": got[2]})
            print(results["interrupts"][-1], flush=True)
    finally:
        for leftover in os.listdir(work):
            os.unlink(os.path.join(work, leftover))
        os.rmdir(work)

    results["load_after"] = os.getloadavg()[0]
    with open(os.path.join(out_dir, "check_scale.json"), "w") as f:
        json.dump(results, f, indent=1)
    md = ["# qdv check at scale", "",
          f"Machine: {results['machine']}. Release build, archive on a tmpfs, findings read from a "
          f"pipe and counted; median of {runs} runs. Memory budget of the comparisons: 64 MiB. "
          f"Load average {results['load_before']:.1f} before, {results['load_after']:.1f} after "
          f"(other work on the machine shows in the spread).", "",
          "| table | members | median s | min-max s | peak RSS MiB | findings | status |",
          "|---|---|---|---|---|---|---|"]
    for t in results["tables"]:
        md.append(f"| {t['table']} | {t['members']:,} | {t['median_s']:.3f} | "
                  f"{t['min_s']:.3f}-{t['max_s']:.3f} | {t['peak_rss_mib']:.1f} | "
                  f"{t['findings']:,} | {t['status']} |")
    md += ["", "## Interrupts", "",
           "SIGINT sent this long into a run; peak RSS up to then, and the time from the signal "
           "to the process's end (status 130: ended by SIGINT).", "",
           "| table | sent after s | peak RSS MiB | ms to end | status |", "|---|---|---|---|---|"]
    for i in results["interrupts"]:
        md.append(f"| {i['table']} | {i['after_s']} | {i['peak_rss_mib']:.1f} | "
                  f"{i['ms_to_end']:.1f} | {i['status']} |")
    with open(os.path.join(out_dir, "check_scale.md"), "w") as f:
        f.write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()
