"""Which knot is this curve? Identification from a closed curve or a table-layout PD code,
offline and without SnapPy.

The curve is projected along the direction (of ``tries`` seeded random ones) that shows the
fewest crossings; the diagram is simplified (Reidemeister I and II moves) and cut into summands
where a circle meets it in two points. Each summand is looked up in a table of every prime knot
of 3 to 13 crossings (KnotInfo's, 12,965 knots; ``tools/make_knot_invariants.py``) by its Jones
polynomial, which tells a chiral knot from its mirror image, and its Alexander polynomial, among
the knots of no more crossings than the diagram has; where several knots remain, the hyperbolic
volume computed from the diagram decides, and after it (for mutants such as the Conway and
Kinoshita–Terasaka knots, which share polynomials and volume) the number of transitive
representations of the knot group in S_5 and S_6; the signature tells the chirality of the
chiral knots whose Jones polynomial is symmetric. Knots that share all of these are reported
as ``"unknown"`` with their candidates; chiral knots of symmetric Jones polynomial and
signature 0 come back without a chirality.
"""

from __future__ import annotations

import functools
import gzip
import importlib.resources
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

__all__ = ["Identification", "LinkIdentification", "identify"]

# Volumes of the table knots are given to 10 decimals; the solver's agree to ~1e-12.
_VOLUME_TOL = 1e-6
# Degrees of the permutation representations counted for knots that share every other invariant.
_DEGREES = (5, 6)


@dataclass(frozen=True)
class _Row:
    name: str
    crossings: int
    amphichiral: bool
    volume: float
    mirror: bool  # the key matched is the mirror image's
    permutations: tuple[int, ...] | None  # transitive representations in S_5, S_6 (mutants only)
    signature: int  # of this chirality
    # cycle types of meridian x longitude^(+-1) under the representations in S_6 and S_7, of this
    # chirality (knots not told apart by the invariants above only)
    peripheral: tuple[Peripheral | None, ...]


@dataclass(frozen=True)
class Identification:
    """The knot type of a curve or PD code.

    ``name`` is a name of KnotInfo's table (Rolfsen's names up to 10 crossings, ``"11a_56"``,
    ``"12n_888"``, ``"13n_5000"`` beyond), ``"unknot"``, a connected sum ``"3_1 # 4_1"``, or
    ``"unknown"`` (then ``candidates`` lists the knots the invariants could not tell apart, a
    trailing ``*`` marking a mirror image). ``mirror`` is True when the curve is the mirror image
    of the table knot, False when it is the table knot, None when the knot is amphichiral (see
    ``amphichiral``) or its chirality was not determined. ``crossings`` counts the simplified
    diagram's crossings (an upper bound of the crossing number).

    KnotInfo's table leaves out the duplicate of the Perko pair and exchanges 10_83 and 10_86
    with respect to Rolfsen's table, whose numbering the compiled-in data keep: the curves
    ``kvor.knot("10_162")`` ... ``"10_166"`` are identified as 10_161 ... 10_165, and
    ``"10_83"``, ``"10_86"`` as 10_86, 10_83.
    """

    name: str
    mirror: bool | None = None
    amphichiral: bool = False
    candidates: tuple[str, ...] = ()
    crossings: int = 0
    summands: tuple[Identification, ...] = ()
    jones: tuple[int, tuple[int, ...]] = (0, (1,))
    alexander: tuple[int, ...] = (1,)
    volume: float | None = None

    @property
    def known(self) -> bool:
        """True when the knot type (and, unless amphichiral, the chirality) was determined."""
        if self.summands:
            return all(s.known for s in self.summands)
        return self.name != "unknown" and (self.mirror is not None or self.amphichiral
                                           or self.name == "unknot")

    def __str__(self) -> str:
        if self.name == "unknown":
            return f"unknown (candidates: {', '.join(self.candidates) or 'none'})"
        if self.summands:
            return " # ".join(str(s) for s in self.summands)
        if self.amphichiral:
            return f"{self.name} (amphichiral)"
        if self.mirror is None:
            return self.name if self.name == "unknot" else f"{self.name} (chirality not determined)"
        return f"{self.name}{' (mirror image)' if self.mirror else ''}"


@dataclass(frozen=True)
class LinkIdentification:
    """What is known of a link of several components: their number, the Gauss linking number of
    every pair (a symmetric int matrix with zero diagonal) and, for a link given as curves, the
    knot type of every component."""

    components: int
    linking_matrix: NDArray[np.int64]
    knots: tuple[Identification, ...] = ()

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, LinkIdentification):
            return NotImplemented
        return (self.components, self.knots) == (other.components, other.knots) and bool(
            np.array_equal(self.linking_matrix, other.linking_matrix))

    __hash__ = None  # type: ignore[assignment]

    def __str__(self) -> str:
        pairs = ", ".join(f"lk({i},{j})={self.linking_matrix[i, j]}" for i in range(self.components)
                          for j in range(i + 1, self.components))
        knots = f"; components: {', '.join(str(k) for k in self.knots)}" if self.knots else ""
        return f"{self.components}-component link ({pairs}){knots}"


