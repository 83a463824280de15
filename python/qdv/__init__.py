"""Read, extract, check, create and edit .qdv game data archives.

The archive is opened as ``zipfile`` opens a zip::

    >>> import qdv
    >>> with qdv.open("sample.qdv") as archive:
    ...     for member in archive.members():
    ...         print(f"{member.size:4}  {member.name}")
      34  README.TXT
      13  TILES\\GRASS.STI
      10  TILES\\Water.sti
      14  MAPS\\A1\\TOWN.DAT
       0  maps\\a1\\empty.dat
      12  SOUNDS\\Bell.WAV

A name finds the member it means as every lookup of qdv does: with A-Z
folded and ``/`` for ``\\``, the last member of that name::

    >>> with qdv.open("sample.qdv") as archive:
    ...     archive.read("readme.txt")
    b'A sample archive for qdvextract.\\r\\n'

Errors are exceptions carrying qdv's own words, subclasses of
:class:`qdv.Error`; those with a host error behind them are ``OSError``
too, with its ``errno``::

    >>> qdv.open("missing.qdv")
    Traceback (most recent call last):
    ...
    qdv.HostError: missing.qdv: No such file or directory
"""

from __future__ import annotations

import io
import os
from collections.abc import Iterable, Iterator, Mapping
from typing import NamedTuple, Optional, Union

from . import _core
from ._core import Member

__all__ = [
    "Archive", "ArchiveChanged", "ArchiveWriter", "DamagedArchive", "Difference", "Error",
    "Finding", "HostError", "Member", "MemberFile", "MemberNotFound", "NoMemory", "NotWritten",
    "RefusedName", "SourceChanged", "create", "open",
]

PathLike = Union[str, "os.PathLike[str]"]
Name = Union[str, bytes]
Data = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]


class Error(Exception):
    """What qdv would report: the message is its words, ``ARCHIVE: reason``."""

    errno: Optional[int] = None


class HostError(Error, OSError):
    """The host refused: the file cannot be opened, read or written."""


class DamagedArchive(Error):
    """The table does not fit the file, or a member runs past its end."""


class RefusedName(Error, ValueError):
    """A name the format cannot hold, or an extraction would not take."""


class MemberNotFound(Error, KeyError):
    """No member has the name, or matches the pattern."""

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


class NotWritten(Error):
    """Members that could not be extracted; ``failures`` says which and why."""

    failures: list[tuple[str, str]] = []


class ArchiveChanged(Error):
    """Another program replaced the archive during an edit; it is not written."""


class SourceChanged(Error, OSError):
    """A file given for a member changed, or went, while the archive was written."""


class NoMemory(Error, MemoryError):
    """Not enough memory for the table or its index."""


class Finding(NamedTuple):
    """A finding of :meth:`Archive.check`: the stored name, and what is wrong."""

    name: str
    finding: str


class Difference(NamedTuple):
    """A difference of :meth:`Archive.diff`, as ``qdv diff`` says it:
    ``-`` only here, ``+`` only there, ``M`` other bytes, ``U`` other
    uninterpreted bytes of the record, ``H`` of the header (no name)."""

    change: str
    name: str



def _fspath(path):
    """A path as ``os.fspath`` gives it, refused with a NUL in it as the os
    module refuses one: the host would read the path cut short there."""
    given = os.fspath(path)
    if ("\0" if isinstance(given, str) else b"\0") in given:
        raise ValueError("embedded null byte")
    return given


def _workers(jobs: Optional[int]) -> int:
    if jobs is not None and jobs < 1:
        raise ValueError("jobs is at least 1")
    return _core.workers_for(jobs or 0)


def _shown(text: bytes) -> str:
    """Words or a name as bytes, with what is not UTF-8 kept (PEP 383)."""
    return text.decode("utf-8", "surrogateescape")


def _is_bytes(data: object) -> bool:
    return isinstance(data, (bytes, bytearray, memoryview))


class MemberFile(io.RawIOBase):
    """A member's bytes as a seekable binary stream, read in place from the
    archive: nothing larger than what is asked for is ever held."""

    def __init__(self, archive: "Archive", member: Member) -> None:
        super().__init__()
        self._archive = archive._core
        self._member = member
        self._position = 0
        self.name = member.name

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:  # type: ignore[override]
        if self.closed:
            raise ValueError("I/O operation on closed file")
        got = self._archive.read_into(self._member, self._position, buffer)
        self._position += got
        return got

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self._member.size + offset
        else:
            raise ValueError(f"invalid whence ({whence})")
        if position < 0:
            raise ValueError(f"negative seek position {position}")
        self._position = position
        return position

    def tell(self) -> int:
        return self._position


