"""The examples of the module's documentation, and its modder's script, run
as they are written."""

import doctest
import os
import shutil
import subprocess
import sys

import pytest

import qdv
from conftest import SOURCE


@pytest.fixture
def in_sample_directory(tmp_path, monkeypatch):
    shutil.copyfile(os.path.join(SOURCE, "examples", "sample.qdv"), tmp_path / "sample.qdv")
    monkeypatch.chdir(tmp_path)


@pytest.mark.parametrize("document", ["doc/python.md", "module"])
def test_the_documented_examples_print_what_they_show(in_sample_directory, document):
    if document == "module":
        failed, tried = doctest.testmod(qdv, report=True)
    else:
        import errno
        failed, tried = doctest.testfile(os.path.join(SOURCE, document), module_relative=False,
                                         globs={"os": os, "errno": errno}, report=True)
    assert failed == 0 and tried > 0


def bmp(pixels):
    header = b"BM" + bytes(8) + (14).to_bytes(4, "little")
    return header + pixels


def test_the_modders_script_inverts_a_folders_images(tmp_path):
    path = str(tmp_path / "game.qdv")
    with qdv.create(path) as game:
        game.add("TILES\\A.BMP", bmp(b"\x00\x10\xff"))
        game.add("TILES\\SUB\\B.bmp", bmp(b"\x80"))
        game.add("TILES\\NOTES.TXT", b"not an image")
        game.add("OTHER\\C.BMP", bmp(b"\x00"))
    script = os.path.join(SOURCE, "examples", "python", "invert_images.py")
    done = subprocess.run([sys.executable, script, path, "tiles"], capture_output=True, text=True,
                          check=True)
    assert done.stdout.splitlines() == ["inverted TILES\\A.BMP", "inverted TILES\\SUB\\B.bmp"]
    with qdv.open(path) as game:
        assert [game.read(m) for m in game] == [
            bmp(b"\xff\xef\x00"), bmp(b"\x7f"), b"not an image", bmp(b"\x00")]
