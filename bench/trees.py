#!/usr/bin/env python3
"""Only the extracted trees of bench/generate.py's datasets, for timing
`qdv create` against `tar -cf` without the archives beside them; and
`game`: 200,000 files of 0-16 KiB in about 500 directories up to four
levels deep, the shape of a game's data.

    python3 bench/trees.py /dev/shm/trees small mixed game"""

import argparse
import os
import random

import generate


def game_members():
    rng = random.Random("qdv-bench-game")
    directories = []
    for _ in range(500):
        depth = rng.randint(1, 4)
        directories.append("\\".join(rng.choice(generate.DIRECTORIES) + str(rng.randint(0, 9))
                                     for _ in range(depth)))
    for index in range(200000):
        size = rng.randint(0, 16 * 1024)
        stored = f"{rng.choice(directories)}\\F{index:07d}{rng.choice(generate.EXTENSIONS)}"
        yield stored, size, rng.randbytes(min(size, 4096))


def write_tree(name, directory):
    tree = os.path.join(directory, name + ".tree")
    members = game_members() if name == "game" else generate.members(name, False)
    for stored, size, seed in members:
        target = os.path.join(tree, *stored.split("\\"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(generate.body(size, seed) if size else b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory")
    parser.add_argument("trees", nargs="+", choices=["small", "mixed", "huge", "game"])
    args = parser.parse_args()
    for name in args.trees:
        write_tree(name, args.directory)


if __name__ == "__main__":
    main()