class Archive:
    """An open archive; see :func:`qdv.open`."""

    def __init__(self, path: PathLike, names: Optional[str] = None) -> None:
        self._core = _core.Archive(_fspath(path), names)
        self._names = names

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} members"
        return f"<qdv.Archive {self.path!r} {state}>"

    @property
    def path(self) -> str:
        return self._core.path

    @property
    def closed(self) -> bool:
        return self._core.closed

    def close(self) -> None:
        self._core.close()

    def __len__(self) -> int:
        return len(self._core)

    def __iter__(self) -> Iterator[Member]:
        return iter(self._core.members())

    def __contains__(self, name: Name) -> bool:
        return self._core.find(name) is not None

    def members(self) -> list[Member]:
        """Every member, in table order (names stored twice included)."""
        return self._core.members()

    def namelist(self) -> list[str]:
        return [member.name for member in self._core.members()]

    def getmember(self, name: Union[Name, Member]) -> Member:
        """The member a name means: the last stored under it, A-Z folded."""
        if isinstance(name, Member):
            if not self._core.owns(name):
                raise ValueError("a member of another archive")
            return name
        member = self._core.find(name)
        if member is None:
            shown = _shown(name) if isinstance(name, bytes) else name
            raise MemberNotFound(f"{self.path}: {shown}: no such member")
        return member

    def read(self, name: Union[Name, Member]) -> bytes:
        """Every byte of a member, read whole."""
        if isinstance(name, Member):
            return self._core.read(self.getmember(name))
        data = self._core.read_name(name)
        return self._core.read(self.getmember(name)) if data is None else data

    def open(self, name: Union[Name, Member]) -> MemberFile:
        """A member as a seekable stream, read in place."""
        return MemberFile(self, self.getmember(name))

    def _selected(self, patterns: list[str]) -> list[int]:
        chosen, unused = self._core.select(patterns)
        if unused:
            raise MemberNotFound(f"{self.path}: {unused[0]}: no member matches")
        return chosen

    def _extract(self, members: list[int], path: PathLike, jobs: Optional[int]) -> None:
        target = _fspath(path)
        # The folders above are made here; a target not there yet is made by
        # the extraction itself, which builds it aside and puts it in place
        # whole, so that it appears with every member or not at all.
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        failures = self._core.extract(members, target, _workers(jobs))
        if failures:
            shown = [(_shown(name), _shown(words)) for name, words, _ in failures]
            error = NotWritten(f"{self.path}: {shown[0][0]}: {shown[0][1]}" +
                               (f" (and {len(shown) - 1} more)" if len(shown) > 1 else ""))
            error.failures = shown
            if failures[0][2]:
                error.errno = failures[0][2]
            raise error

    def extract(self, name_or_pattern: Union[str, Member], path: PathLike = ".",
                jobs: Optional[int] = None) -> None:
        """Writes the members a name or glob picks as the stored tree beneath
        ``path``, as ``qdv extract`` does: nothing outside it, no link
        followed, each file written aside and named only when whole."""
        if isinstance(name_or_pattern, Member):
            members = [self.getmember(name_or_pattern).index]
        else:
            members = self._selected([name_or_pattern])
        self._extract(members, path, jobs)

    def extractall(self, path: PathLike = ".", jobs: Optional[int] = None) -> None:
        """Writes every member as the stored tree beneath ``path``."""
        self._extract(list(range(len(self))), path, jobs)

    def check(self) -> list[Finding]:
        """What ``qdv check`` finds: damage and names unsafe to extract."""
        return [Finding(_shown(name), _shown(finding)) for name, finding in self._core.check()]

    def diff(self, other: Union["Archive", PathLike]) -> list[Difference]:
        """What differs from another archive, or from a directory's tree."""
        if isinstance(other, Archive):
            return _diff_archives(self, other)
        if os.path.isdir(other):
            return _diff_tree(self, _fspath(other))
        with Archive(other, self._names) as there:
            return _diff_archives(self, there)

    def update(self, members: Mapping[Name, Data], rename: bool = False,
               jobs: Optional[int] = None) -> None:
        """Puts bytes, or the files at the paths given, in place of the
        members of their names (new names at the end), as ``qdv update``;
        written aside, made durable and renamed into place. A replaced
        member keeps its stored spelling unless ``rename``."""
        items = [(name, data if _is_bytes(data) else _fspath(data))
                 for name, data in members.items()]
        self._core.update(items, rename, _workers(jobs))

    def delete(self, patterns: Union[str, Iterable[str]], jobs: Optional[int] = None) -> int:
        """Removes the members matching any glob, as ``qdv delete``; how many
        went. The archive is not written when none matched."""
        wanted = [patterns] if isinstance(patterns, str) else list(patterns)
        return self._core.remove(wanted, _workers(jobs))


