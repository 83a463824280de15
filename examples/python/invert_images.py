#!/usr/bin/env python3
"""Inverts the colours of every BMP image of a folder of an archive, in
place: extracts them, changes each file, and puts them back with update.

    python3 invert_images.py ARCHIVE FOLDER

FOLDER is a stored directory such as 'TILES' (any case, / or \\). The
archive is rewritten once, atomically, with every other member kept.
"""

import os
import sys
import tempfile

import qdv


def invert_bmp(path):
    """Inverts the pixel bytes of an uncompressed BMP file, after its
    headers (the offset of the pixels is at byte 10)."""
    with open(path, "r+b") as image:
        data = bytearray(image.read())
        if data[:2] != b"BM":
            return False
        start = int.from_bytes(data[10:14], "little")
        data[start:] = bytes(255 - byte for byte in data[start:])
        image.seek(0)
        image.write(data)
    return True


def main(archive_path, folder):
    pattern = folder.rstrip("/\\") + "/*.bmp"
    with qdv.open(archive_path) as archive, tempfile.TemporaryDirectory() as work:
        try:
            archive.extract(pattern, work)
        except qdv.MemberNotFound:
            print(f"{archive_path}: no BMP images under {folder}")
            return 1
        changed = {}
        for member in archive.members():
            path = os.path.join(work, *member.name.replace("\\", "/").split("/"))
            if member.name in changed or not os.path.isfile(path):
                continue
            if invert_bmp(path):
                changed[member.name] = path
        archive.update(changed)
    for name in changed:
        print(f"inverted {name}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
