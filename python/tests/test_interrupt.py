"""Ctrl-C during a long copy, in a child interpreter whose copy of the
first member is made long by the tests' fault injector: the call stops
there and raises KeyboardInterrupt, and nothing half-written is left under
a member's or an archive's name."""

import os
import signal
import subprocess
import sys

import pytest

from conftest import archive_bytes

SHIM = os.environ.get("QDV_FAULT_SHIM")
pytestmark = pytest.mark.skipif(not SHIM, reason="this build has no fault injector")

MEMBERS = [(f"DIR\\M{i:02d}.DAT".encode(), bytes([i]) * (1000 + i)) for i in range(40)]

CHILD = """
import sys, qdv
kind, archive, target = sys.argv[1:]
try:
    if kind == "extractall":
        with qdv.open(archive) as opened:
            opened.extractall(target, jobs=1)
    elif kind == "create":
        with qdv.open(archive) as opened, qdv.create(target, like=opened) as out:
            for member in opened:
                out.keep(member)
    elif kind == "delete":
        with qdv.open(archive) as opened:
            opened.delete("DIR/M00.DAT")
    print("ended")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""


def interrupted(kind, archive, target):
    """What the child says when its first copy sends it SIGINT and then
    lasts long past the time the module takes to look at Python's signals."""
    env = dict(os.environ, LD_PRELOAD=SHIM,
               QDV_FAULT=f"copy:1:signal:{int(signal.SIGINT)},copy:1:pause:1500")
    done = subprocess.run([sys.executable, "-c", CHILD, kind, archive, target], env=env,
                          capture_output=True, text=True, timeout=60)
    return done.stdout.strip(), done.stderr


@pytest.fixture
def long_archive(tmp_path):
    path = tmp_path / "long.qdv"
    path.write_bytes(archive_bytes(MEMBERS))
    return str(path)


def test_an_extraction_into_a_new_directory_stops_and_makes_none(long_archive, tmp_path):
    said, err = interrupted("extractall", long_archive, str(tmp_path / "tree"))
    assert said == "KeyboardInterrupt", err
    assert sorted(os.listdir(tmp_path)) == ["long.qdv"]


def test_an_extraction_into_a_directory_stops_with_only_whole_members(long_archive, tmp_path):
    target = tmp_path / "tree"
    target.mkdir()
    said, err = interrupted("extractall", long_archive, str(target))
    assert said == "KeyboardInterrupt", err
    written = sorted(os.listdir(target / "DIR")) if (target / "DIR").exists() else []
    assert len(written) < len(MEMBERS)
    data = {name.decode().split("\\")[1]: body for name, body in MEMBERS}
    for name in written:
        assert (target / "DIR" / name).read_bytes() == data[name]


@pytest.mark.parametrize("kind", ["create", "delete"])
def test_a_rewrite_stops_and_leaves_the_archive_as_it_was(long_archive, tmp_path, kind):
    before = open(long_archive, "rb").read()
    target = str(tmp_path / "new.qdv") if kind == "create" else long_archive
    said, err = interrupted(kind, long_archive, target)
    assert said == "KeyboardInterrupt", err
    assert open(long_archive, "rb").read() == before
    assert sorted(os.listdir(tmp_path)) == ["long.qdv"]