def _meant(archive: Archive) -> list[Member]:
    core = archive._core
    return [member for member in core.members() if core.find(member.raw_name).index == member.index]


def _same_bytes(here: Archive, member: Member, stream: io.RawIOBase, size: int) -> bool:
    if member.size != size:
        return False
    with here.open(member) as mine:
        piece = 1 << 20
        while True:
            a = mine.read(piece)
            b = stream.read(piece)
            if a != b:
                return False
            if not a:
                return True


def _diff_archives(here: Archive, there: Archive) -> list[Difference]:
    changes = []
    if here._core.header_extra() != there._core.header_extra():
        changes.append(Difference("H", ""))
    for member in _meant(here):
        other = there._core.find(member.raw_name)
        if other is None:
            changes.append(Difference("-", member.name))
        elif not _same_bytes(here, member, there.open(other), other.size):
            changes.append(Difference("M", member.name))
        elif member.extra != other.extra:
            changes.append(Difference("U", member.name))
    for other in _meant(there):
        if here._core.find(other.raw_name) is None:
            changes.append(Difference("+", other.name))
    return changes


def _diff_tree(here: Archive, top: str) -> list[Difference]:
    changes = []
    for member in _meant(here):
        path = os.path.join(top, *member.name.replace("\\", "/").split("/"))
        if not os.path.isfile(path) or os.path.islink(path):
            changes.append(Difference("-", member.name))
            continue
        with io.FileIO(path) as stream:
            if not _same_bytes(here, member, stream, os.fstat(stream.fileno()).st_size):
                changes.append(Difference("M", member.name))
    for folder, directories, files in os.walk(top):
        directories.sort()
        for file in sorted(files):
            path = os.path.join(folder, file)
            if os.path.islink(path):
                continue
            name = os.path.relpath(path, top).replace(os.sep, "\\")
            if name not in here:
                changes.append(Difference("+", name))
    return changes


class ArchiveWriter:
    """A new archive, written on a clean exit of its ``with`` block (or by
    :meth:`close`): atomically and durably in place of what stood at the
    path, and not at all when the block raises."""

    def __init__(self, path: PathLike, like: Union[Archive, PathLike, None] = None,
                 names: Optional[str] = None) -> None:
        self._core: Optional[_core.Writer] = _core.Writer(_fspath(path), names)
        self._like: Optional[Archive] = None
        if like is not None:
            if not isinstance(like, Archive):
                like = self._like = Archive(like)
            self._core.like(like._core)
        self.path = _fspath(path)

    def __enter__(self) -> "ArchiveWriter":
        return self

    def __exit__(self, kind: object, *exc: object) -> None:
        if kind is None:
            self.close()
        else:
            self.discard()

    def _writer(self) -> _core.Writer:
        if self._core is None:
            raise ValueError("the archive is written or discarded already")
        return self._core

    def __len__(self) -> int:
        return len(self._writer())

    def add(self, name: Name, data: Data) -> None:
        """A member of these bytes, or of the file at this path."""
        if _is_bytes(data):
            self._writer().add_bytes(name, data)
        else:
            self._writer().add_file(name, _fspath(data))

    def keep(self, member: Member) -> None:
        """A member of another (open) archive, as it is stored there."""
        self._writer().keep(member)

    def close(self, jobs: Optional[int] = None) -> None:
        """Writes the archive; nothing more can be added."""
        writer = self._writer()
        try:
            writer.commit(_workers(jobs))
        finally:
            self._core = None
            if self._like is not None:
                self._like.close()

    def discard(self) -> None:
        """Writes nothing; what stood at the path stays."""
        self._core = None
        if self._like is not None:
            self._like.close()


def open(path: PathLike, names: Optional[str] = None) -> Archive:
    """Opens an archive for reading (and editing in place). ``names`` is the
    character set its names are stored in (any iconv knows); without it
    they are taken as UTF-8."""
    return Archive(path, names)


def create(path: PathLike, like: Union[Archive, PathLike, None] = None,
           names: Optional[str] = None) -> ArchiveWriter:
    """A writer of a new archive at ``path``. ``like`` gives it the header
    and records' uninterpreted bytes of another archive; ``names`` the
    character set to store names in."""
    return ArchiveWriter(path, like, names)
