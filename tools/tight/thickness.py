"""Thickness of closed polygons and the point-tangent check of Fourier curves.

Polygons: Rawdon's polygonal thickness
    Delta[P] = min(2 MinRad, dcsd),
MinRad the least over the vertices of min(|e_{k-1}|, |e_k|) / (2 tan(theta_k / 2)) (theta_k the
turning angle at vertex k), dcsd the least doubly critical self-distance: the least |x - y| over
pairs of points x, y on two non-adjacent edges, each a critical point of the distance to the
other.  A point interior to an edge is critical for y when x - y is perpendicular to the edge;
a vertex p_k when the one-sided derivatives of |p - y|^2 along the polygon have opposite signs
(or one is zero): ((p_k - y).e_{k-1}) ((p_k - y).e_k) <= 0.  The doubly critical pairs are
then of three kinds, all enumerated exactly: vertex-vertex, vertex-edge (the foot of the
perpendicular from the vertex inside the edge) and edge-edge (the closest points of the two
lines inside both edges, or, for parallel edges, any perpendicular between their overlap).

Vertices are numbered through the components in order (those of the first component, then
those of the second, ...); edge k joins vertex k to the next vertex of its component.

Fourier curves: the least point-tangent diameter, the least over pairs of points x != y of the
diameter |x - y|^2 / |(x - y) x T(y)| of the circle through x tangent to the curve at y.  As x
tends to y it tends to twice the radius of curvature at y, so its infimum over all pairs is the
thickness of a smooth curve (Gonzalez and Maddocks' global radius of curvature); it is computed
as min(2 / max curvature, least value over pairs at least a radius of curvature apart), each
refined from a grid by local search.
"""
from dataclasses import dataclass

import numpy as np

from . import geom

KINDS = ("curvature", "vertex-vertex", "vertex-edge", "edge-edge")
# edges whose directions differ by less than about 1e-7 rad are treated as parallel
PARALLEL_SIN2 = 1e-14
BLOCK = 256  # rows of vertices or edges handled at once (memory ~ BLOCK * n * 3 doubles)
# the floor of a tight contact's valley ripples by less than this (relative)
FLOOR_MARGIN = 5e-4
MAX_STARTS = 4000  # the most starts refined (a tight knot of 11 crossings has about 2000)


@dataclass(frozen=True)
class PolygonThickness:
    thickness: float  # min(2 * min_rad, dcsd)
    min_rad: float  # MinRad
    dcsd: float  # least doubly critical self-distance (inf if there is no such pair)
    length: float  # total length of the closed polygon
    kind: str  # the active constraint, one of KINDS (curvature on a tie)
    where: tuple  # curvature: (vertex,); vertex-vertex: (vertex, vertex);
    # vertex-edge: (vertex, edge); edge-edge: (edge, edge)
    chord: tuple  # the two ends of the active doubly critical chord (the vertex twice for curvature)

    @property
    def ropelength(self):
        return self.length / self.thickness


class Topology:
    def __init__(self, comps):
        comps = [np.asarray(c, dtype=np.float64) for c in comps]
        if any(c.ndim != 2 or c.shape[1] != 3 or len(c) < 3 for c in comps):
            raise ValueError("every component needs at least 3 vertices in 3D")
        self.x = np.concatenate(comps)
        sizes = np.array([len(c) for c in comps])
        start = np.repeat(np.cumsum(sizes) - sizes, sizes)
        size = np.repeat(sizes, sizes)
        self.comp = np.repeat(np.arange(len(comps)), sizes)
        self.pos = np.arange(len(self.x)) - start
        self.size = size
        self.next = start + (self.pos + 1) % size
        self.prev = start + (self.pos - 1) % size
        self.e = self.x[self.next] - self.x
        self.len = np.linalg.norm(self.e, axis=1)
        if not np.all(self.len > 0):
            raise ValueError("two consecutive vertices coincide")

    def nonadjacent(self, a, b):
        """Edges a and b (index arrays, broadcast) are non-adjacent: on two components, or at
        least two steps apart along one."""
        d = np.abs(self.pos[a] - self.pos[b])
        d = np.minimum(d, self.size[a] - d)
        return (self.comp[a] != self.comp[b]) | (d >= 2)

    def point(self, a, s):
        """The point s (0 <= s <= 1) along edge a."""
        return self.x[a] + s * self.e[a]

    def vertex_critical(self, k, w):
        """Vertex k (index array) is a critical point of the distance to p_k - w."""
        return (np.sum(w * self.e[self.prev[k]], axis=-1) * np.sum(w * self.e[k], axis=-1)) <= 0


