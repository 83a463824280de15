#!/usr/bin/env python3
"""Order-balanced pairs of two commands: each round runs both, the first
one first in odd rounds and second in even ones, and the ratio of each
round's pair is taken. Prints the median times and the median and range of
the ratios.

    python3 bench/pairs.py --rounds 8 --cwd /dev/shm/out \\
        -a 'qdv create -j 1 -C /dev/shm/b/small.tree out.qdv .' \\
        -b 'tar -cf out.tar -C /dev/shm/b/small.tree .'

Each command runs in --cwd through the shell, its output discarded, and
the files it writes there are removed after each run."""

import argparse
import os
import shutil
import statistics
import subprocess
import time


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    took = time.perf_counter() - start
    for name in os.listdir(cwd):
        path = os.path.join(cwd, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-a", required=True, help="the command measured")
    parser.add_argument("-b", required=True, help="the command it is measured against")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--cwd", required=True, help="an empty scratch directory")
    args = parser.parse_args()
    os.makedirs(args.cwd, exist_ok=True)
    timed(args.a, args.cwd)  # warm the caches
    timed(args.b, args.cwd)
    a_times, b_times, ratios = [], [], []
    for round_number in range(args.rounds):
        if round_number % 2 == 0:
            a = timed(args.a, args.cwd)
            b = timed(args.b, args.cwd)
        else:
            b = timed(args.b, args.cwd)
            a = timed(args.a, args.cwd)
        a_times.append(a)
        b_times.append(b)
        ratios.append(a / b)
    print(f"a: median {statistics.median(a_times):.3f} s  ({args.a})")
    print(f"b: median {statistics.median(b_times):.3f} s  ({args.b})")
    print(f"a/b: median {statistics.median(ratios):.3f}, {min(ratios):.3f}-{max(ratios):.3f} "
          f"over {args.rounds} pairs")


if __name__ == "__main__":
    main()
