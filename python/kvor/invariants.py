"""Knot invariants of table-layout PD codes: diagram simplification, the Jones polynomial and
the Alexander polynomial.

A code is a list of crossings ``[a, b, c, d]``, counter-clockwise from the incoming under-arc
(slots 0 and 2 on the under-strand). Polynomials are ``(lowest exponent, coefficients)`` with
integer coefficients, lowest degree first.
"""

from __future__ import annotations

import math
from collections.abc import Sequence

import numpy as np
from numpy.typing import ArrayLike

__all__ = ["DiagramTooWide", "alexander", "diagram_rows", "jones", "knot_rows", "peripheral_cycle_types",
           "permutation_counts", "signature", "simplify", "wirtinger"]


class DiagramTooWide(ValueError):
    """The diagram is too wide for the Jones polynomial's state sum within its memory bound."""

Rows = list[list[int]]
Poly = tuple[int, tuple[int, ...]]


# -- simplification ----------------------------------------------------------------------------

def _relabel(rows: Rows, drop: int, keep: int) -> None:
    for r in rows:
        for x in range(4):
            if r[x] == drop:
                r[x] = keep


def _ends(rows: Rows) -> dict[int, list[tuple[int, int]]]:
    """The two (crossing, slot) ends of every arc label."""
    from kvor.pd import _solver_module

    ends: dict[int, list[tuple[int, int]]] = _solver_module("_diagram")._label_ends(rows)
    return ends


def _face_of_ends(rows: Rows) -> dict[tuple[int, int], int]:
    """Face of every end (k, p): the face traced leaving crossing k along slot p."""
    from kvor.pd import _solver_module

    faces: dict[tuple[int, int], int] = _solver_module("_diagram").face_of_ends(rows, _ends(rows))
    return faces


def _faces(rows: Rows) -> list[list[tuple[int, int]]]:
    """Faces of the planar diagram, each as the (crossing, slot) ends by which its boundary
    leaves the crossings it meets."""
    faces: dict[int, list[tuple[int, int]]] = {}
    for end, f in _face_of_ends(rows).items():
        faces.setdefault(f, []).append(end)
    return list(faces.values())


def _r1(rows: Rows) -> bool:
    for k, r in enumerate(rows):
        for p in range(4):
            if r[p] == r[(p + 1) % 4]:
                keep, drop = r[(p + 2) % 4], r[(p + 3) % 4]
                del rows[k]
                if keep != drop:
                    _relabel(rows, drop, keep)
                return True
    return False


def _r2(rows: Rows) -> bool:
    """Remove one bigon whose one strand is over at both of its crossings."""
    for face in _faces(rows):
        if len(face) != 2:
            continue
        (k1, p1), (k2, p2) = face
        if k1 == k2:
            continue
        # the bigon's sides: the arc at (k1, p1) runs to k2, the arc at (k2, p2) runs to k1
        e, f = rows[k1][p1], rows[k2][p2]
        q1 = next(q for q in range(4) if rows[k2][q] == e)
        q2 = next(q for q in range(4) if rows[k1][q] == f)
        if p1 % 2 != q1 % 2:
            continue  # the strand along e changes level: not a Reidemeister II bigon
        # strand along e: k1 slot p1+2 -> (e) -> k2 slot q1+2; strand along f likewise
        ends = [(rows[k1][(p1 + 2) % 4], rows[k2][(q1 + 2) % 4]),
                (rows[k2][(p2 + 2) % 4], rows[k1][(q2 + 2) % 4])]
        for k in sorted((k1, k2), reverse=True):
            del rows[k]
        for a, b in ends:
            if a != b:
                _relabel(rows, b, a)
        return True
    return False


def diagram_rows(pd: ArrayLike | Sequence[Sequence[int]], *, knot: bool = False) -> Rows:
    """The crossings of a table-layout code as lists of four ints, after checking that it is a
    planar diagram (every label twice, the counter-clockwise orders tracing a sphere) and, with
    ``knot``, that it has one component. ValueError otherwise."""
    from kvor.pd import _rows, _solver_module

    rows = _rows(pd)
    if not rows:
        return rows
    solver = _solver_module("_diagram")
    checked, where = solver.parse(rows, True)
    diagram = solver.embed(checked, where, True, None, solver.connected_pieces(checked, where))
    if knot and diagram.components() != 1:
        raise ValueError(f"PD code: a knot has one component, this code has {diagram.components()}")
    return rows


def knot_rows(pd: ArrayLike | Sequence[Sequence[int]]) -> Rows:
    """A knot's table-layout code checked (see :func:`diagram_rows`) and simplified: what the
    invariants below are computed from. Their ``_``-prefixed forms take such rows directly."""
    return simplify(diagram_rows(pd, knot=True))