def half_turn_cot(T):
    """cot(theta_k / 2) at every vertex, theta_k the turning angle (inf where the polygon runs
    straight on)."""
    u = T.e / T.len[:, None]
    a, b = u[T.prev], u
    # tan(theta / 2) = |a - b| / |a + b|
    num, den = np.linalg.norm(a + b, axis=1), np.linalg.norm(a - b, axis=1)
    with np.errstate(divide="ignore"):
        return np.where(den > 0, num / np.where(den > 0, den, 1.0), np.inf)


def vertex_radii(T):
    """MinRad's term at every vertex: min(|e_{k-1}|, |e_k|) / (2 tan(theta_k / 2))."""
    return np.minimum(T.len[T.prev], T.len) * half_turn_cot(T) / 2


def _min_rad(T):
    r = vertex_radii(T)
    k = int(np.argmin(r))
    return float(r[k]), k


def _blocks(n):
    for s in range(0, n, BLOCK):
        yield np.arange(s, min(n, s + BLOCK))[:, None], np.arange(n)[None, :]


# The three kinds of doubly critical pairs, each evaluated on pairs (a, b) of index arrays
# (broadcast): the distance where the pair is doubly critical (inf elsewhere) and the chord's
# ends, the point s along edge a and the point t along edge b (a vertex is the start of its
# edge, s = 0).

def _vertex_vertex(T, k, m):
    w = T.x[k] - T.x[m]
    ok = (m > k) & (T.nonadjacent(T.prev[k], T.prev[m]) | T.nonadjacent(T.prev[k], m)
                    | T.nonadjacent(k, T.prev[m]) | T.nonadjacent(k, m))
    ok &= T.vertex_critical(k, w) & T.vertex_critical(m, -w)
    d = np.where(ok, np.linalg.norm(w, axis=-1), np.inf)
    return d, np.zeros(d.shape), np.zeros(d.shape)


def _vertex_edge(T, k, j):
    ok = T.nonadjacent(T.prev[k], j) | T.nonadjacent(k, j)
    ok &= (j != k) & (j != T.prev[k])
    r = T.x[k] - T.x[j]
    s = np.sum(r * T.e[j], axis=-1) / T.len[j] ** 2
    ok &= (s > 0) & (s < 1)
    w = T.x[k] - (T.x[j] + s[..., None] * T.e[j])
    ok &= T.vertex_critical(k, w)
    d = np.where(ok, np.linalg.norm(w, axis=-1), np.inf)
    return d, np.zeros(d.shape), s


