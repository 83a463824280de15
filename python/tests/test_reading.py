"""Reading: the members, their bytes whole and as streams, against qdv
list and qdv cat on the same archives."""

import io
import json
import threading

import pytest

import qdv
from conftest import MIXED, run_qdv


def test_members_are_what_qdv_lists(mixed):
    listed = [json.loads(line) for line in run_qdv("list", "--json", mixed).stdout.splitlines()]
    with qdv.open(mixed) as archive:
        members = archive.members()
    assert [(m.name, m.offset, m.size) for m in members] == [
        (entry["name"], entry["offset"], entry["length"]) for entry in listed]
    assert [m.raw_name for m in members] == [name for name, _ in MIXED]
    assert [m.index for m in members] == list(range(len(MIXED)))


def test_read_gives_what_qdv_cat_writes(mixed):
    with qdv.open(mixed) as archive:
        for member in archive.members():
            if archive.getmember(member.raw_name).index != member.index:
                continue  # a later member of its name is the one cat writes
            assert archive.read(member.name) == run_qdv("cat", mixed, member.name).stdout


@pytest.mark.parametrize("asked, meant", [
    ("readme.txt", "README.TXT"),
    ("tiles/grass.sti", "Tiles\\Grass.sti"),       # the last of the name, folded
    ("TILES\\GRASS.STI", "Tiles\\Grass.sti"),
    (b"Caf\xc3\xa9.txt", "Caf\u00e9.txt"),
    ("caf\u00e9.txt", "Caf\u00e9.txt"),              # A-Z fold; the \u00e9 is kept
])
def test_a_name_means_the_member_every_lookup_finds(mixed, asked, meant):
    with qdv.open(mixed) as archive:
        assert archive.getmember(asked).name == meant
        assert asked in archive


@pytest.mark.parametrize("asked", ["CAF\u00c9.TXT", "readme", "tiles", ""])
def test_a_name_no_member_has_is_a_key_error_in_qdv_words(mixed, asked):
    with qdv.open(mixed) as archive:
        with pytest.raises(qdv.MemberNotFound) as raised:
            archive.read(asked)
    assert isinstance(raised.value, KeyError)
    assert str(raised.value) == f"{mixed}: {asked}: no such member"


def test_a_stream_seeks_and_reads_in_place(mixed):
    data = dict(MIXED)[b"SOUNDS\\Big.wav"]
    with qdv.open(mixed) as archive, archive.open("sounds/big.wav") as stream:
        assert stream.seekable() and stream.readable()
        cases = [  # (whence, offset, read size)
            (io.SEEK_SET, 0, 10), (io.SEEK_SET, 299_990, 100), (io.SEEK_END, -5, -1),
            (io.SEEK_CUR, -20, 7), (io.SEEK_SET, 400_000, 10), (io.SEEK_SET, 65_530, 70_000),
        ]
        for whence, offset, size in cases:
            position = stream.seek(offset, whence)
            assert stream.read(size) == data[position:][:size if size >= 0 else None]
        stream.seek(0)
        assert io.BufferedReader(stream).read() == data
        with pytest.raises(ValueError):
            stream.seek(-1)


def test_members_stay_values_and_reads_stop_once_closed(mixed):
    archive = qdv.open(mixed)
    members = archive.members()
    stream = archive.open(members[0])
    archive.close()
    assert archive.closed
    assert members[3].name == "MAPS\\A1\\TOWN.DAT" and members[3].size == 512
    for read in (lambda: archive.read(members[0]), lambda: stream.read(1)):
        with pytest.raises(qdv.HostError) as raised:
            read()
        assert raised.value.errno is not None


def test_a_member_of_another_archive_is_refused(mixed, sample):
    with qdv.open(mixed) as archive, qdv.open(sample) as other:
        with pytest.raises(ValueError):
            archive.read(other.members()[0])


def test_names_in_a_charset_show_decoded_and_are_found_by_their_text(make_archive):
    path = make_archive([(b"Caf\xe9.txt", b"cp1252"), (b"\xff\xfe", b"not UTF-8")])
    with qdv.open(path, names="CP1252") as archive:
        assert archive.members()[0].name == "Caf\u00e9.txt"
        assert archive.read("caf\u00e9.txt") == b"cp1252"
    with qdv.open(path) as archive:
        # Bytes that are not UTF-8 come back to themselves.
        assert [m.name.encode("utf-8", "surrogateescape") for m in archive] == [
            b"Caf\xe9.txt", b"\xff\xfe"]
        assert archive.read(archive.members()[1].name) == b"not UTF-8"
    with pytest.raises(qdv.RefusedName, match="NO-SUCH-SET: unknown charset"):
        qdv.open(path, names="NO-SUCH-SET")


def test_threads_reading_at_once_each_get_their_bytes(mixed):
    failures = []
    with qdv.open(mixed) as archive:
        members = archive.members()

        def reader(offset):
            for turn in range(200):
                member = members[(offset + turn) % len(members)]
                if archive.read(member) != MIXED[member.index][1]:
                    failures.append(member.name)
        threads = [threading.Thread(target=reader, args=(n,)) for n in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []
