"""Thickness of closed polygons (Rawdon's: min(2 MinRad, least doubly critical self-distance))
and the point-tangent check of Fourier curves, tools/tight/thickness.py.  NumPy only.

Polygons are checked against closed forms and against a dense reference: every edge sampled
finely, the doubly critical pairs found as the sample pairs where the squared distance has a
discrete extremum along both curves (one-sided differences of opposite signs), the minimum taken
over pairs on non-adjacent edges.
"""
import math
import os
import sys

import pytest

np = pytest.importorskip("numpy")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
th = pytest.importorskip("tight.thickness")


def rigid(P, seed, scale=1.0):
    """P turned by a random rotation, scaled and moved."""
    rng = np.random.default_rng(seed)
    Q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    return scale * np.asarray(P, float) @ Q.T + rng.normal(size=3)


def regular(n):
    a = 2 * np.pi * np.arange(n) / n
    return np.c_[np.cos(a), np.sin(a), np.zeros(n)]


def trefoil(n, amp=0.0, seed=0):
    t = 2 * np.pi * np.arange(n) / n
    P = np.c_[(2 + np.cos(3 * t)) * np.cos(2 * t), (2 + np.cos(3 * t)) * np.sin(2 * t), np.sin(3 * t)]
    return P + amp * np.random.default_rng(seed).normal(size=P.shape)


def dense_reference(P, m=40):
    """(thickness, dcsd) of a closed polygon from m samples per edge (see the module text);
    MinRad from the turning angles by arccos."""
    n = len(P)
    E = np.roll(P, -1, axis=0) - P
    u = np.arange(n * m)
    k, f = u // m, (u % m) / m
    X = P[k] + f[:, None] * E[k]
    F = ((X[:, None, :] - X[None, :, :]) ** 2).sum(-1)

    def extremal(axis):
        return (np.roll(F, -1, axis) - F) * (F - np.roll(F, 1, axis)) <= 0

    def widen(c):  # a discrete extremum along one curve next to one along the other
        out = np.zeros_like(c)
        for a in (-1, 0, 1):
            for b in (-1, 0, 1):
                out |= np.roll(np.roll(c, a, 0), b, 1)
        return out

    along_s, along_t = extremal(0), extremal(1)
    critical = (along_s & widen(along_t)) | (along_t & widen(along_s))
    # the edges a sample lies on (a vertex on two)
    e0, e1 = np.where(f == 0, (k - 1) % n, k), k

    def apart(a, b):
        d = np.abs(a[:, None] - b[None, :])
        return np.minimum(d, n - d) >= 2

    ok = critical & (apart(e0, e0) | apart(e0, e1) | apart(e1, e0) | apart(e1, e1))
    dcsd = math.sqrt(F[ok].min()) if ok.any() else math.inf
    le = np.linalg.norm(E, axis=1)
    theta = np.arccos(np.clip(np.sum(np.roll(E, 1, axis=0) * E, axis=1) / (np.roll(le, 1) * le), -1, 1))
    with np.errstate(divide="ignore"):
        min_rad = float(np.min(np.minimum(np.roll(le, 1), le) / (2 * np.tan(theta / 2))))
    return min(2 * min_rad, dcsd), dcsd


# ------------------------------------------------------------------ closed forms

@pytest.mark.parametrize("n", [3, 4, 5, 6, 7, 8, 11, 12, 25, 64])
def test_regular_polygon(n):
    """Thickness |e| / tan(pi/n) = 2 MinRad at every vertex; dcsd: for even n the width
    across two opposite (parallel) edges, 2 r = |e| / tan(pi/n) (below the vertex-vertex
    diameter 2R), for odd n a vertex and the midpoint of the opposite edge, R + r; a triangle
    has no non-adjacent edges."""
    s = 2.5
    t = th.polygon_thickness([rigid(regular(n), seed=n, scale=s)])
    e, R, r = 2 * s * math.sin(math.pi / n), s, s * math.cos(math.pi / n)
    assert t.thickness == pytest.approx(e / math.tan(math.pi / n), rel=1e-12)
    assert 2 * t.min_rad == pytest.approx(e / math.tan(math.pi / n), rel=1e-12)
    assert t.length == pytest.approx(n * e, rel=1e-12)
    if n == 3:
        assert t.dcsd == math.inf
    else:
        assert t.dcsd == pytest.approx(2 * r if n % 2 == 0 else R + r, rel=1e-12)
    assert t.kind == "curvature"  # on a tie too
    assert t.ropelength == pytest.approx(n * math.tan(math.pi / n), rel=1e-12)


@pytest.mark.parametrize("a, b, split", [(1.0, 1.0, 1), (1.0, 3.0, 1), (2.0, 0.5, 1), (1.0, 3.0, 3), (1.0, 1.0, 4)])
def test_rectangle(a, b, split):
    """An a x b rectangle, every side cut into `split` collinear edges: the two long sides
    are parallel min(a, b) apart (dcsd), and a right angle between edges of lengths a/split
    and b/split bends to 2 MinRad = min(a, b)/split; collinear vertices bend nothing."""
    corners = np.array([[0, 0, 0], [a, 0, 0], [a, b, 0], [0, b, 0]], float)
    P = np.concatenate([corners[i] + np.outer(np.arange(split) / split, corners[(i + 1) % 4] - corners[i])
                        for i in range(4)])
    t = th.polygon_thickness([rigid(P, seed=split)])
    assert t.dcsd == pytest.approx(min(a, b), rel=1e-12)
    assert 2 * t.min_rad == pytest.approx(min(a, b) / split, rel=1e-12)
    assert t.thickness == pytest.approx(min(a, b) / split, rel=1e-12)
    assert t.length == pytest.approx(2 * (a + b), rel=1e-12)
    assert dense_reference(P, 24)[1] == pytest.approx(min(a, b), rel=1e-9)


@pytest.mark.parametrize("scale", [0.3, 2.5])
def test_parallel_edges_whatever_the_rounding(scale):
    """Opposite sides of a square are parallel: every perpendicular between them is doubly
    critical.  Its ends at the vertices are critical only by a one-sided derivative that is
    zero, whose computed sign is rounding; the parallel pair must not depend on it."""
    for seed in range(40):
        t = th.polygon_thickness([rigid(regular(4), seed=seed, scale=scale)])
        assert t.dcsd == pytest.approx(scale * math.sqrt(2), rel=1e-12), seed


# each kind of doubly critical pair the active constraint of a hand-made polygon
HAND_MADE = {
    # two long edges passing each other 0.2 apart at their midpoints
    "edge-edge": ([(-1, 0, .1), (1, 0, .1), (0, -1, -.1), (0, 1, -.1)], 0.2, ((0, 0, .1), (0, 0, -.1))),
    # a blunt vertex pointing at the middle of the long bottom edge
    "vertex-edge": ([(-4, 0, 0), (4, 0, 0), (4, 2, 0), (0, .5, 0), (-4, 2, 0)], 0.5, ((0, .5, 0), (0, 0, 0))),
    # two blunt vertices pointing at each other, in perpendicular planes
    "vertex-vertex": ([(-4, -1.5, 0), (0, -.2, 0), (4, -1.5, 0), (0, 1.5, 4), (0, .2, 0), (0, 1.5, -4)], 0.4,
                      ((0, -.2, 0), (0, .2, 0))),
}


@pytest.mark.parametrize("kind", sorted(HAND_MADE))
def test_each_pair_kind_can_be_the_active_one(kind):
    P, d, chord = HAND_MADE[kind]
    P = np.array(P, float)
    t = th.polygon_thickness([P])
    assert t.kind == kind
    assert t.thickness == pytest.approx(d, rel=1e-12) and t.dcsd == t.thickness
    assert 2 * t.min_rad > 1.4 * d
    assert {tuple(np.round(c, 12)) for c in t.chord} == {tuple(map(float, c)) for c in chord}
    assert dense_reference(P, 100)[0] == pytest.approx(d, rel=1e-9)
    # the same after a rigid motion and a scaling
    assert th.polygon_thickness([rigid(P, seed=7, scale=3.0)]).thickness == pytest.approx(3 * d, rel=1e-12)


def test_two_components():
    """Two coaxial regular 12-gons h apart: every vertex faces its twin (dcsd h)."""
    h = 0.3
    P = regular(12)
    t = th.polygon_thickness([P, P + [0, 0, h]])
    assert t.thickness == pytest.approx(h, rel=1e-12) and t.kind != "curvature"
    assert t.length == pytest.approx(2 * 12 * 2 * math.sin(math.pi / 12), rel=1e-12)
    # one component alone is much thicker
    assert th.polygon_thickness([P]).thickness > 5 * h


@pytest.mark.parametrize("P", [np.array([[0, 0, 0], [1, 0, 0], [1, 0, 0], [0, 1, 0]], float),
                               np.zeros((2, 3)), np.zeros((5, 2))])
def test_degenerate_polygons_are_refused(P):
    with pytest.raises(ValueError):
        th.polygon_thickness([P])


# ------------------------------------------------------------------ against the dense reference

