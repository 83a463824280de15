"""Writing: create, update and delete give the bytes qdv gives, refuse what
the format cannot hold in qdv's words, and replace an archive whole or not
at all."""

import os
import shutil

import pytest

import qdv
from conftest import MIXED, run_qdv


def tree_for(tmp_path, members):
    top = tmp_path / "tree"
    for name, data in members:
        path = top / name.decode().replace("\\", "/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return top


DISTINCT = [(name, data) for name, data in MIXED if name != b"Tiles\\Grass.sti"]


def test_create_writes_the_bytes_qdv_create_writes(tmp_path):
    top = tree_for(tmp_path, DISTINCT)
    order = tmp_path / "order.txt"
    order.write_bytes(b"".join(name + b"\n" for name, _ in DISTINCT))
    run_qdv("create", "-C", str(top), "-T", str(order), str(tmp_path / "by-qdv.qdv"))
    with qdv.create(tmp_path / "by-module.qdv") as out:
        for number, (name, data) in enumerate(DISTINCT):
            # Bytes and paths alike.
            if number % 2:
                out.add(name.decode(), data)
            else:
                out.add(name, top / name.decode().replace("\\", "/"))
    assert (tmp_path / "by-module.qdv").read_bytes() == (tmp_path / "by-qdv.qdv").read_bytes()


@pytest.mark.parametrize("name, words", [
    ("", "refused: an empty stored name"),
    ("x" * 256, "refused: a stored name of 256 bytes (at most 255 fit)"),
    ("..\\up", "refused: a stored name no extraction would take"),
    ("C:\\x", "refused: a stored name no extraction would take"),
    ("readme.TXT", "refused: stored twice"),
    ("README/txt", None),  # another name: `/` and `\` are one, but not `.`
])
def test_create_refuses_what_the_format_cannot_hold(tmp_path, name, words):
    out = qdv.create(tmp_path / "new.qdv")
    out.add("README.TXT", b"first")
    if words is None:
        out.add(name, b"fine")
        out.close()
        return
    with pytest.raises(qdv.RefusedName) as raised:
        out.add(name, b"refused")
    assert str(raised.value).endswith(words)
    out.add("after.txt", b"goes on")
    out.close()
    with qdv.open(tmp_path / "new.qdv") as archive:
        assert archive.namelist() == ["README.TXT", "after.txt"]


def test_an_exception_in_the_block_leaves_the_old_archive(sample, tmp_path):
    before = open(sample, "rb").read()
    with pytest.raises(RuntimeError):
        with qdv.create(sample) as out:
            out.add("new.txt", b"never written")
            raise RuntimeError("stop")
    assert open(sample, "rb").read() == before
    assert sorted(os.listdir(tmp_path)) == ["sample.qdv"]


def test_a_file_that_changes_before_it_is_copied_is_refused(tmp_path, sample):
    source = tmp_path / "grows.txt"
    source.write_bytes(b"short")
    before = open(sample, "rb").read()
    out = qdv.create(sample)
    out.add("grows.txt", source)
    source.write_bytes(b"longer than it was")
    with pytest.raises(qdv.SourceChanged, match="changed while the archive was written"):
        out.close()
    assert open(sample, "rb").read() == before


def test_keep_and_like_carry_what_the_format_leaves_uninterpreted(make_archive, tmp_path):
    old = make_archive([(b"A", b"1", None, None, b"\x01" * 16), (b"B", b"22", None, None, b"\x02" * 16)],
                       header_extra=b"HEADER")
    with qdv.open(old) as there, qdv.create(tmp_path / "new.qdv", like=there) as out:
        out.keep(there.members()[1])
        out.add("a", b"new bytes")
        with pytest.raises(qdv.RefusedName, match="stored twice"):
            out.keep(there.members()[1])
    with qdv.open(tmp_path / "new.qdv") as new:
        assert [(m.name, m.extra) for m in new] == [("B", b"\x02" * 16), ("a", b"\x01" * 16)]
        assert new.read("b") == b"22" and new.read("A") == b"new bytes"
        assert new.diff(old) == [qdv.Difference("M", "a")]


def copies(sample, tmp_path, count):
    paths = []
    for number in range(count):
        path = tmp_path / f"copy{number}.qdv"
        shutil.copyfile(sample, path)
        paths.append(str(path))
    return paths


@pytest.mark.parametrize("rename", [False, True])
def test_update_gives_the_bytes_qdv_update_gives(mixed, tmp_path, rename):
    by_qdv, by_module = copies(mixed, tmp_path, 2)
    top = tmp_path / "inputs"
    (top / "TILES").mkdir(parents=True)
    (top / "TILES" / "GRASS.STI").write_bytes(b"new grass")
    (top / "added.txt").write_bytes(b"added")
    run_qdv("update", *(["--rename"] if rename else []), "-C", str(top), by_qdv,
            "TILES/GRASS.STI", "added.txt")
    with qdv.open(by_module) as archive:
        # The member meant is stored as Tiles\Grass.sti.
        archive.update({"TILES\\GRASS.STI": b"new grass", "added.txt": top / "added.txt"},
                       rename=rename)
        assert archive.read("tiles/grass.sti") == b"new grass"
    assert open(by_module, "rb").read() == open(by_qdv, "rb").read()


def test_update_keeps_a_replaced_members_spelling_unless_renamed(sample, tmp_path):
    for rename, name in [(False, "README.TXT"), (True, "readme.txt")]:
        with qdv.open(sample) as archive:
            archive.update({"readme.txt": b"new"}, rename=rename)
            assert archive.members()[0].name == name
            assert len(archive) == 6


@pytest.mark.parametrize("patterns, deleted", [
    (["tiles/*"], 3), (["*.dat", "readme.txt"], 3), (["nothing"], 0), ("*", 8),
])
def test_delete_gives_the_bytes_qdv_delete_gives(mixed, tmp_path, patterns, deleted):
    by_qdv, by_module = copies(mixed, tmp_path, 2)
    wanted = [patterns] if isinstance(patterns, str) else patterns
    run_qdv("delete", by_qdv, *wanted)
    with qdv.open(by_module) as archive:
        assert archive.delete(patterns) == deleted
        assert len(archive) == len(MIXED) - deleted
    assert open(by_module, "rb").read() == open(by_qdv, "rb").read()


def test_an_edit_waits_for_another_and_loses_neither(sample):
    with qdv.open(sample) as first, qdv.open(sample) as second:
        first.update({"one.txt": b"1"})
        second.update({"two.txt": b"2"})  # reads what the first wrote
        assert second.namelist()[-2:] == ["one.txt", "two.txt"]


def test_delete_matches_names_as_shown_in_their_charset(make_archive, tmp_path):
    path = make_archive([(b"Caf\xe9.txt", b"1"), (b"other.txt", b"2")])
    with qdv.open(path, names="CP1252") as archive:
        assert archive.delete("caf\u00e9.*") == 1
        assert archive.namelist() == ["other.txt"]


def test_reads_of_other_threads_during_edits_see_one_archive_or_the_next(sample):
    import threading
    values = {b"A sample archive for qdvextract.\r\n"} | {b"edit %d" % n for n in range(20)}
    seen, stop = [], threading.Event()
    with qdv.open(sample) as archive:
        def reader():
            while not stop.is_set():
                seen.append(archive.read("readme.txt"))
        threads = [threading.Thread(target=reader) for _ in range(4)]
        for thread in threads:
            thread.start()
        for number in range(20):
            archive.update({"README.TXT": b"edit %d" % number})
        stop.set()
        for thread in threads:
            thread.join()
        assert archive.read("readme.txt") == b"edit 19"
    assert seen and set(seen) <= values
