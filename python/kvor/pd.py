"""PD codes in the knot-table layout, which SnapPy, spherogram and Regina read.

Two layouts of a crossing meet in this library:

* the core's layout (``_bindings.pd_from_curve``): [incoming under, incoming over, outgoing
  under, outgoing over]. It names the four arcs by their role, not by their place around the
  crossing, so it does not say which way the crossing turns: a code in it fixes the knot only
  up to mirror image;
* the knot-table layout (``Curve.pd()``): [a, b, c, d] counter-clockwise from the incoming
  under-arc as the viewer sees the projection. It keeps the chirality.

Arc labels run 1 ... 2K along the curve in both. A crossing ``[a, b, c, d]`` of the table
layout is positive (right-handed) when its over-strand runs from ``d`` to ``b``.
"""

from __future__ import annotations

import importlib
from collections.abc import Sequence
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

__all__ = ["crossing_signs", "curve_pd", "mirror_pd", "to_standard_pd"]

IntArray = NDArray[np.int64]


def _solver_module(name: str) -> Any:
    """A module of the volume solver, which also reads and embeds diagrams (untyped: Any)."""
    return importlib.import_module("kvor_hypvol_no_deps" + (f".{name}" if name else ""))


def curve_pd(points: ArrayLike, tries: int = 40, seed: int = 12345, fewest: bool = False,
             strict: bool = True) -> IntArray:
    """Table-layout PD code of a closed polygon, shape (K, 4), from the projection with the most
    crossings of ``tries`` seeded random ones, or with ``fewest`` the one with the fewest.

    The projections and arc labels are those of ``_bindings.pd_from_curve``, which leaves out a
    crossing flatter than 1 degree, closer in depth than 1e-6 or at a vertex (and so may draw
    another knot); with ``strict`` (the default) a projection with such a crossing is not used
    at all. With ``strict=False`` and most crossings, the code is ``pd_from_curve``'s in the
    table layout. Raises RuntimeError when no projection shows a crossing (the curve is
    unknotted), ValueError when no projection tried could be read (a curve through itself)."""
    from kvor import _native
    from kvor.curve import as_curve_points

    pts = as_curve_points(points, "curve_pd", 4)
    code: IntArray = _native.pd_table(pts, int(tries), int(seed), 1.0, 1e-6, bool(fewest), bool(strict))
    return code


def _rows(pd: ArrayLike | Sequence[Sequence[int]]) -> list[list[int]]:
    arr = np.asarray(pd)
    if arr.size == 0:
        return []
    if arr.ndim != 2 or arr.shape[1] != 4 or not np.issubdtype(arr.dtype, np.integer):
        raise ValueError(f"PD code: expected a (K, 4) array of integer labels, got shape {arr.shape}")
    return [[int(x) for x in row] for row in arr]


def to_standard_pd(pd: ArrayLike | Sequence[Sequence[int]]) -> IntArray:
    """Convert a code in the core's layout [in-under, in-over, out-under, out-over] to the
    knot-table layout.

    The core's layout does not record which way each crossing turns; the turns are recovered
    from planarity (the only choices under which the diagram traces a sphere). That fixes them
    up to one global choice, so the result is **one of the two mirror images**: use
    :meth:`kvor.Curve.pd` where the chirality matters. Raises ValueError for codes that are not
    planar diagrams.
    """
    _diagram = _solver_module("_diagram")

    rows, where = _diagram.parse(_rows(pd), False)
    if not rows:
        return np.zeros((0, 4), dtype=np.int64)
    pieces = _diagram.connected_pieces(rows, where)
    diagram = _diagram.embed(rows, where, False, None, pieces)
    return np.asarray(diagram.ends, dtype=np.int64).reshape(-1, 4)


def _over_entries(rows: list[list[int]]) -> list[int]:
    """Slot (1 or 3) where the over-strand enters each crossing, walking every component along
    its under-passages (slot 0 in, slot 2 out). A component that never passes under has no
    direction in the code; its crossings are read as entered at slot 1."""
    _classify, _diagram = _solver_module("_classify"), _solver_module("_diagram")

    oriented = _classify._orient(rows, _diagram._label_ends(rows))
    if oriented is None:
        return [1] * len(rows)
    return [int(q) for q in oriented[1]]


def crossing_signs(pd: ArrayLike | Sequence[Sequence[int]]) -> IntArray:
    """Sign of each crossing of a table-layout code, shape (K,): +1 right-handed (the
    over-strand runs from slot 3 to slot 1), -1 left-handed. Their sum is the diagram's writhe."""
    from kvor.invariants import diagram_rows

    rows = diagram_rows(pd)
    return np.asarray([1 if q == 3 else -1 for q in _over_entries(rows)], dtype=np.int64)


def mirror_pd(pd: ArrayLike | Sequence[Sequence[int]]) -> IntArray:
    """The table-layout code of the mirror image: every crossing with over and under exchanged,
    listed again from its (new) incoming under-arc."""
    from kvor.invariants import diagram_rows

    rows = diagram_rows(pd)
    out = [[r[(q + i) % 4] for i in range(4)] for r, q in zip(rows, _over_entries(rows), strict=True)]
    return np.asarray(out, dtype=np.int64).reshape(-1, 4)