@pytest.mark.parametrize("n, amp, seed, kind", [
    (12, 0.0, 0, "edge-edge"), (30, 0.0, 0, "edge-edge"), (24, 0.05, 1, "vertex-edge"),
    (24, 0.1, 2, "edge-edge"), (36, 0.05, 3, "vertex-vertex"), (40, 0.08, 4, "curvature"),
])
def test_polygonal_trefoil_against_dense_reference(n, amp, seed, kind):
    P = trefoil(n, amp, seed)
    t = th.polygon_thickness([P])
    ref, ref_dcsd = dense_reference(P)
    assert t.kind == kind
    assert t.thickness == pytest.approx(ref, rel=1e-4)
    assert t.dcsd == pytest.approx(ref_dcsd, rel=1e-4)
    # the chord of a doubly critical pair is as long as the thickness says
    if kind != "curvature":
        assert np.linalg.norm(t.chord[0] - t.chord[1]) == pytest.approx(t.dcsd, rel=1e-12)
    # relabelling: another first vertex, the other direction
    for Q in (np.roll(P, 5, axis=0), P[::-1]):
        u = th.polygon_thickness([Q])
        assert u.thickness == pytest.approx(t.thickness, rel=1e-12) and u.kind == kind


# ------------------------------------------------------------------ Fourier curves

def test_point_tangent_diameter_closed_forms():
    z, ex, ey = np.zeros(3), np.array([[1.0, 0, 0]]), np.array([[0, 1.0, 0]])
    # a circle of radius 1.5: every point-tangent circle is the circle itself
    r = th.point_tangent_diameter([(z, 1.5 * ex, 1.5 * ey)])
    assert r["diameter"] == pytest.approx(3.0, rel=1e-9) and r["pairs"] == pytest.approx(3.0, rel=1e-9)
    # an ellipse with semi-axes 2 and 1: twice the least radius of curvature, 2 b^2 / a
    r = th.point_tangent_diameter([(z, 2 * ex, ey)])
    assert r["diameter"] == pytest.approx(1.0, rel=1e-9) and r["curvature"] == r["diameter"]
    assert r["pairs"] > 1.0
    # two coaxial unit circles 0.6 apart: the chord between them
    r = th.point_tangent_diameter([(z, ex, ey), (np.array([0, 0, 0.6]), ex, ey)])
    assert r["diameter"] == pytest.approx(0.6, rel=1e-9) and r["at_pair"][0] != r["at_pair"][2]


def test_point_tangent_diameter_is_the_limit_of_inscribed_polygons():
    """A smooth trefoil: the thickness of a fine inscribed polygon (Rawdon's thickness
    converges to the curve's) against the point-tangent diameter, whose constraint is a chord."""
    A = np.array([[0, 1, 0], [0, -2, 0], [0, 0, 0]], float)
    B = np.array([[1, 0, 0], [2, 0, 0], [0, 0, -1]], float)
    r = th.point_tangent_diameter([(np.zeros(3), A, B)])
    s = np.linspace(0, 2 * np.pi, 800, endpoint=False)
    k = np.arange(1, 4)
    P = np.cos(np.outer(s, k)) @ A + np.sin(np.outer(s, k)) @ B
    t = th.polygon_thickness([P])
    assert r["diameter"] == pytest.approx(t.thickness, rel=2e-4)
    assert r["diameter"] == r["pairs"] < r["curvature"] and t.kind != "curvature"


