"""check and diff against qdv check and qdv diff on the same archives."""

import pytest

import qdv
from conftest import MIXED, run_qdv


def qdv_lines(*arguments):
    return run_qdv(*arguments).stdout.decode("utf-8", "surrogateescape").splitlines()


def test_check_finds_what_qdv_check_finds(make_archive):
    path = make_archive(MIXED + [
        (b"..\\up", b"x"), (b"CON", b"device"), (b"readme.txt", b"twice"),
        (b"Header", b"", 10, 20), (b"CUT", b"abc", None, 1 << 20), (b"a:b", b"stream"),
    ])
    with qdv.open(path) as archive:
        found = archive.check()
    assert [f"{name}: {finding}" for name, finding in found] == qdv_lines("check", path)
    assert len(found) >= 7


def test_check_of_a_good_archive_finds_nothing(sample):
    with qdv.open(sample) as archive:
        assert archive.check() == []


def test_diff_says_what_qdv_diff_says(make_archive, mixed):
    other = make_archive([
        (b"readme.txt", b"read me\r\n"),         # the same, in another case
        (b"TILES\\GRASS.STI", b"other grass"),   # the last of its name differs
        (b"maps\\a1\\empty.dat", b"", None, None, b"\x07"),  # its record's other bytes
        (b"NEW.TXT", b"only there"),
    ], header_extra=b"other header")
    with qdv.open(mixed) as archive:
        found = archive.diff(other)
    assert [f"{change} {name}".rstrip() for change, name in found] == qdv_lines("diff", mixed, other)
    assert [change for change, _ in found] == ["H", "-", "-", "U", "-", "M", "-", "+"]


def test_diff_with_the_tree_extraction_wrote(mixed, tmp_path):
    with qdv.open(mixed) as archive:
        archive.extractall(tmp_path / "tree")
        (tmp_path / "tree" / "README.TXT").write_bytes(b"edited")
        (tmp_path / "tree" / "MAPS" / "A1" / "TOWN.DAT").unlink()
        (tmp_path / "tree" / "extra.txt").write_bytes(b"new")
        found = archive.diff(tmp_path / "tree")
    assert [f"{change} {name}" for change, name in found] == qdv_lines(
        "diff", "-C", str(tmp_path / "tree"), mixed)