def _edge_edge(T, i, j):
    ok = (j > i) & T.nonadjacent(i, j)
    a, b = T.e[i], T.e[j]
    r = T.x[i] - T.x[j]
    A, C = T.len[i] ** 2, T.len[j] ** 2
    B = np.sum(a * b, axis=-1)
    Da, Db = np.sum(a * r, axis=-1), np.sum(b * r, axis=-1)
    den = A * C - B * B
    par = den <= PARALLEL_SIN2 * A * C
    safe = np.where(par, 1.0, den)
    s = (B * Db - C * Da) / safe
    t = (A * Db - B * Da) / safe
    inner = ~par & (s > 0) & (s < 1) & (t > 0) & (t < 1)
    # parallel edges: every perpendicular between the overlap of their projections
    li = T.len[i]
    q0 = -np.sum(r * a, axis=-1) / li  # the ends of edge j along edge i
    q1 = q0 + B / li
    lo, hi = np.maximum(0.0, np.minimum(q0, q1)), np.minimum(li, np.maximum(q0, q1))
    over = par & (lo < hi)
    s = np.where(par, 0.5 * (lo + hi) / li, s)
    x = T.x[i] + s[..., None] * a
    t = np.where(par, np.sum((x - T.x[j]) * b, axis=-1) / C, t)
    y = T.x[j] + t[..., None] * b
    d = np.where(ok & (inner | over), np.linalg.norm(x - y, axis=-1), np.inf)
    return d, s, t


PAIR_KINDS = {"vertex-vertex": _vertex_vertex, "vertex-edge": _vertex_edge, "edge-edge": _edge_edge}


def _least(T, pairs):
    """The least doubly critical pair of one kind over all pairs: (d, (a, b), s, t)."""
    best = (np.inf, None, 0.0, 0.0)
    for a, b in _blocks(len(T.x)):
        d, s, t = pairs(T, a, b)
        i = np.unravel_index(np.argmin(d), d.shape)
        if d[i] < best[0]:
            best = (float(d[i]), (int(a[i[0], 0]), int(i[1])), float(s[i]), float(t[i]))
    return best


def critical_pairs(T, cutoff, candidates=None):
    """Every doubly critical pair at distance at most `cutoff`, as a dict of arrays: `kind`
    (index into KINDS), `a`, `s`, `b`, `t` (the chord from the point s along edge a to the
    point t along edge b, a vertex being the start of its edge) and `d` (its length).
    `candidates`: vertex pairs (i, j), i < j, (m, 2), among them every pair of vertices less
    than cutoff plus twice the longest edge apart (so every pair of edges or vertices that can
    be within cutoff); all pairs if None."""
    out = {f: [] for f in ("kind", "a", "s", "b", "t", "d")}
    for kind, pairs in PAIR_KINDS.items():
        if candidates is None:
            blocks = _blocks(len(T.x))
        else:
            i, j = candidates[:, 0], candidates[:, 1]
            # vertex-vertex and edge-edge pairs count once (a < b), vertex-edge pairs both ways
            blocks = [(i, j), (j, i)] if kind == "vertex-edge" else [(i, j)]
        for a, b in blocks:
            d, s, t = pairs(T, a, b)
            hit = np.nonzero(d <= cutoff)
            aa, bb = np.broadcast_arrays(a, b)
            for f, v in (("a", aa), ("b", bb), ("s", s), ("t", t), ("d", d)):
                out[f].append(v[hit])
            out["kind"].append(np.full(len(hit[0]), KINDS.index(kind)))
    return {f: np.concatenate(v) for f, v in out.items()}


def polygon_thickness(comps):
    """Rawdon's thickness of a closed polygon (a list of components, each an (n, 3) array of
    vertices, n >= 3) with the constraint that is active (PolygonThickness)."""
    T = Topology(comps)
    mr, k = _min_rad(T)
    length = float(T.len.sum())
    best = (np.inf, None, None, 0.0, 0.0)
    for kind, pairs in PAIR_KINDS.items():
        d, at, s, t = _least(T, pairs)
        if d < best[0]:
            best = (d, kind, at, s, t)
    dc, kind, at, s, t = best
    if 2 * mr <= dc:
        return PolygonThickness(2 * mr, mr, dc, length, "curvature", (k,), (T.x[k], T.x[k]))
    return PolygonThickness(dc, mr, dc, length, kind, at, (T.point(at[0], s), T.point(at[1], t)))


