"""Hostile and damaged archives raise qdv's errors, with qdv's words, and
never crash the interpreter."""

import os
import random

import pytest

import qdv
from conftest import HEADER, MIXED, RECORD, archive_bytes, run_qdv


def stderr_reason(path, *arguments):
    """What qdv says of the archive after "qdv: "."""
    said = run_qdv(*arguments, check=False).stderr.decode().splitlines()
    return [line.removeprefix("qdv: ") for line in said]


@pytest.mark.parametrize("fault, members, knobs", [
    ("count_past_the_file", [(b"A", b"x")], {"count": 1000}),
    ("count_wraps_32_bits", [(b"A", b"x")], {"count": 0xFFFFFFFF}),
])
def test_a_table_that_does_not_fit_is_damaged_as_qdv_says(make_archive, fault, members, knobs):
    path = make_archive(members, name=fault + ".qdv", **knobs)
    with pytest.raises(qdv.DamagedArchive) as raised:
        qdv.open(path)
    assert [str(raised.value)] == stderr_reason(path, "list", path)


def test_a_member_past_the_end_reads_short_as_qdv_cat_says(make_archive):
    path = make_archive([(b"CUT", b"abc", None, 10_000)])
    with qdv.open(path) as archive:
        member = archive.members()[0]
        # The file ends after the member's 3 bytes and the table's record.
        assert (member.size, member.available) == (10_000, 3 + RECORD)
        with pytest.raises(qdv.DamagedArchive) as raised:
            archive.read("CUT")
        assert [str(raised.value)] == stderr_reason(path, "cat", path, "CUT")
        with archive.open("CUT") as stream:
            assert stream.read(3 + RECORD)[:3] == b"abc"
            with pytest.raises(qdv.DamagedArchive):
                stream.read(1)


@pytest.mark.parametrize("what", ["directory", "missing"])
def test_what_is_no_archive_file_is_a_host_error(tmp_path, what):
    path = str(tmp_path / what)
    if what == "directory":
        os.mkdir(path)
    with pytest.raises(qdv.HostError) as raised:
        qdv.open(path)
    assert [str(raised.value)] == stderr_reason(path, "list", path)
    if what == "missing":
        assert isinstance(raised.value, OSError) and raised.value.errno == 2


def every_use(path, target):
    """Everything the module does with an archive it reads."""
    with qdv.open(path) as archive:
        for member in archive.members():
            (member.name, member.raw_name, member.size, member.offset, member.extra)
            for read in (lambda: archive.read(member), lambda: archive.open(member).read()):
                try:
                    read()
                except qdv.DamagedArchive:
                    pass
        archive.check()
        try:
            archive.extractall(target)
        except qdv.NotWritten:
            pass
        archive.diff(path)


def test_damaged_archives_raise_and_never_crash(tmp_path):
    good = archive_bytes(MIXED[:5] + [(b"..\\up", b"x"), (b"C:\\drive", b"y")])
    chance = random.Random(20270101)
    path = str(tmp_path / "damaged.qdv")
    for turn in range(300):
        damaged = bytearray(good)
        kind = turn % 4
        if kind == 0:  # bytes of the table or header changed
            for _ in range(chance.randint(1, 8)):
                at = chance.choice([512, 513, 515]) if chance.random() < 0.2 else \
                    len(damaged) - chance.randrange(RECORD * 7)
                damaged[at] = chance.randrange(256)
        elif kind == 1:  # cut short
            del damaged[chance.randrange(len(damaged)):]
        elif kind == 2:  # a record's offset or length anywhere
            record = len(damaged) - RECORD * chance.randint(1, 7)
            field = record + chance.choice([256, 260])
            damaged[field:field + 4] = chance.randrange(1 << 32).to_bytes(4, "little")
        else:  # the name field with no zero byte, or of separators
            record = len(damaged) - RECORD * chance.randint(1, 7)
            damaged[record:record + 256] = bytes([chance.choice(b"\\/.:A\x00\xff")]) * 256
        with open(path, "wb") as out:
            out.write(damaged)
        try:
            every_use(path, str(tmp_path / f"out{turn}"))
        except (qdv.DamagedArchive, qdv.NotWritten):
            pass
    assert len(good) > HEADER
