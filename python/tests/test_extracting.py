"""Extraction: the same tree as qdv extract, with its safety and words."""

import os

import pytest

import qdv
from conftest import MIXED, run_qdv


def tree_of(top):
    """Every file beneath `top` with its bytes, and every link."""
    found = {}
    for folder, directories, files in os.walk(top):
        for name in directories + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, top)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as data:
                    found[relative] = data.read()
    return found


@pytest.mark.parametrize("jobs", [1, 3, None])
def test_extractall_writes_the_tree_qdv_extract_writes(mixed, tmp_path, jobs):
    (tmp_path / "by-qdv").mkdir()
    run_qdv("extract", "-C", str(tmp_path / "by-qdv"), mixed)
    with qdv.open(mixed) as archive:
        archive.extractall(tmp_path / "by-module", jobs=jobs)
    assert tree_of(tmp_path / "by-module") == tree_of(tmp_path / "by-qdv")
    # Letter case kept: TILES, tiles and Tiles are three directories here.
    assert len(tree_of(tmp_path / "by-qdv")) == len(MIXED)


def test_a_new_target_appears_whole_and_a_killed_runs_leftover_goes(mixed, tmp_path):
    (tmp_path / "by-qdv").mkdir()
    run_qdv("extract", "-C", str(tmp_path / "by-qdv"), mixed)
    # What a run killed before it put its tree in place leaves beside it.
    leftover = tmp_path / ".new\\99999999"
    (leftover / "MAPS").mkdir(parents=True)
    (leftover / "MAPS" / "half").write_bytes(b"x")
    with qdv.open(mixed) as archive:
        archive.extractall(tmp_path / "new")
    assert tree_of(tmp_path / "new") == tree_of(tmp_path / "by-qdv")
    assert [name for name in os.listdir(tmp_path) if name.startswith(".")] == []
    assert os.stat(tmp_path / "new").st_mode & 0o777 == 0o777 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@pytest.mark.parametrize("call", [
    lambda archive, top: qdv.open(str(top / "mixed.qdv\0x")),
    lambda archive, top: archive.extractall(str(top / "out\0elsewhere")),
    lambda archive, top: archive.extract("readme.txt", os.fsencode(top / "out") + b"\0x"),
    lambda archive, top: qdv.create(str(top / "new.qdv\0x")),
])
def test_a_path_with_a_nul_is_refused_not_cut_short(mixed, tmp_path, call):
    before = sorted(os.listdir(tmp_path))
    with qdv.open(mixed) as archive:
        with pytest.raises(ValueError, match="embedded null byte"):
            call(archive, tmp_path)
    assert sorted(os.listdir(tmp_path)) == before


def test_extract_takes_a_whole_name_or_a_glob(mixed, tmp_path):
    with qdv.open(mixed) as archive:
        archive.extract("maps/*", tmp_path)
        archive.extract("readme.txt", tmp_path)
        archive.extract(archive.members()[2], tmp_path)
        with pytest.raises(qdv.MemberNotFound, match=r"nothing\*: no member matches"):
            archive.extract("nothing*", tmp_path)
    assert sorted(tree_of(tmp_path)) == [
        "MAPS/A1/TOWN.DAT", "README.TXT", "maps/a1/EMPTY.DAT", "mixed.qdv", "tiles/water.sti"]


def test_hostile_names_and_planted_links_write_nothing_outside(make_archive, tmp_path):
    path = make_archive([
        (b"..\\up.txt", b"escape"), (b"\\root.txt", b"escape"), (b"C:drive.txt", b"escape"),
        (b"A\\\\B", b"escape"), (b"LINK\\inside.txt", b"through a link"), (b"ok.txt", b"fine"),
    ])
    outside = tmp_path / "outside"
    outside.mkdir()
    for target in ("by-qdv", "by-module"):
        (tmp_path / target).mkdir()
        os.symlink(outside, tmp_path / target / "LINK")
    said = run_qdv("extract", "-C", str(tmp_path / "by-qdv"), path).stderr.decode().splitlines()
    with qdv.open(path) as archive:
        with pytest.raises(qdv.NotWritten) as raised:
            archive.extractall(tmp_path / "by-module")
    assert [f"qdv: {path}: {name}: {words}" for name, words in raised.value.failures] == said
    assert len(said) == 5
    assert tree_of(tmp_path / "by-module") == tree_of(tmp_path / "by-qdv")
    assert tree_of(outside) == {} and not (tmp_path / "up.txt").exists()


def test_what_stands_at_a_members_name_is_left_untouched(make_archive, tmp_path):
    path = make_archive([(b"full.txt", b"x" * 4096)])
    target = tmp_path / "target"
    target.mkdir()
    # A directory where the file must go: root cannot write through it.
    (target / "full.txt").mkdir()
    with qdv.open(path) as archive:
        with pytest.raises(qdv.NotWritten) as raised:
            archive.extractall(target)
    assert raised.value.failures == [
        ("full.txt", "refused: something other than a plain file stands there")]
    assert os.listdir(target / "full.txt") == []


def test_names_in_a_charset_become_the_files_qdv_extract_names_writes(make_archive, tmp_path):
    path = make_archive([(b"Caf\xe9\\Men\xfc.txt", b"cp1252"), (b"ok.txt", b"ascii")])
    (tmp_path / "by-qdv").mkdir()
    run_qdv("extract", "--names", "CP1252", "-C", str(tmp_path / "by-qdv"), path)
    with qdv.open(path, names="CP1252") as archive:
        archive.extractall(tmp_path / "by-module")
    assert tree_of(tmp_path / "by-module") == tree_of(tmp_path / "by-qdv")
    assert "Caf\u00e9/Men\u00fc.txt" in tree_of(tmp_path / "by-module")
