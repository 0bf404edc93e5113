"""The compiled-in knot and link data by the names users know, and ``.fseries`` files.

Names understood by :func:`knot`:

* Rolfsen names ``"3_1"`` ... ``"10_166"`` (tight curves of the ideal database);
* the composites ``"3_1#3_1"`` (granny), ``"3_1#3_1*"`` (square), ``"3_1#4_1"``, ``"4_1#4_1"``;
* 11 crossings, Hoste–Thistlethwaite ``"K11a56"``, ``"K11n34"`` (also ``"11a_56"``, ``"11n34"``);
* 12 crossings, ``"12a_1202"``, ``"12n_888"`` (also ``"K12a1202"``; tight polygons);
* database Ids ``"3:1:1"`` (crossings:components:index);
* ``"0_1"`` or ``"unknot"``: the unit circle (the ``.fseries`` key ``"1_1"``);
* keys of the compiled-in ``.fseries`` files, e.g. ``"3_1p"``, ``"4_1z"``, ``"1_1"`` (a table name
  such as ``"3_1"`` means the database curve; ``source="fseries"`` picks the file of that key).

:func:`link` understands Thistlethwaite names ``"L6a4"``, Rolfsen link names ``"6^3_2"`` and Ids.
Coordinates are in units of the tube diameter: the tight curves have thickness D = 1 and their
length is the ropelength.
"""

from __future__ import annotations

import difflib
import functools
import os
import re
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Literal

import _bindings as _b  # type: ignore[import-not-found, unused-ignore]
from kvor.curve import Curve, FourierCurve, Link

__all__ = [
    "fseries_keys",
    "ideal_entry",
    "knot",
    "knot_names",
    "link",
    "link_names",
    "read_fseries",
    "read_fseries_blocks",
    "write_fseries",
]

_IDEAL = "ideal.txt"
_KNOT_DATABASES = ("ideal_11a.txt", "ideal_11n.txt")
_LINK_DATABASES = ("idealLinks.txt", "idealLinks_10a.txt", "idealLinks_10n.txt")
_COMPOSITES = {"6:1:4": "3_1#3_1", "6:1:5": "3_1#3_1*", "7:1:8": "3_1#4_1", "8:1:22": "4_1#4_1"}
_UNKNOT = ("0_1", "unknot")  # the unit circle of the .fseries file 1_1
_HEADER = re.compile(r'<(AB|HT|TL) Id="([^"]+)" Conway="([^"]*)"[^>]*>')
_TAGS = {"<HT": "<AB", "</HT>": "</AB>", "<TL": "<AB", "</TL>": "</AB>",
         "<STRING": "<Component", "</STRING>": "</Component>"}


@dataclass(frozen=True)
class _Entry:
    """Where a named curve lives: a database entry or a 12-crossing point list."""

    name: str
    crossings: int
    components: int
    database: str  # ideal map key; "" for point lists
    entry_id: str  # Id inside the database, or the point-list key


@functools.lru_cache(maxsize=2)
def _text(database: str) -> str:
    return str(_b.load_embedded_ideal_text(database))


@functools.lru_cache(maxsize=None)
def _headers(database: str) -> tuple[tuple[str, str, str, int], ...]:
    """(tag, Id, Conway, start offset) of every entry of a database text."""
    return tuple((m[1], m[2], m[3], m.start()) for m in _HEADER.finditer(_text(database)))


def _id_parts(entry_id: str) -> tuple[int, int, int]:
    c, k, i = (int(x) for x in entry_id.split(":"))
    return c, k, i


@functools.lru_cache(maxsize=None)
def _index() -> dict[str, _Entry]:
    """Canonical name -> entry for every knot and link of the compiled-in databases."""
    out: dict[str, _Entry] = {}
    for _tag, entry_id, conway, _ in _headers(_IDEAL):
        c, k, i = _id_parts(entry_id)
        if k > 1:
            out[conway] = _Entry(conway, c, k, _IDEAL, entry_id)
        elif entry_id in _COMPOSITES:
            out[_COMPOSITES[entry_id]] = _Entry(_COMPOSITES[entry_id], c, 1, _IDEAL, entry_id)
        elif c <= 10:
            out[f"{c}_{i}"] = _Entry(f"{c}_{i}", c, 1, _IDEAL, entry_id)
    for database, letter in zip(_KNOT_DATABASES, "an", strict=True):
        headers = _headers(database)
        first = min(_id_parts(h[1])[2] for h in headers)
        for _tag, entry_id, _conway, _ in headers:
            c, _k, i = _id_parts(entry_id)
            name = f"K{c}{letter}{i - first + 1}"
            out[name] = _Entry(name, c, 1, database, entry_id)
    for database in _LINK_DATABASES:
        for _tag, entry_id, conway, _ in _headers(database):
            c, k, _i = _id_parts(entry_id)
            out[conway] = _Entry(conway, c, k, database, entry_id)
    for key in _point_list_keys():
        base = key.rsplit("/", 1)[-1].removesuffix(".txt")  # 12a7
        name = f"{base[:3]}_{base[3:]}"
        out[name] = _Entry(name, int(base[:2]), 1, "", key)
    return out