def polygon_geometry(comps):
    """Length L and thickness D of a closed polygon, as geom.curve_geometry gives them of a
    Fourier curve (the manifest's length and thickness of a point list)."""
    t = polygon_thickness(comps)
    return {"L": t.length, "D": t.thickness}


# ---------------------------------------------------------------- Fourier curves

def _point_and_tangent(A0, A, B, s):
    """Points and unit tangents of a Fourier curve at parameters s."""
    x, d1 = geom.fourier_derivatives(A0, A, B, s, (0, 1))
    return x, d1 / np.linalg.norm(d1, axis=-1, keepdims=True)


def _curvature(A0, A, B, s):
    d1, d2 = geom.fourier_derivatives(A0, A, B, s, (1, 2))
    return np.linalg.norm(np.cross(d1, d2), axis=1) / np.linalg.norm(d1, axis=1) ** 3


def _zoom(f, p0, width, steps=5, shrink=2.0, tol=1e-8, max_rounds=400):
    """Local minima of f (vectorised over an (m, dim) array of parameters) from the starts
    p0 (k, dim), all at once: a grid of steps^dim points around each start follows its
    least value while that lies on the grid's edge and shrinks once it is inside, down to
    a half-width tol (near a smooth minimum the value is then within about tol^2 of it).
    Returns the values (k,) and parameters (k, dim)."""
    p = np.array(p0, dtype=np.float64)
    k, dim = p.shape
    g = np.linspace(-1, 1, steps)
    mesh = np.stack(np.meshgrid(*([g] * dim), indexing="ij"), axis=-1).reshape(-1, dim)
    edge = np.abs(mesh).max(axis=1) == 1
    w = np.full(k, float(width))
    best = np.full(k, np.inf)
    for _ in range(max_rounds):
        live = np.flatnonzero(w > tol)
        if not len(live):
            break
        cand = (p[live, None, :] + w[live, None, None] * mesh).reshape(-1, dim)
        v = f(cand).reshape(len(live), -1)
        i = np.argmin(v, axis=1)
        vi = v[np.arange(len(live)), i]
        better = vi < best[live]
        moved = live[better]
        best[moved] = vi[better]
        p[moved] = cand.reshape(len(live), -1, dim)[better, i[better]]
        # shrink where the least value is inside the grid (or nothing got better)
        w[live[~(better & edge[i])]] /= shrink
    return best, p


def _newton(f, p, allowed=None, delta=1e-5, cap=0.05, iters=40):
    """Local minima of a function of two parameters f (vectorised over an (m, 2) array) from
    the starts p (k, 2), all at once: Newton steps from central differences (with the
    absolute values of the Hessian's eigenvalues), at most `cap` long; a step that does not
    lower f at an allowed point is halved at the next try; four halvings in a row, or a
    step below 1e-9, end a start.
    Returns the values (k,) and parameters (k, 2) after at most `iters` steps."""
    p = np.array(p, dtype=np.float64)
    e = delta
    offs = np.array([[0, 0], [e, 0], [-e, 0], [0, e], [0, -e], [e, e], [-e, -e], [e, -e], [-e, e]])
    v = f(p)
    scale = np.ones(len(p))
    live = np.isfinite(v)
    for _ in range(iters):
        idx = np.flatnonzero(live)
        if not len(idx):
            break
        F = f((p[idx, None, :] + offs).reshape(-1, 2)).reshape(len(idx), -1)
        g = np.c_[F[:, 1] - F[:, 2], F[:, 3] - F[:, 4]] / (2 * e)
        hss = (F[:, 1] - 2 * F[:, 0] + F[:, 2]) / e ** 2
        htt = (F[:, 3] - 2 * F[:, 0] + F[:, 4]) / e ** 2
        hst = (F[:, 5] + F[:, 6] - F[:, 7] - F[:, 8]) / (4 * e ** 2)
        # Newton with the Hessian's eigenvalues taken by size: a ridge across a valley's floor
        # is left as fast as a trough is entered
        w, V = np.linalg.eigh(np.stack([np.c_[hss, hst], np.c_[hst, htt]], axis=1))
        w = np.maximum(np.abs(w), np.maximum(1e-9 * np.abs(w).max(axis=1, keepdims=True), 1e-6))
        step = -np.einsum("kij,kj->ki", V, np.einsum("kji,kj->ki", V, g) / w)
        size = np.linalg.norm(step, axis=1)
        step *= (np.minimum(1.0, cap / np.where(size > 0, size, 1.0)) * scale[idx])[:, None]
        trial = p[idx] + step
        ft = f(trial)
        if allowed is not None:
            ft = np.where(allowed(trial), ft, np.inf)
        down = ft < v[idx]
        r = idx[down]
        p[r], v[r] = trial[down], ft[down]
        scale[r] = np.minimum(1.0, 2 * scale[r])
        scale[idx[~down]] /= 2
        live[idx] &= (scale[idx] > 2.0 ** -4) & (np.linalg.norm(step, axis=1) > 1e-9)
    return v, p


