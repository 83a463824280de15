"""Writes the host fails, in a child interpreter under a file-size limit
that root cannot pass: nothing partial is left under a member's or an
archive's name, and the error carries the host's errno."""

import os
import resource
import subprocess
import sys

import pytest

from conftest import MIXED

LIMIT = 64 * 1024  # below the big member's 300,000 bytes

CHILD = """
import errno, sys, qdv
kind, archive, target = sys.argv[1:]
try:
    if kind == "extract":
        with qdv.open(archive) as opened:
            opened.extractall(target)
    elif kind == "create":
        with qdv.create(target) as out:
            out.add("big", bytes(300_000))
    else:
        with qdv.open(target) as opened:
            opened.update({"big": bytes(300_000)})
except qdv.Error as error:
    failures = getattr(error, "failures", [])
    print(type(error).__name__, error.errno == errno.EFBIG, failures[0][1] if failures else error)
"""


def limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def run_limited(kind, archive, target):
    done = subprocess.run([sys.executable, "-c", CHILD, kind, archive, target],
                          preexec_fn=limited, capture_output=True, text=True, check=True)
    return done.stdout.strip()


def test_a_member_cut_short_by_the_host_leaves_no_file(mixed, tmp_path):
    target = tmp_path / "tree"
    said = run_limited("extract", mixed, str(target))
    assert said == "NotWritten True cannot write: File too large"
    assert not (target / "SOUNDS" / "Big.wav").exists()
    assert os.listdir(target / "SOUNDS") == []
    assert (target / "README.TXT").read_bytes() == dict(MIXED)[b"README.TXT"]


@pytest.mark.parametrize("kind", ["create", "update"])
def test_an_archive_the_host_cuts_short_leaves_the_old_one(sample, tmp_path, kind):
    before = open(sample, "rb").read()
    said = run_limited(kind, "", sample)
    assert said.startswith("HostError True ") and said.endswith(": cannot write: File too large")
    assert open(sample, "rb").read() == before
    assert os.listdir(tmp_path) == ["sample.qdv"]