@functools.lru_cache(maxsize=None)
def _point_list_keys() -> tuple[str, ...]:
    keys = [k for k in _b.get_embedded_ideal_files() if k.startswith("ideal_12_data/")]
    return tuple(sorted(keys, key=lambda k: (k[len("ideal_12_data/12") :][0], int(re.sub(r"\D", "", k[16:])))))


@functools.lru_cache(maxsize=None)
def fseries_keys() -> tuple[str, ...]:
    """Keys of the compiled-in ``.fseries`` files, in the core's order."""
    return tuple(_b.get_embedded_knot_files())


def _canonical(name: str) -> str:
    """Spelling variants of table names reduced to the names of :func:`knot_names`."""
    m = re.fullmatch(r"K?(11)([an])_?(\d+)", name)
    if m:
        return f"K11{m[2]}{int(m[3])}"
    m = re.fullmatch(r"K?(12)([an])_?(\d+)", name)
    if m:
        return f"12{m[2]}_{int(m[3])}"
    return name


def _all_names() -> list[str]:
    return list(dict.fromkeys([*_index(), *fseries_keys()]))


def _unknown(kind: str, name: str) -> KeyError:
    close = difflib.get_close_matches(name, _all_names(), n=6, cutoff=0.6)
    hint = f"; close names: {', '.join(close)}" if close else ""
    return KeyError(f"unknown {kind} {name!r}{hint} (see kvor.{kind}_names())")


def _entry_by_id(entry_id: str, databases: Sequence[str]) -> tuple[str, str] | None:
    for database in databases:
        if any(h[1] == entry_id for h in _headers(database)):
            return database, entry_id
    return None


def _parse(database: str, entry_id: str) -> _b.IdealABBlock:
    if database == _IDEAL:
        return _b.parse_embedded_ideal_ab_by_id(entry_id, database)
    text = _text(database)
    start = next(h[3] for h in _headers(database) if h[1] == entry_id)
    tag = text[start + 1 : start + 3]
    end = text.index(f"</{tag}>", start) + len(tag) + 3
    entry = text[start:end]
    for old, new in _TAGS.items():
        entry = entry.replace(old, new)
    return _b.parse_ideal_ab_by_id_from_string(entry, entry_id)


def _locate(name: str, kind: Literal["knot", "link"], database: str | None) -> tuple[str, str, str]:
    """(database, Id, display name) of a knot or link name or Id."""
    if re.fullmatch(r"\d+:\d+:\d+", name):
        knot_like = _id_parts(name)[1] == 1
        if kind == "knot" and not knot_like:
            raise KeyError(f"{name!r} is the Id of a link; use kvor.link({name!r})")
        if kind == "link" and knot_like:
            raise KeyError(f"{name!r} is the Id of a knot; use kvor.knot({name!r})")
        searched = (database,) if database else (_IDEAL, *(_KNOT_DATABASES if knot_like else _LINK_DATABASES))
        found = _entry_by_id(name, searched)
        if found is None:
            raise _unknown(kind, name)
        return found[0], found[1], name
    entry = _index().get(_canonical(name))
    if entry is None:
        raise _unknown(kind, name)
    if (entry.components > 1) != (kind == "link"):
        other = "link" if entry.components > 1 else "knot"
        raise KeyError(f"{name!r} is a {other}; use kvor.{other}({name!r})")
    return entry.database, entry.entry_id, entry.name


def _require_str(name: object, caller: str) -> None:
    if not isinstance(name, str):
        raise TypeError(f"{caller}: name must be a str, got {type(name).__name__}")


def ideal_entry(name: str, *, database: str | None = None) -> _b.IdealABBlock:
    """The core's ``IdealABBlock`` record of a knot or link of the compiled-in databases.

    Parameters
    ----------
    name : str
        A table name or Id (see the module description); not the 12-crossing point lists.
    database : str, optional
        Database key for an Id (``"ideal.txt"``, ``"idealLinks.txt"``, ...); Ids are looked up
        in ``ideal.txt`` first otherwise.
    """
    try:
        db, entry_id, _ = _locate(name, "knot", database)
    except KeyError:
        db, entry_id, _ = _locate(name, "link", database)
    if not db:
        raise KeyError(f"{name!r} is stored as a point list, not as a database entry")
    return _parse(db, entry_id)