Key = tuple[tuple[int, ...], int, tuple[int, ...]]
Peripheral = tuple[tuple[tuple[int, int], ...], ...]
_PERIPHERAL_DEGREES = (6, 7)
_BUDGET = 20_000_000  # partial assignments per search, as for the table (about a second)
# Summands whose simplified diagram has more crossings are not looked up.
_MAX_CROSSINGS = 80


def _peripheral(text: str) -> Peripheral | None:
    if not text:
        return None
    return tuple(tuple((int(t), int(n)) for t, n in (x.split(":") for x in part.split(";") if x))
                 for part in text.split("|"))


@functools.lru_cache(maxsize=1)
def _table() -> dict[Key, tuple[_Row, ...]]:
    """(Alexander, lowest power, Jones coefficients) -> the table knots and mirror images."""
    raw = importlib.resources.files("kvor").joinpath("knot_invariants.tsv.gz").read_bytes()
    out: dict[Key, list[_Row]] = {}
    for line in gzip.decompress(raw).decode().splitlines():
        name, c, amph, volume, alex, lo, coeffs, perm, sig, *per = line.split("\t")
        a = tuple(int(x) for x in alex.split(","))
        j = tuple(int(x) for x in coeffs.split(","))
        low = int(lo)
        counts = tuple(int(x) for x in perm.split(",")) if perm else None
        periph = tuple(_peripheral(x) for x in per)
        flipped = tuple(None if x is None else x[::-1] for x in periph)
        out.setdefault((a, low, j), []).append(
            _Row(name, int(c), amph == "1", float(volume), False, counts, int(sig), periph))
        if amph != "1":
            out.setdefault((a, -(low + len(j) - 1), j[::-1]), []).append(
                _Row(name, int(c), False, float(volume), True, counts, -int(sig), flipped))
    return {k: tuple(v) for k, v in out.items()}


def _label(row: _Row) -> str:
    return row.name + ("*" if row.mirror else "")


def _volume(rows: list[list[int]]) -> float:
    from kvor.pd import _solver_module

    return float(_solver_module("").hyperbolic_volume_from_pd(rows, ccw=True))


def _prime(rows: list[list[int]]) -> Identification:
    from kvor import invariants

    jones = invariants._jones(rows)
    alexander = invariants._alexander(rows)
    found = [r for r in _table().get((alexander, jones[0], jones[1]), ()) if r.crossings <= len(rows)]
    volume = None
    if len(found) > 1 and len({round(r.volume, 5) for r in found}) > 1:
        volume = _volume(rows)
        found = [r for r in found if abs(r.volume - volume) < _VOLUME_TOL]
    if len({r.name for r in found}) > 1 and all(r.permutations for r in found):
        # mutants: the polynomials and the volume agree; finite quotients of the group do not
        ours = invariants._permutation_counts(rows, _DEGREES)
        if -1 not in ours:
            found = [r for r in found if r.permutations == ours]
    if len(found) > 1 and len({r.signature for r in found}) > 1:
        # chiral knots whose Jones polynomial is symmetric: the signature changes sign
        ours_sig = invariants._signature(rows)
        found = [r for r in found if r.signature == ours_sig]
    for i, degree in enumerate(_PERIPHERAL_DEGREES):
        # what is left: how representations see the peripheral subgroup (chirality and mutants)
        if len(found) > 1 and all(len(r.peripheral) > i and r.peripheral[i] for r in found):
            ours_per = invariants._peripheral_cycle_types(rows, degree, budget=_BUDGET)
            if ours_per is not None:
                found = [r for r in found if r.peripheral[i] == ours_per]
    common: dict[str, Any] = {"crossings": len(rows), "jones": jones, "alexander": alexander, "volume": volume}
    names = {r.name for r in found}
    if len(names) == 1:
        row = found[0]
        if row.amphichiral:
            return Identification(row.name, None, True, (row.name,), **common)
        mirror = row.mirror if len(found) == 1 else None  # both chiralities left: Jones is symmetric
        return Identification(row.name, mirror, False, tuple(_label(r) for r in found), **common)
    return Identification("unknown", None, False, tuple(sorted(_label(r) for r in found)), **common)