def simplify(pd: Sequence[Sequence[int]]) -> Rows:
    """Remove Reidemeister I loops and Reidemeister II bigons until none is left; a knot drawn
    without crossings comes back as []."""
    rows = [[int(x) for x in r] for r in pd]
    while rows and (_r1(rows) or _r2(rows)):
        pass
    return rows


# -- Jones polynomial --------------------------------------------------------------------------

# Bound on the open-boundary pairings kept at once (memory and time of one evaluation); the
# diagrams of knots up to 13 crossings need a few hundred.
_MAX_STATES = 200_000

def _order(rows: Rows) -> list[int]:
    """Crossings in an order that keeps the open boundary of the processed part small."""
    open_labels: dict[int, int] = {}
    left = set(range(len(rows)))
    order = []
    while left:
        k = max(left, key=lambda c: (sum(1 for lab in rows[c] if lab in open_labels), -c))
        left.remove(k)
        order.append(k)
        for lab in rows[k]:
            if lab in open_labels:
                del open_labels[lab]
            else:
                open_labels[lab] = k
    return order


def _writhe(rows: Rows) -> int:
    from kvor.pd import _over_entries

    return sum(1 if q == 3 else -1 for q in _over_entries(rows)) if rows else 0


def _bracket(rows: Rows) -> dict[int, int]:
    """Kauffman bracket <D> as {exponent of A: coefficient}, normalised so that <O> = 1.

    The crossings are added one at a time; a state is the pairing of the open arc ends by the
    strands of the smoothed part, with its polynomial. At [a, b, c, d] the A-smoothing joins
    a-b and c-d, the B-smoothing a-d and b-c."""
    states: dict[tuple[tuple[int, int], ...], dict[int, int]] = {(): {0: 1}}
    for k in _order(rows):
        a, b, c, d = rows[k]
        nxt: dict[tuple[tuple[int, int], ...], dict[int, int]] = {}
        for key, poly in states.items():
            for weight, strands in ((1, ((a, b), (c, d))), (-1, ((a, d), (b, c)))):
                pair = dict(key)
                pair.update((y, x) for x, y in key)
                loops = 0
                for x, y in strands:
                    if x == y:
                        loops += 1
                        continue
                    if pair.get(x) == y:
                        del pair[x], pair[y]
                        loops += 1
                        continue
                    ex = pair.pop(x) if x in pair else x
                    if ex != x:
                        del pair[ex]
                    ey = pair.pop(y) if y in pair else y
                    if ey != y:
                        del pair[ey]
                    pair[ex], pair[ey] = ey, ex
                new_key = tuple(sorted((x, y) for x, y in pair.items() if x < y))
                target = nxt.setdefault(new_key, {})
                # times A^weight and d^loops, d = -A^2 - A^-2
                terms = {e + weight: v for e, v in poly.items()}
                for _ in range(loops):
                    grown: dict[int, int] = {}
                    for e, v in terms.items():
                        grown[e + 2] = grown.get(e + 2, 0) - v
                        grown[e - 2] = grown.get(e - 2, 0) - v
                    terms = grown
                for e, v in terms.items():
                    target[e] = target.get(e, 0) + v
        states = nxt
        if len(states) > _MAX_STATES:
            raise DiagramTooWide(f"Jones polynomial: the diagram ({len(rows)} crossings) is too wide to "
                             f"evaluate (more than {_MAX_STATES} boundary states); simplify it first")
    total = states.get((), {0: 1}) if rows else {0: 1}
    # every strand has closed; the last loop is the normalising circle: divide by d once
    return _divide_by_loop(total) if rows else total


def _divide_by_loop(poly: dict[int, int]) -> dict[int, int]:
    """poly / (-A^2 - A^-2), exactly (the division leaves no remainder for a bracket)."""
    rem = {e: v for e, v in poly.items() if v}
    out: dict[int, int] = {}
    while rem:
        top = max(rem)
        q = -rem[top]  # leading term of the divisor is -A^2
        out[top - 2] = q
        for e, v in ((top, q), (top - 4, q)):  # rem -= q A^(top-2) (-A^2 - A^-2)
            rem[e] = rem.get(e, 0) + v
            if rem[e] == 0:
                del rem[e]
    return out


def _poly(terms: dict[int, int]) -> Poly:
    keys = [e for e, v in terms.items() if v]
    if not keys:
        return 0, ()
    lo, hi = min(keys), max(keys)
    return lo, tuple(terms.get(e, 0) for e in range(lo, hi + 1))


def jones(pd: Sequence[Sequence[int]]) -> Poly:
    """Jones polynomial V(t) of a knot's table-layout code, ``(lowest power of t, coefficients)``;
    the unknot gives ``(0, (1,))``. The mirror image has V(1/t)."""
    return _jones(knot_rows(pd))


