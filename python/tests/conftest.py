"""What the module's tests share: archives made byte by byte, hostile ones
included, and the programs built beside the module, to compare with."""

import os
import shutil
import struct
import subprocess

import pytest

SOURCE = os.environ.get("QDV_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PROGRAM = os.environ.get("QDV_PROGRAM", "qdv")

HEADER = 520
RECORD = 280


def archive_bytes(members, *, count=None, header_extra=b"", table_at_end=True):
    """An archive of `members`: (name bytes, data) or (name, data, offset,
    length, extra) tuples, the bytes laid out in order after the header,
    with `count` in place of the true count when given."""
    body = bytearray()
    records = bytearray()
    for member in members:
        name, data = member[0], member[1]
        offset = HEADER + len(body)
        length = len(data)
        extra = b""
        if len(member) > 2:
            offset = member[2] if member[2] is not None else offset
            length = member[3] if member[3] is not None else length
            extra = member[4] if len(member) > 4 else b""
        body += data
        record = bytearray(RECORD)
        record[:len(name)] = name
        record[256:264] = struct.pack("<II", offset, length)
        record[264:264 + len(extra)] = extra
        records += record
    header = bytearray(HEADER)
    header[:len(header_extra)] = header_extra
    header[512:516] = struct.pack("<I", len(members) if count is None else count)
    return bytes(header + body + records)


@pytest.fixture
def make_archive(tmp_path):
    """Writes an archive made by archive_bytes() and returns its path."""
    made = iter(range(1_000_000))

    def make(members, name=None, **knobs):
        path = tmp_path / (name or f"made{next(made)}.qdv")
        path.write_bytes(archive_bytes(members, **knobs))
        return str(path)
    return make


@pytest.fixture
def sample(tmp_path):
    path = tmp_path / "sample.qdv"
    shutil.copyfile(os.path.join(SOURCE, "examples", "sample.qdv"), path)
    return str(path)


def run_qdv(*arguments, cwd=None, check=True):
    """Runs qdv; its standard output, as bytes."""
    done = subprocess.run([PROGRAM, *arguments], cwd=cwd, capture_output=True)
    if check and done.returncode not in (0, 1):
        raise AssertionError(f"qdv {arguments}: {done.returncode}: {done.stderr!r}")
    return done


# Names and bytes of every kind the format holds, in an order that is no
# sort: directories, case that folds together, a name stored twice, a
# member of no bytes, one larger than the read-ahead window.
MIXED = [
    (b"README.TXT", b"read me\r\n"),
    (b"TILES\\GRASS.STI", b"grass" * 100),
    (b"tiles\\water.sti", b"water"),
    (b"MAPS\\A1\\TOWN.DAT", bytes(range(256)) * 2),
    (b"maps\\a1\\EMPTY.DAT", b""),
    (b"SOUNDS\\Big.wav", bytes((i * 7) & 0xFF for i in range(300_000))),
    (b"Tiles\\Grass.sti", b"the later grass"),
    (b"Caf\xc3\xa9.txt", b"utf-8 name"),
]


@pytest.fixture
def mixed(make_archive):
    return make_archive(MIXED, name="mixed.qdv")