def _max_curvature(A0, A, B, m, peaks=8):
    """Largest curvature and its parameter: the `peaks` highest local maxima of m samples,
    refined."""
    s = np.linspace(0, 2 * np.pi, m, endpoint=False)
    k = _curvature(A0, A, B, s)
    top = np.flatnonzero((k >= np.roll(k, 1)) & (k >= np.roll(k, -1)))
    top = top[np.argsort(k[top])[-peaks:]]
    v, p = _zoom(lambda q: -_curvature(A0, A, B, q[:, 0]), s[top, None], 2 * np.pi / m)
    i = int(np.argmin(v))
    return -float(v[i]), float(p[i, 0])


def point_tangent_diameter(coefs, samples_per_unit=20, margin=3e-3):
    """Least point-tangent diameter of a Fourier knot or link [(A0, A, B), ...] (see the
    module description).  Returns a dict: `diameter`, `curvature` (2 / max curvature),
    `pairs` (least value over pairs at least a radius of curvature apart along one curve, or
    on two), and where each is found (`at_curvature`: component, parameter; `at_pair`:
    component and parameter of the point, of the tangent point).

    The pairs: a grid of samples_per_unit samples per unit length; from every least value
    along a row of the grid (a point, all tangent points) within `margin` of the grid's
    least, Newton steps to a minimum (the contacts of a tight curve differ by less than the
    grid's error, about 1e-3 at 20 samples per unit)."""
    comps = [(np.asarray(A0, float), np.asarray(A, float), np.asarray(B, float)) for A0, A, B in coefs]
    s8 = np.linspace(0, 2 * np.pi, 4096, endpoint=False)
    speeds = np.array([np.linalg.norm(geom.fourier_eval(*c, s8, 1), axis=1).mean() for c in comps])
    kmax, at_k = 0.0, None
    for ci, c in enumerate(comps):
        # 32 samples per period of the highest harmonic find every curvature peak
        k, s = _max_curvature(*c, max(2000, 32 * len(c[1])))
        if k > kmax:
            kmax, at_k = k, (ci, s)
    rho = 1.0 / kmax
    # the grid of pairs
    ss, xs, ts = [], [], []
    for sp in speeds:
        ss.append(np.linspace(0, 2 * np.pi, max(200, int(2 * np.pi * sp * samples_per_unit)), endpoint=False))
    for c, s in zip(comps, ss):
        x, t = _point_and_tangent(*c, s)
        xs.append(x)
        ts.append(t)
    sizes = np.array([len(s) for s in ss])
    comp = np.repeat(np.arange(len(comps)), sizes)
    s, x, t = np.concatenate(ss), np.concatenate(xs), np.concatenate(ts)

    def apart(ca, sa, cb, sb):
        # at least rho apart along the curve (arclength ~ parameter times the mean speed)
        d = np.abs(sa - sb)
        return (ca != cb) | (np.minimum(d, 2 * np.pi - d) * speeds[ca] >= rho)

    n = len(x)
    vals = np.empty((n, n))
    for i, j in _blocks(n):
        d = x[i] - x[j]
        cr = np.linalg.norm(np.cross(d, t[j]), axis=-1)
        with np.errstate(divide="ignore", invalid="ignore"):
            v = np.sum(d * d, axis=-1) / cr
        vals[i[:, 0]] = np.where(apart(comp[i], s[i], comp[j], s[j]) & (cr > 0), v, np.inf)
    # starts: for every point, the tangent points where the grid is least along its row.  A
    # contact of two strands is a long valley whose floor ripples with the highest harmonics
    # by less than the grid's error: a start on every row puts one into each of its troughs
    # (rows of both ends of a chord: the valley may run along the rows of one of them)
    start = np.repeat(np.cumsum(sizes) - sizes, sizes)
    size = np.repeat(sizes, sizes)
    prev, nxt = (start + (np.arange(n) - start + d) % size for d in (-1, 1))
    local = np.isfinite(vals) & (vals <= vals[:, prev]) & (vals <= vals[:, nxt])
    ii, jj = np.nonzero(local & (vals <= vals.min() * (1 + margin)))
    first = np.argsort(vals[ii, jj], kind="stable")[:MAX_STARTS]  # a round curve has ties everywhere
    ii, jj = ii[first], jj[first]
    best, at_pair = np.inf, None
    for ca, cb in {(int(comp[i]), int(comp[j])) for i, j in zip(ii, jj)}:
        sel = (comp[ii] == ca) & (comp[jj] == cb)
        A, Bc = comps[ca], comps[cb]

        def f(q, A=A, Bc=Bc):
            y, ty = _point_and_tangent(*Bc, q[:, 1])
            d = geom.fourier_eval(*A, q[:, 0]) - y
            cr = np.linalg.norm(np.cross(d, ty), axis=1)
            with np.errstate(divide="ignore", invalid="ignore"):
                return np.where(cr > 0, np.sum(d * d, axis=1) / cr, np.inf)

        h = 2 * np.pi / min(sizes[ca], sizes[cb])
        ok = lambda q, ca=ca, cb=cb: apart(ca, q[:, 0], cb, q[:, 1])  # noqa: E731
        # two Newton steps take every start to the floor of its valley (the grid's error is
        # gone, the ripple of the floor is left); the lowest go on, five steps bring those of
        # one trough together (one of them goes on), and these go on to their minima
        v, p = _newton(f, np.c_[s[ii[sel]], s[jj[sel]]], allowed=ok, cap=2 * h, iters=2)
        low = v <= v.min() * (1 + FLOOR_MARGIN)
        v, p = _newton(f, p[low], allowed=ok, cap=2 * h, iters=5)
        order = np.argsort(v)
        _, one = np.unique(np.round(p[order] / (h / 50)), axis=0, return_index=True)
        v, p = _newton(f, p[order[one]], allowed=ok, cap=2 * h)
        m = int(np.argmin(v))
        if v[m] < best:
            best, at_pair = float(v[m]), (ca, float(p[m, 0] % (2 * np.pi)), cb, float(p[m, 1] % (2 * np.pi)))
    return {"diameter": min(2 * rho, best), "curvature": 2 * rho, "pairs": best,
            "at_curvature": at_k, "at_pair": at_pair}


def fourier_geometry(coefs):
    """geom.curve_geometry of a Fourier knot or link [(A0, A, B), ...] with D (and the
    `point_tangent` entry) the least point-tangent diameter where that is lower: the sampled
    self-distance of curve_geometry is not refined and can sit above the curve's thickness."""
    g = geom.curve_geometry(coefs)
    pt = point_tangent_diameter(coefs)["diameter"]
    return {**g, "D": min(g["D"], pt), "point_tangent": pt}