@pytest.mark.parametrize("set_name, eid", [
    ("links", "7:2:2"),  # two strands in long contact: minima a grid cell apart along a flat valley
    # a long valley along which no grid cell is least: its minima lie between rows (6 s)
    pytest.param("11a", "11:1:38", marks=pytest.mark.slow),
])
def test_point_tangent_diameter_of_stored_entries(set_name, eid):
    """Against the least doubly critical distance found another way: the local minima of the
    distance on a grid of 40 samples per unit length (pairs more than 1 apart along a curve)
    within the grid's error of the least, refined by SciPy's Nelder-Mead; the least radius
    of curvature does not bind."""
    optimize = pytest.importorskip("scipy.optimize")
    committed = pytest.importorskip("tight.committed")
    try:
        coefs = committed.entry_coefs(set_name, eid)
    except (OSError, AttributeError):
        pytest.skip("database not generated")
    r = th.point_tangent_diameter(coefs)
    grids = []
    for A0, A, B in coefs:
        s = np.linspace(0, 2 * np.pi, 4096, endpoint=False)
        L = np.linalg.norm(th.geom.fourier_eval(A0, A, B, s, 1), axis=1).mean() * 2 * np.pi
        s = np.linspace(0, 2 * np.pi, int(40 * L), endpoint=False)
        grids.append((s, th.geom.fourier_eval(A0, A, B, s), L))
    best = math.inf
    for a in range(len(coefs)):
        for b in range(a, len(coefs)):
            (sa, xa, La), (sb, xb, _) = grids[a], grids[b]
            F = np.linalg.norm(xa[:, None] - xb[None], axis=2)
            local = np.ones_like(F, dtype=bool)
            for da in (-1, 0, 1):
                for db in (-1, 0, 1):
                    local &= F <= np.roll(np.roll(F, da, 0), db, 1)
            if a == b:
                i = np.arange(len(sa))
                sep = np.abs(i[:, None] - i[None])
                local &= np.minimum(sep, len(sa) - sep) * La / len(sa) > 1.0
            h = 2 * np.pi / len(sa)

            def apart(q, a=a, b=b, La=La):  # along one curve: arclength between the points
                gap = abs(q[0] - q[1]) % (2 * np.pi)
                return math.inf if a != b else min(gap, 2 * np.pi - gap) * La / (2 * np.pi)

            def dist(q, a=a, b=b):
                if apart(q) < 1.0:
                    return math.inf  # not the same point twice
                return float(np.linalg.norm(th.geom.fourier_eval(*coefs[a], q[:1])
                                            - th.geom.fourier_eval(*coefs[b], q[1:])))

            for i, j in zip(*np.nonzero(local & (F <= F[local].min() * 1.0005))):
                start = np.array([sa[i], sb[j]])
                o = optimize.minimize(dist, start, method="Nelder-Mead",
                                      options={"xatol": 1e-9, "fatol": 1e-14, "maxiter": 4000,
                                               "initial_simplex": [start, start + [h, 0], start + [0, h]]})
                if apart(o.x) > 1.05:  # a minimum, not the edge of the excluded band
                    best = min(best, o.fun)
    assert r["curvature"] > best
    assert r["diameter"] == pytest.approx(best, rel=1e-10)


# ------------------------------------------------------------------ D true of the written curve

def test_fourier_geometry_takes_the_point_tangent_diameter_where_lower():
    """Two coaxial circles 0.6 apart, sampled so coarsely that the chord between them falls
    between samples on one of them (turned by half a sample): the sampled self-distance is
    above 0.6, the point-tangent diameter is the chord."""
    z, ex, ey = np.zeros(3), np.array([[1.0, 0, 0]]), np.array([[0, 1.0, 0]])
    c, s = math.cos(0.5), math.sin(0.5)
    turned = (np.array([0, 0, 0.6]), np.array([[c, s, 0]]), np.array([[-s, c, 0]]))
    coefs = [(z, ex, ey), turned]
    g = th.fourier_geometry(coefs)
    assert g["point_tangent"] == pytest.approx(0.6, rel=1e-9)
    assert g["D"] == g["point_tangent"]
    assert th.geom.curve_geometry(coefs)["D"] > 0.6 * (1 + 5e-6)


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's census files
def test_rescaled_curve_has_point_tangent_diameter_one():
    """A trefoil of a few harmonics at an arbitrary scale: after the correction its written
    coefficients (six decimals) have D = 1 by the point-tangent check, and L/D is unchanged
    up to the rounding."""
    recheck = pytest.importorskip("tight.recheck")
    A = 1.37 * np.array([[0, 1, 0], [0, -2, 0], [0, 0, 0]], float)
    B = 1.37 * np.array([[1, 0, 0], [2, 0, 0], [0, 0, -1]], float)
    coefs = [(np.zeros(3), A, B)]
    g0 = th.fourier_geometry(coefs)
    out, g = recheck.rescaled_to_point_tangent(coefs, g0["point_tangent"])
    assert abs(g["D"] - 1) <= recheck.CORRECT_REL
    assert th.point_tangent_diameter(out)["diameter"] == pytest.approx(g["D"], abs=1e-12)
    assert all(np.array_equal(np.round(x, 6), x) for c in out for x in c[1:])
    assert g["L"] / g["D"] == pytest.approx(g0["L"] / g0["D"], rel=2e-6)


def test_exact_hopf_link_is_4_pi():
    exact = pytest.importorskip("tight.exact")
    g = th.fourier_geometry(exact.hopf())
    assert g["L"] / g["D"] == pytest.approx(4 * math.pi, rel=1e-12)
    # the constraint is the chord between the circles, each through the other's centre
    assert g["point_tangent"] == pytest.approx(1.0, rel=1e-12) and g["rho_min"] == pytest.approx(1.0)