def knot(name: str, *, source: Literal["auto", "database", "fseries"] = "auto",
         database: str | None = None) -> FourierCurve | Curve:
    """A knot of the compiled-in data.

    Parameters
    ----------
    name : str
        Rolfsen, Hoste–Thistlethwaite or Thistlethwaite name, database Id or ``.fseries`` key.
    source : {"auto", "database", "fseries"}
        ``"auto"``: table names and Ids from the databases, other names from the ``.fseries``
        files; ``"fseries"``: only ``.fseries`` keys.
    database : str, optional
        Database key to look an Id up in.

    Returns
    -------
    FourierCurve or Curve
        A :class:`FourierCurve` (coordinates in tube diameters), or for the 12-crossing knots,
        stored as tight polygons, a :class:`Curve`.

    Raises
    ------
    KeyError
        Unknown name (the message lists close names) or the name of a link.
    """
    _require_str(name, "knot")
    if source not in ("auto", "database", "fseries"):
        raise ValueError(f"knot: source must be 'auto', 'database' or 'fseries', got {source!r}")
    if name in _UNKNOT:
        name = "1_1"
    if source == "fseries" or (source == "auto" and name not in _index() and _canonical(name) not in _index()
                               and name in fseries_keys()):
        if name not in fseries_keys():
            raise _unknown("knot", name)
        return FourierCurve(_b.load_embedded_knot_block(name), name=name)
    db, entry_id, display = _locate(name, "knot", database)
    if not db:
        text = _b.load_embedded_ideal_text(entry_id)
        rows = [line.split() for line in text.splitlines() if line.strip()]
        return Curve([[float(v) for v in row] for row in rows], name=display)
    entry = _parse(db, entry_id)
    return FourierCurve.from_component(entry.components[0], name=display)


def link(name: str, *, database: str | None = None) -> Link:
    """A link of the compiled-in data: Thistlethwaite name (``"L6a4"``), Rolfsen link name
    (``"6^3_2"``) or database Id (``"2:2:1"``; looked up in ``ideal.txt`` first, or in
    ``database``). Components are :class:`FourierCurve` in tube-diameter units.

    Raises
    ------
    KeyError
        Unknown name (the message lists close names) or the name of a knot.
    """
    _require_str(name, "link")
    db, entry_id, display = _locate(name, "link", database)
    block = _parse(db, entry_id)
    comps = [FourierCurve.from_component(c, name=f"{display}[{i}]") for i, c in enumerate(block.components)]
    return Link(comps, name=display)


def knot_names(crossings: int | None = None) -> list[str]:
    """Names of the knots of the compiled-in tables (not the ``.fseries`` keys, see
    :func:`fseries_keys`), optionally only those with ``crossings`` crossings."""
    return [e.name for e in _index().values()
            if e.components == 1 and (crossings is None or e.crossings == crossings)]


def link_names(crossings: int | None = None) -> list[str]:
    """Names of the links of the compiled-in tables, optionally with ``crossings`` crossings."""
    return [e.name for e in _index().values()
            if e.components > 1 and (crossings is None or e.crossings == crossings)]


# --- .fseries files ------------------------------------------------------------------------

def read_fseries_blocks(path: str | os.PathLike[str]) -> list[FourierCurve]:
    """Every block of a ``.fseries`` file, in order (the core's lenient reader)."""
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such .fseries file: {path!r}")
    stem = os.path.basename(path).removesuffix(".fseries")
    return [FourierCurve(b, name=stem) for b in _b.parse_fseries_multi(path)]


def read_fseries(path: str | os.PathLike[str]) -> FourierCurve:
    """The largest block (most harmonics, first on a tie) of a ``.fseries`` file.

    Raises
    ------
    FileNotFoundError
        No such file.
    ValueError
        The file holds no readable block.
    """
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such .fseries file: {path!r}")
    blocks = _b.parse_fseries_multi(path)
    index = _b.index_of_largest_block(blocks)
    if index < 0:
        raise ValueError(f"{path!r} holds no Fourier block (rows of six numbers)")
    stem = os.path.basename(path).removesuffix(".fseries")
    return FourierCurve(blocks[index], name=stem)


def write_fseries(path: str | os.PathLike[str], curves: Sequence[FourierCurve]) -> None:
    """Write Fourier curves as the blocks of one ``.fseries`` file (17 significant digits, so
    the core's reader gives the coefficients back bit for bit)."""
    lines: list[str] = []
    for c in curves:
        if not isinstance(c, FourierCurve):
            raise TypeError(f"write_fseries: expected FourierCurve, got {type(c).__name__}")
        if c.offset.any():
            raise ValueError("write_fseries: the .fseries format has no constant term; "
                             "write curve.centered() instead")
        if c.harmonics == 0:
            raise ValueError("write_fseries: a curve without harmonics cannot be written")
        header = " ".join((c.header or c.name or "kvor curve").split())
        lines.append(f"% {header}")  # the last comment line before the rows is the block header
        for a, b in zip(c.a.tolist(), c.b.tolist(), strict=True):
            lines.append(" ".join(f"{v!r}" for v in (a[0], b[0], a[1], b[1], a[2], b[2])))
    with open(os.fspath(path), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