def _jones(rows: Rows) -> Poly:
    bracket = _bracket(rows)
    w = _writhe(rows)
    # f = (-A^3)^(-w) <D>;  V(t) = f(A = t^(-1/4))
    sign = -1 if w % 2 else 1
    f = {e - 3 * w: sign * v for e, v in bracket.items() if v}
    terms: dict[int, int] = {}
    for e, v in f.items():
        if e % 4:
            raise ValueError("Jones polynomial: exponent not a multiple of 4: the code is not a knot diagram")
        terms[-e // 4] = terms.get(-e // 4, 0) + v
    return _poly(terms)


# -- Alexander polynomial ----------------------------------------------------------------------

def alexander(pd: Sequence[Sequence[int]]) -> tuple[int, ...]:
    """Alexander polynomial of a knot's table-layout code, integer coefficients lowest degree
    first, normalised up to units (+-t^k) with a positive leading coefficient; ``(1,)`` for the
    unknot. Unchanged by mirroring."""
    return _alexander(knot_rows(pd))


def _alexander(rows: Rows) -> tuple[int, ...]:
    from kvor.pd import _solver_module

    _classify = _solver_module("_classify")
    if not rows:
        return (1,)
    poly, _ = _classify.alexander(rows)
    return tuple(poly)


# -- finite quotients of the knot group ----------------------------------------------------------

def _generators(rows: Rows, over: list[int]) -> dict[int, int]:
    """Generator of every arc label: the arcs an over-strand joins are one generator."""
    parent: dict[int, int] = {}

    def find(a: int) -> int:
        while parent.get(a, a) != a:
            a = parent[a]
        return a

    for r, q in zip(rows, over, strict=True):
        a, b = find(r[q]), find(r[(q + 2) % 4])
        if a != b:
            parent[a] = b
    index: dict[int, int] = {}
    for r in rows:
        for lab in r:
            index.setdefault(find(lab), len(index))
    return {lab: index[find(lab)] for r in rows for lab in r}


def wirtinger(pd: Sequence[Sequence[int]]) -> tuple[int, list[tuple[int, int, int, int]]]:
    """Wirtinger presentation of a table-layout code: the number of generators (arcs from one
    under-passage to the next) and one relation (in, over, out, sign) per crossing, meaning
    x_out = x_over^sign x_in x_over^-sign."""
    _, gen, rels = _presentation(diagram_rows(pd))
    return len(set(gen.values())), rels


def _presentation(rows: Rows) -> tuple[list[int], dict[int, int], list[tuple[int, int, int, int]]]:
    """Over-strand entry slots, generator of every arc label, Wirtinger relations."""
    from kvor.pd import _over_entries

    over = _over_entries(rows)
    gen = _generators(rows, over)
    rels = [(gen[r[0]], gen[r[q]], gen[r[2]], 1 if q == 3 else -1) for r, q in zip(rows, over, strict=True)]
    return over, gen, rels


def permutation_counts(pd: Sequence[Sequence[int]], degrees: Sequence[int] = (5, 6),
                       budget: int = 2_000_000) -> tuple[int, ...]:
    """For each degree d, the number of homomorphisms of the knot group into the symmetric group
    S_d with a transitive image (each one a connected d-fold cover of the knot complement with a
    numbering of its sheets). An invariant of the knot up to mirror image that often tells
    mutants apart; -1 where the search exceeded ``budget`` steps."""
    return _permutation_counts(knot_rows(pd), degrees, budget)


def _permutation_counts(rows: Rows, degrees: Sequence[int] = (5, 6),
                        budget: int = 2_000_000) -> tuple[int, ...]:
    from kvor import _native

    if not rows:  # the group is Z: its generator goes to a d-cycle
        return tuple(math.factorial(int(d) - 1) for d in degrees)
    _, gen, rels = _presentation(rows)
    generators = len(set(gen.values()))
    table = np.asarray(rels, dtype=np.int64).reshape(-1, 4)
    return tuple(int(_native.transitive_reps(generators, table, int(d), int(budget))) for d in degrees)


# -- signature ---------------------------------------------------------------------------------

def _corner_faces(rows: Rows) -> dict[tuple[int, int], int]:
    """Face of every corner: corner (k, p) is the region between slots p and p+1 of crossing k,
    the face traced leaving along slot p+1."""
    return {(k, (p - 1) % 4): f for (k, p), f in _face_of_ends(rows).items()}


def signature(pd: Sequence[Sequence[int]]) -> int:
    """Signature of a knot from a table-layout code, by the Gordon-Litherland formula: the
    signature of the Goeritz matrix of a checkerboard colouring, corrected by the crossings at
    which the strands bounding a white corner run one into and one out of the crossing. The
    mirror image has the opposite sign; 0 for amphichiral knots. Sign convention of KnotInfo
    (negative for positive knots, -2 for the trefoil whose Jones polynomial is t + t^3 - t^4)."""
    return _signature(knot_rows(pd))


def _signature(rows: Rows) -> int:
    from kvor.pd import _over_entries

    if not rows:
        return 0
    face = _corner_faces(rows)
    nfaces = max(face.values()) + 1
    # checkerboard colouring: the corners on either side of an arc end lie in faces of opposite colour
    adj: list[set[int]] = [set() for _ in range(nfaces)]
    for k in range(len(rows)):
        for p in range(4):
            a, b = face[(k, p)], face[(k, (p + 1) % 4)]
            adj[a].add(b)
            adj[b].add(a)
    colour = [-1] * nfaces
    colour[0] = 0
    stack = [0]
    while stack:
        f = stack.pop()
        for g in adj[f]:
            if colour[g] < 0:
                colour[g] = 1 - colour[f]
                stack.append(g)
    white = [f for f in range(nfaces) if colour[f] == 0]
    index = {f: i for i, f in enumerate(white)}
    goeritz = np.zeros((len(white), len(white)), dtype=np.float64)
    mu = 0
    for k, q in enumerate(_over_entries(rows)):
        # eta = +1 when the white corners (1 and 3, or 0 and 2) are those the over-strand sweeps
        # turning counter-clockwise: the corners after slots 1 and 3
        swept = colour[face[(k, 1)]] == 0
        eta = 1 if swept else -1
        c = 1 if swept else 0
        i, j = index[face[(k, c)]], index[face[(k, c + 2)]]
        if i != j:
            goeritz[i, j] -= eta
            goeritz[j, i] -= eta
            goeritz[i, i] += eta
            goeritz[j, j] += eta
        # strands entering at slot 0 (under) and q (over): one in and one out at the white corner
        entering = (0, q)
        if (c in entering) != ((c + 1) in entering):
            mu += eta
    eig = np.linalg.eigvalsh(goeritz[1:, 1:]) if len(white) > 1 else np.zeros(0)
    tol = 1e-9 * max(1.0, float(np.abs(eig).max(initial=0.0)))
    return -(int(np.sum(eig > tol) - np.sum(eig < -tol)) - mu)


def _longitude(rows: Rows, gen: dict[int, int], over: list[int]) -> tuple[int, list[tuple[int, int]]]:
    """Meridian generator and the word of the zero-framed longitude of a knot diagram: walking
    from crossing 0 along the knot, the over-generators met at the under-passages (each with the
    crossing's sign, latest first), times the meridian to minus the writhe."""
    where = _ends(rows)
    signs = [1 if q == 3 else -1 for q in over]
    word: list[tuple[int, int]] = []
    k = 0
    for _ in range(len(rows)):
        word.append((gen[rows[k][over[k]]], signs[k]))
        end = (k, 2)
        while True:  # along the outgoing under-arc, through over-passages, to the next under-passage
            e1, e2 = where[rows[end[0]][end[1]]]
            k2, p2 = e2 if e1 == end else e1
            if p2 == 0:
                break
            end = (k2, (p2 + 2) % 4)
        k = k2
        if k == 0:
            break
    meridian = gen[rows[0][0]]
    return meridian, word[::-1] + [(meridian, -sum(signs))]


def peripheral_cycle_types(pd: Sequence[Sequence[int]], degree: int = 5,
                           budget: int = 5_000_000) -> tuple[tuple[tuple[int, int], ...], ...] | None:
    """How the transitive representations of the knot group in S_degree send meridian times
    longitude, and meridian times inverse longitude, to each cycle type: two sorted tuples of
    (cycle type, count). The mirror image exchanges the two, so they tell the chirality of knots
    that polynomials and signature do not. None when the search exceeds ``budget``."""
    return _peripheral_cycle_types(knot_rows(pd), degree, budget)


def _peripheral_cycle_types(rows: Rows, degree: int = 5,
                            budget: int = 5_000_000) -> tuple[tuple[tuple[int, int], ...], ...] | None:
    from kvor import _native

    if not rows:
        return (), ()
    over, gen, relations = _presentation(rows)
    generators = len(set(gen.values()))
    rels = np.asarray(relations, dtype=np.int64).reshape(-1, 4)
    meridian, longitude = _longitude(rows, gen, over)
    inverse = [(g, -e) for g, e in reversed(longitude)]
    words = [[(meridian, 1), *longitude], [(meridian, 1), *inverse]]
    found = _native.rep_cycle_types(generators, rels, int(degree), int(budget), words)
    if not found[0]:
        return None
    return tuple(tuple(sorted(h.items())) for h in found)