def _diagram(obj: Any, tries: int, seed: int) -> list[list[int]]:
    from kvor.curve import Curve, FourierCurve
    from kvor.pd import curve_pd

    if isinstance(obj, FourierCurve):
        obj = obj.to_curve(1000)
    arr = obj.points if isinstance(obj, Curve) else np.asarray(obj)
    if arr.ndim == 2 and arr.shape[1] == 4 and np.issubdtype(arr.dtype, np.integer):
        from kvor.invariants import diagram_rows

        code = np.asarray(diagram_rows(arr.tolist()), dtype=np.int64).reshape(-1, 4)
    elif arr.ndim == 2 and arr.shape[1] == 3:
        code = curve_pd(arr, tries, seed, fewest=True)
    else:
        raise ValueError("identify: expected a Curve, a FourierCurve, an (N, 3) point array or a "
                     f"(K, 4) table-layout PD code, got shape {arr.shape}")
    return [[int(x) for x in r] for r in code]


def _pd_components(rows: list[list[int]]) -> tuple[int, NDArray[np.int64]]:
    """Number of components of a table-layout code and their linking numbers: half the sum of
    the signs of the crossings between two components."""
    from kvor.pd import _over_entries

    over = _over_entries(rows)
    nxt: dict[int, int] = {}
    for r, q in zip(rows, over, strict=True):
        nxt[r[0]] = r[2]
        nxt[r[q]] = r[(q + 2) % 4]
    comp: dict[int, int] = {}
    for start in nxt:
        if start in comp:
            continue
        label, c = start, len(set(comp.values()))
        while label not in comp:
            comp[label] = c
            label = nxt[label]
    k = len(set(comp.values()))
    twice = np.zeros((k, k), dtype=np.int64)
    for r, q in zip(rows, over, strict=True):
        i, j = comp[r[0]], comp[r[q]]
        if i != j:
            sign = 1 if q == 3 else -1
            twice[i, j] += sign
            twice[j, i] += sign
    return k, twice // 2


def identify(curve_or_pd: ArrayLike | Sequence[Sequence[int]] | Any, *, tries: int = 16,
             seed: int = 12345) -> Identification | LinkIdentification:
    """The knot type of a closed curve or of a PD code in the knot-table layout.

    Parameters
    ----------
    curve_or_pd : Curve, FourierCurve, Link, (N, 3) array or (K, 4) int array
        A closed curve (its chirality is kept), or a PD code in the table layout (counter-
        clockwise from the incoming under-arc, as :meth:`kvor.Curve.pd` gives and SnapPy,
        spherogram and Regina read). A code in the core's layout fixes the knot only up to mirror
        image: convert it with :func:`kvor.to_standard_pd` and read ``mirror`` as undetermined.
    tries, seed : int
        Random projections tried for a curve (the one with the fewest crossings is used).

    Returns
    -------
    Identification or LinkIdentification
        For a knot, ``str()`` of it reads like ``"7_4"``, ``"5_2 (mirror image)"``, ``"4_1 (amphichiral)"``,
        ``"3_1 # 3_1 (mirror image)"`` or ``"unknown (candidates: 11n_34, 11n_42)"``. A
        :class:`kvor.Link`, or a code of several components, gives a :class:`LinkIdentification`
        (components, linking numbers, and for a Link the knot type of each component).

    Examples
    --------
    >>> import kvor
    >>> str(kvor.identify(kvor.knot("5_2").to_curve(800).mirrored()))  # doctest: +SKIP
    '5_2 (mirror image)'
    """
    from kvor import invariants
    from kvor.curve import Link
    from kvor.pd import _solver_module

    _classify = _solver_module("_classify")

    if isinstance(curve_or_pd, Link):
        knots = tuple(_knot(identify(c, tries=tries, seed=seed)) for c in curve_or_pd.curves())
        return LinkIdentification(len(knots), curve_or_pd.linking_matrix(), knots)
    try:
        rows = invariants.simplify(_diagram(curve_or_pd, tries, seed))
    except RuntimeError:  # "Failed to extract PD from any projection.": no projection crosses
        rows = []
    if not rows:
        return Identification("unknot", None, True, ("unknot",), 0)
    components, linking = _pd_components(rows)
    if components > 1:
        return LinkIdentification(components, linking)
    parts = [invariants.simplify(p) for p in _classify.summands(rows)]
    parts = [p for p in parts if p]
    if any(len(p) > _MAX_CROSSINGS for p in parts):
        # far beyond the table: a curve this tangled is not a knot of up to 13 crossings drawn
        # simply; its invariants would take long to evaluate and could not be looked up anyway
        return Identification("unknown", None, False, (), len(rows))
    try:
        if len(parts) <= 1:
            return _prime(parts[0] if parts else rows)
        found = tuple(_prime(p) for p in parts)
    except invariants.DiagramTooWide:
        return Identification("unknown", None, False, (), len(rows))
    name = " # ".join(s.name for s in found) if all(s.name != "unknown" for s in found) else "unknown"
    return Identification(name, None, False, (), len(rows), found,
                          invariants._jones(rows), invariants._alexander(rows))


def _knot(found: Identification | LinkIdentification) -> Identification:
    if isinstance(found, LinkIdentification):  # a single curve is one component
        raise AssertionError("a component of a link identified as a link")
    return found
