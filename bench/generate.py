#!/usr/bin/env python3
"""Deterministic benchmark datasets: each as a .qdv archive, a stored tar, a
stored zip and an already-extracted tree, with the same members."""

import argparse
import io
import math
import os
import random
import struct
import tarfile
import zipfile

DATASETS = {
    # name: (member count, smallest size, largest size, log-uniform sizes)
    "mixed": (20000, 100, 512 * 1024, True),
    "small": (200000, 0, 1024, False),
    "huge": (4, 256 << 20, 256 << 20, False),
    "listing": (1000000, 0, 16, False),
    "game": (200000, 0, 16 * 1024, True),
}
QUICK = {"mixed": 2000, "small": 20000, "huge": 1, "listing": 100000, "game": 20000}

DIRECTORIES = ["TILES", "MAPS", "SOUNDS", "INTERFACE", "NPCDATA", "FACES", "ANIMS", "SCRIPTS"]
EXTENSIONS = [".STI", ".DAT", ".WAV", ".SLF", ".EDT", ".NPC", ".PCX", ".JSD", ".TXT"]


# The game-shaped dataset: a tree of about this many directories, up to four
# levels, each top level with the extensions its files would have.
GAME_DIRECTORIES = 500
GAME_TOPS = {
    "TILES": [".TIL", ".STI"], "MAPS": [".DAT", ".MAP"], "SOUNDS": [".WAV"], "MUSIC": [".OGG"],
    "INTERFACE": [".STI", ".PCX"], "NPCDATA": [".NPC", ".EDT"], "FACES": [".STI"],
    "ANIMS": [".JSD", ".STI"], "SCRIPTS": [".LUA", ".TXT"], "TEXT": [".EDT", ".TXT"],
}
GAME_LEVELS = [
    None,  # the top level is GAME_TOPS
    ["FOREST", "DESERT", "TOWN", "SWAMP", "MOUNTAIN", "COAST", "CAVE", "RUINS", "FARM", "CITY",
     "BASE", "MINE", "ARMY", "CIVIL", "SMALL", "LARGE", "ITEMS", "DOORS", "ROOFS", "WALLS"],
    [f"{row}{column}" for row in "ABCDEFGHIJKLMNOP" for column in range(1, 17)],
    ["B0", "B1", "B2", "B3", "L0", "L1", "L2", "L3"],
]
EMPTY_SHARE = 0.03


def game_directories(rng):
    """About GAME_DIRECTORIES paths, each directory listed with its parents."""
    directories = [(top,) for top in GAME_TOPS]
    children = {path: set() for path in directories}
    while len(directories) < GAME_DIRECTORIES:
        parent = rng.choice([path for path in directories if len(path) < len(GAME_LEVELS)])
        name = rng.choice(GAME_LEVELS[len(parent)])
        if name in children[parent]:
            continue
        children[parent].add(name)
        path = parent + (name,)
        directories.append(path)
        children[path] = set()
    return directories


def game_members(count, rng):
    """Members grouped by directory as a game's packer lays them out; a few
    directories hold most of the files, 3% of files are empty and the rest
    log-uniform from 32 B to 16 KiB."""
    directories = game_directories(rng)
    weights = [rng.paretovariate(1.2) for _ in directories]
    picks = sorted(rng.choices(range(len(directories)), weights=weights, k=count))
    numbers = [0] * len(directories)
    for index in picks:
        path = directories[index]
        numbers[index] += 1
        extension = rng.choice(GAME_TOPS[path[0]])
        stored = "\\".join(path) + f"\\{numbers[index]:04d}{extension}"
        if rng.random() < EMPTY_SHARE:
            size = 0
        else:
            size = int(math.exp(rng.uniform(math.log(32), math.log(16 * 1024))))
        yield stored, size, rng.randbytes(min(size, 4096))


def members(name, quick):
    count, low, high, log_uniform = DATASETS[name]
    if quick:
        count = QUICK[name]
    rng = random.Random(f"qdvextract-bench-{name}")
    if name == "game":
        yield from game_members(count, rng)
        return
    # A few dozen directory paths, one to three levels deep.
    paths = []
    for _ in range(36):
        depth = rng.randint(1, 3)
        paths.append("\\".join(rng.choice(DIRECTORIES) + str(rng.randint(0, 9)) for _ in range(depth)))
    for index in range(count):
        if log_uniform:
            size = int(math.exp(rng.uniform(math.log(low), math.log(high))))
        else:
            size = rng.randint(low, high)
        stored = f"{rng.choice(paths)}\\F{index:07d}{rng.choice(EXTENSIONS)}"
        yield stored, size, rng.randbytes(min(size, 4096))


def body(size, seed_bytes):
    """Member bytes: the seed repeated, so big members cost no random numbers."""
    if size <= len(seed_bytes):
        return seed_bytes[:size]
    repeats = size // len(seed_bytes) + 1
    return (seed_bytes * repeats)[:size]


def write_all(name, directory, quick):
    os.makedirs(directory, exist_ok=True)
    qdv_path = os.path.join(directory, name + ".qdv")
    # Listing needs no extracted tree: nothing is copied for it.
    tree = None if name == "listing" else os.path.join(directory, name + ".tree")
    if tree:
        os.makedirs(tree, exist_ok=True)
    table = bytearray()
    with open(qdv_path, "wb") as qdv, \
            tarfile.open(os.path.join(directory, name + ".tar"), "w", format=tarfile.GNU_FORMAT) as tar, \
            zipfile.ZipFile(os.path.join(directory, name + ".zip"), "w", zipfile.ZIP_STORED, allowZip64=True) as zf:
        qdv.write(b"\0" * 520)
        offset = 520
        count = 0
        for stored, size, seed in members(name, quick):
            data = body(size, seed) if size else b""
            qdv.write(data)
            record = stored.encode("ascii").ljust(256, b"\0") + struct.pack("<II", offset, size) + b"\0" * 16
            table += record
            offset += size
            count += 1
            # The other formats hold the same members under the same
            # directory levels, with slashes.
            path = stored.replace("\\", "/")
            info = tarfile.TarInfo(path)
            info.size = size
            info.mtime = 0
            tar.addfile(info, io.BytesIO(data))
            zf.writestr(zipfile.ZipInfo(path, (1980, 1, 1, 0, 0, 0)), data)
            if tree:
                target = os.path.join(tree, *stored.split("\\"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    out.write(data)
        qdv.write(table)
        qdv.seek(512)
        qdv.write(struct.pack("<I", count))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("directory")
    parser.add_argument("datasets", nargs="*", default=list(DATASETS))
    parser.add_argument("--quick", action="store_true", help="a tenth of each dataset")
    args = parser.parse_args()
    for name in args.datasets:
        write_all(name, args.directory, args.quick)


if __name__ == "__main__":
    main()
