"""Constrained gradient descent on the ropelength of polygons, tools/tight/cgd.py: the
constraint gradients, the non-negative least-squares projection, the KKT residual on
polygons whose criticality is known, and the descent itself."""
import math
import os
import sys

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
cgd = pytest.importorskip("tight.cgd")
th = pytest.importorskip("tight.thickness")
manifest = pytest.importorskip("tight.manifest")


def regular(n, R=1.0):
    a = 2 * np.pi * np.arange(n) / n
    return np.c_[R * np.cos(a), R * np.sin(a), np.zeros(n)]


def trefoil(n, amp=0.0, seed=0):
    t = 2 * np.pi * np.arange(n) / n
    P = np.c_[(2 + np.cos(3 * t)) * np.cos(2 * t), (2 + np.cos(3 * t)) * np.sin(2 * t), np.sin(3 * t)]
    return P + amp * np.random.default_rng(seed).normal(size=P.shape)


def hopf(n, R=1.0):
    """Two regular n-gons of circumradius R in perpendicular planes, each through the other's
    centre (R = 1: the round Hopf link at distance 1)."""
    A = regular(n, R)
    B = np.roll(regular(n, R)[:, [0, 2, 1]] + [R, 0, 0], n // 2, axis=0)
    return [A, B]


def numeric_gradient(f, comps, verts, h=1e-6):
    """Central differences of f (a function of the vertex array) at the given vertices."""
    x = np.concatenate(comps)
    out = np.zeros((len(verts), 3))
    for i, v in enumerate(verts):
        for q in range(3):
            xp, xm = x.copy(), x.copy()
            xp[v, q] += h
            xm[v, q] -= h
            out[i, q] = (f(xp) - f(xm)) / (2 * h)
    return out


def split_like(x, comps):
    return np.split(x, np.cumsum([len(c) for c in comps])[:-1])


# ------------------------------------------------------------------ gradients

@pytest.mark.parametrize("side", [0, 1])
def test_kink_gradient_matches_differences(side):
    """c = l cot(theta_k / 2), l the edge before (side 0) or after (side 1) vertex k, at
    vertices of a bumpy trefoil."""
    P = [trefoil(60, amp=0.05, seed=3)]
    T = th.Topology(P)
    kinks = np.c_[np.arange(0, 60, 7), np.full(9, side)]
    verts, vec = cgd.kink_gradients(T, kinks)
    for k, vs, gs in zip(kinks[:, 0], verts, vec):
        num = numeric_gradient(lambda x, k=k: cgd.kink_values(th.Topology(split_like(x, P)))[k, side], P, vs)
        assert np.allclose(gs, num, rtol=1e-5, atol=1e-6 * np.abs(num).max()), k


@pytest.mark.parametrize("kind", ["vertex-vertex", "vertex-edge", "edge-edge"])
def test_strut_gradient_matches_differences(kind):
    """The gradient of each strut's length, against differences of the distance between the
    same two points (the same edges, the same parameters s and t)."""
    P = [trefoil(90, amp=0.02, seed=5)]
    T = th.Topology(P)
    pairs = th.critical_pairs(T, 10.0)
    sel = np.flatnonzero(pairs["kind"] == th.KINDS.index(kind))[:5]
    assert len(sel), kind
    st = {f: v[sel] for f, v in pairs.items()}
    verts, vec = cgd.strut_gradients(T, st)
    for q in range(len(sel)):
        a, b, s, t = st["a"][q], st["b"][q], st["s"][q], st["t"][q]

        def dist(x, a=a, b=b, s=s, t=t):
            U = th.Topology(split_like(x, P))
            return np.linalg.norm(U.point(a, s) - U.point(b, t))

        num = numeric_gradient(dist, P, verts[q])
        assert np.allclose(vec[q], num, atol=1e-7), (kind, q)


# ------------------------------------------------------------------ active set

@pytest.mark.parametrize("factor", [1.001, 1.2, 1.6])
def test_candidate_pairs_find_every_critical_pair(factor):
    """The pairs measure() looks at (vertices within cutoff plus two edges) give the same
    doubly critical pairs as all pairs, from the least one up to `factor` times it."""
    from scipy.spatial import cKDTree
    P = [trefoil(120, amp=0.03, seed=1)]
    T = th.Topology(P)
    cutoff = factor * th.polygon_thickness(P).dcsd
    full = th.critical_pairs(T, cutoff)
    cand = cKDTree(T.x).query_pairs(cutoff + 2 * T.len.max(), output_type="ndarray")
    near = th.critical_pairs(T, cutoff, cand)

    def key(p):
        return sorted(zip(p["kind"], np.minimum(p["a"], p["b"]), np.maximum(p["a"], p["b"]), np.round(p["d"], 12)))

    assert len(full["d"]) >= (1 if factor < 1.01 else 20)
    assert key(near) == key(full)


@pytest.mark.parametrize("comps", [[trefoil(100, amp=0.02, seed=2)], hopf(30, 1.05), [regular(12)]],
                         ids=["trefoil", "hopf", "12-gon"])
def test_measured_thickness_is_rawdons(comps):
    s = cgd.measure(comps)
    assert s.D == pytest.approx(th.polygon_thickness(comps).thickness, rel=1e-14)


# ------------------------------------------------------------------ least squares

@pytest.mark.parametrize("dup", [False, True], ids=["plain", "duplicated-columns"])
def test_nnls_reaches_the_least_residual(dup):
    """Against SciPy's dense active-set solver, with columns of very different lengths (as
    kinks beside struts) and, where asked, every column twice (redundant struts)."""
    import scipy.sparse as sp
    from scipy.optimize import nnls as dense_nnls
    rng = np.random.default_rng(7)
    A = rng.normal(size=(60, 40)) * rng.uniform(0.01, 100, size=40)
    g = A @ np.where(rng.uniform(size=40) < 0.5, rng.uniform(size=40), 0) + 0.3 * rng.normal(size=60)
    ref = dense_nnls(A, g)[1]
    if dup:
        A = np.hstack([A, A])
    lam = cgd.nnls(sp.csc_matrix(A), g)
    assert lam.min() >= 0
    assert np.linalg.norm(g - A @ lam) == pytest.approx(ref, rel=1e-6)


@pytest.mark.parametrize("dup", [False, True], ids=["plain", "duplicated-columns"])
def test_qp_step_meets_the_optimality_conditions(dup):
    """The move nearest to q with A^T v >= beta, more constraints than coordinates (as the
    struts of a tight polygon), some binding at the start, some slack, some violated by q:
    the KKT conditions of this strictly convex problem, which make v the minimiser."""
    import scipy.sparse as sp
    rng = np.random.default_rng(11)
    A = rng.normal(size=(30, 50)) * rng.uniform(0.1, 10, size=50)
    v0 = rng.normal(size=30)
    beta = A.T @ v0 - np.where(rng.uniform(size=50) < 0.3, 0, rng.uniform(0, 2, size=50))
    q = v0 + 3 * rng.normal(size=30)
    if dup:
        A, beta = np.hstack([A, A]), np.concatenate([beta, beta])
    v, mu, nit = cgd.qp_step(sp.csc_matrix(A), q, beta)
    slack = A.T @ v - beta
    assert nit < 60
    assert mu.min() >= 0 and slack.min() > -1e-8
    assert np.abs(v - q - A @ mu).max() < 1e-8 * np.abs(q).max()
    assert np.abs(mu * slack).max() < 1e-8 * np.abs(q).max() ** 2
    assert (slack < 1e-8).sum() >= 5  # binding constraints: the problem is not the trivial v = q
    assert np.linalg.norm(v - q) <= np.linalg.norm(v0 - q)  # v0 is feasible


def test_qp_step_in_a_metric_meets_the_optimality_conditions():
    """Nearest in the metric M (min (v - q)^T M (v - q) / 2): M (v - q) = A mu, with the same
    feasibility and complementarity; not the nearest point in the plain metric."""
    import scipy.sparse as sp
    rng = np.random.default_rng(12)
    A = rng.normal(size=(30, 50))
    v0 = rng.normal(size=30)
    beta = A.T @ v0 - np.where(rng.uniform(size=50) < 0.3, 0, rng.uniform(0, 2, size=50))
    q = v0 + 3 * rng.normal(size=30)
    R = rng.normal(size=(30, 30))
    M = R @ R.T + 0.5 * np.eye(30)
    v, mu, nit = cgd.qp_step(sp.csc_matrix(A), q, beta, M=sp.csc_matrix(M))
    slack = A.T @ v - beta
    assert mu.min() >= 0 and slack.min() > -1e-8
    assert np.abs(M @ (v - q) - A @ mu).max() < 1e-7 * np.abs(M @ q).max()
    # mu is in the units of M v: complementarity relative to |q|^2 |M|
    assert np.abs(mu * slack).max() < 1e-7 * np.abs(q).max() ** 2 * np.abs(M).sum(axis=1).max()
    assert not np.allclose(v, cgd.qp_step(sp.csc_matrix(A), q, beta)[0], atol=1e-3)


def test_length_hessian_matches_differences_of_the_gradient():
    """On a bumpy trefoil and a second component: the Hessian times a random direction
    against central differences of the length gradient."""
    comps = [trefoil(40, 0.05), regular(12, 2.0) + [9.0, 0, 0]]
    x = np.concatenate(comps)
    H = cgd.length_hessian(th.Topology(comps))
    d = np.random.default_rng(2).normal(size=x.shape)

    def grad(y):
        return cgd.length_gradient(th.Topology(split_like(y, comps))).ravel()

    h = 1e-6
    num = (grad(x + h * d) - grad(x - h * d)) / (2 * h)
    assert np.abs(H @ d.ravel() - num).max() < 1e-7 * np.abs(num).max()


def test_qp_step_with_contradicting_constraints_fails_clearly():
    """a.v >= 1 and -a.v >= 1: no move meets both; a ValueError (the descent counts the step
    as failed), not an overflow carried into the polygon."""
    import warnings
    import scipy.sparse as sp
    a = np.array([[1.0], [0.0], [0.0]])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError, match="qp_step"):
            cgd.qp_step(sp.csc_matrix(np.hstack([a, -a])), np.zeros(3), np.array([1.0, 1.0]))


def test_a_failed_qp_step_is_a_failed_step_of_the_descent(monkeypatch):
    """qp_step raising on the move itself (not only in the correction): the descent shortens
    the step and goes on."""
    real, calls = cgd.qp_step, []

    def flaky(*a, **k):
        calls.append(1)
        if len(calls) == 1:
            raise ValueError("qp_step: the iterates left the finite numbers")
        return real(*a, **k)

    monkeypatch.setattr(cgd, "qp_step", flaky)
    start = hopf(24, 1.15)
    s, c, info = cgd.tighten(start, steps=5, window=0.02)
    assert len(calls) > 1 and info["steps"] == 5
    assert s.ropelength < cgd.measure(start).ropelength


def test_qp_step_without_constraints_is_q():
    import scipy.sparse as sp
    q = np.arange(6.0)
    v, mu, _ = cgd.qp_step(sp.csc_matrix((6, 0)), q, np.zeros(0))
    assert np.array_equal(v, q) and len(mu) == 0


# ------------------------------------------------------------------ residual

@pytest.mark.parametrize("n", [7, 25, 41, 8, 100])
def test_regular_polygon_is_critical(n):
    """A regular n-gon (the tight unknot among n-gons) is held by its n kinks: the length
    gradient, radial at every vertex, is a positive sum of their gradients.  Odd n: no
    strut (the least doubly critical chord, vertex to opposite edge, is longer); even n:
    the chords across are as short as 2 MinRad and active too."""
    s = cgd.measure([regular(n, 3.0)])
    c = cgd.certificate(s)
    assert c.kinks == n
    assert (c.struts == 0) == (n % 2 == 1)
    assert c.residual < 1e-7
    assert s.ropelength == pytest.approx(n * math.tan(math.pi / n), rel=1e-12)


def test_round_hopf_link_is_critical_at_a_wide_enough_tolerance():
    """The two circles through each other's centres: every vertex of one at distance 1 from
    the vertex at the centre of the other, and these struts hold it (lambda known in closed
    form).  As polygons the edges by the centre vertices come a little closer (thickness
    1 - O(h^2), 0.24 % at 64 edges): at a tolerance of 1 % the centre struts are active and
    the residual vanishes; at 0.1 % only the edges by the centres are, which cannot hold it."""
    wide = cgd.measure(hopf(64), tol=1e-2)
    c = cgd.certificate(wide)
    assert 4 * math.pi < wide.ropelength < 4 * math.pi * 1.003
    assert c.kinks == 0 and c.loaded_struts >= 2 * 64 - 1
    assert c.residual < 1e-7
    assert cgd.certificate(cgd.measure(hopf(64), tol=1e-3)).residual > 0.5


@pytest.mark.parametrize("comps", [[regular(60, 2.0) * [1.0, 0.6, 1.0]], hopf(40, 1.15), [trefoil(150)]],
                         ids=["ellipse", "loose-hopf", "trefoil"])
def test_loose_polygons_are_far_from_critical(comps):
    """A polygon that can still get shorter at thickness 1: large residual."""
    assert cgd.certificate(cgd.measure(comps)).residual > 0.2


@pytest.mark.parametrize("window,newton", [(None, False), (0.02, False), (0.02, True)],
                         ids=["projected", "qp", "qp-newton"])
def test_descent_tightens_a_loose_hopf_link(window, newton):
    """Round circles of circumradius 1.15 (thickness below their radius): the descent brings
    the ropelength most of the way down to the round link's and lowers the residual; by
    projected steps and by steps that keep the constraints near the active ones (in the plain
    metric and in that of the length's Hessian)."""
    start = hopf(40, 1.15)
    R0 = cgd.measure(start).ropelength
    R_round = cgd.measure(hopf(40)).ropelength
    s, c, info = cgd.tighten(start, steps=150, window=window, newton=newton)
    assert info["accepted"] > 20
    assert s.D == pytest.approx(1.0, rel=1e-12)
    assert s.ropelength < R_round + 0.1 * (R0 - R_round)
    assert c.residual < 0.2
    # the projected steps slide the vertices towards even spacing; the qp steps cannot (a
    # slide moves the constraints at first order) and only keep it from running away
    assert s.T.len.max() / s.T.len.min() < (1.5 if window is None else 2.0)


# ------------------------------------------------------------------ manifest

def test_certificate_columns():
    """A result of the descent fills residual, struts and kinks; any other leaves them empty."""
    e = {"name": "3_1", "kind": "knot", "crossings": 3}
    res = {"ncomp": 1, "verified": True, "method": "homfly", "ropelength": 16.38, "D": 1.0, "L": 16.38,
           "beads": 300}
    plain = manifest.row("3_1", "ideal/ideal.txt", "3:1:1", e, res)
    assert (plain["residual"], plain["struts"], plain["kinks"]) == ("", "", "")
    cert = manifest.row("3_1", "ideal/ideal.txt", "3:1:1", e, {**res, "residual": 2.345e-4, "struts": 1700,
                                                                "kinks": 3})
    assert (cert["residual"], cert["struts"], cert["kinks"]) == ("2.35e-04", 1700, 3)
    assert manifest.COLUMNS[-3:] == ["residual", "struts", "kinks"]


# ------------------------------------------------------------------ twins

@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's unclosed files
def test_twin_is_the_same_link_in_ideal_txt():
    """--from-twin starts a TL link from the ideal.txt curve of the same table link: the seven
    links there, with as many components; none for a knot or for ideal.txt itself."""
    pytest.importorskip("database_knotinfo")
    pytest.importorskip("spherogram")
    from tight import entries, improve
    links = entries.entry_list("links")
    have = {e["name"]: improve.twin("links", e) for e in links}
    assert {k for k, v in have.items() if v is not None} == {name for name, _ in entries.LINKS7}
    for e in links:
        if have[e["name"]] is not None:
            assert len(have[e["name"]]) == e["ncomp"], e["name"]
    ideal = entries.entry_list("ideal")
    assert improve.twin("ideal", next(e for e in ideal if e["name"] == "L5a1")) is None
    assert improve.twin("11a", {"name": "K11a1", "kind": "knot"}) is None


def test_newton_correction_restores_the_broken_constraints():
    """A tight-ish trefoil at thickness 1 moved off its constraints at random: after the
    correction no active strut or kink is shorter than 1 by more than a small fraction of
    what the move broke, and the vertices moved little."""
    s = cgd.rescaled([trefoil(150, amp=0.01, seed=4)])
    rng = np.random.default_rng(9)
    moved = [c + 1e-3 * rng.normal(size=c.shape) for c in s.comps]
    before = cgd.constraint_values(cgd.measure(moved))
    fixed = cgd.corrected(moved)
    after = cgd.constraint_values(cgd.measure(fixed))
    assert 1 - before.min() > 1e-4
    assert 1 - after.min() < 0.05 * (1 - before.min())
    assert np.abs(np.concatenate(fixed) - np.concatenate(moved)).max() < 0.05


@pytest.fixture(scope="module")
def descended_hopf():
    return cgd.tighten(hopf(40, 1.15), steps=150)[0]


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_qp_correction_keeps_the_constraints_at_one(descended_hopf, seed):
    """A descended Hopf link (some 150 struts at 1) moved 1e-4 at random: the least-squares
    correction, blind to the struts at 1, pushes some below it and two rounds leave them
    1e-6 to 1e-5 short; the correction that keeps them brings every one back to rounding."""
    rng = np.random.default_rng(seed)
    moved = [c + 1e-4 * rng.normal(size=c.shape) for c in descended_hopf.comps]
    short = {qp: 1 - cgd.constraint_values(cgd.measure(cgd.corrected(moved, rounds=2, qp=qp))).min()
             for qp in (False, True)}
    assert short[True] < 1e-8
    assert short[False] > 1e-7  # the fault the qp correction mends: this fixture shows it


# ------------------------------------------------------------------ fresh starts for Fourier entries

@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's unclosed files
@pytest.mark.parametrize("seeds,faces", [([2, 1], []), ([1], [2]), ([], [1, 2])])
def test_descent_restarts_keep_the_shortest_polygon_by_its_own_thickness(monkeypatch, seeds, faces):
    """Fresh starts (other diagrams by seed, other outer faces of the table diagram) through
    the bead stage and the descent: the polygon kept is the shortest of all the starts, its
    ropelength is that of its polygonal thickness, and its certificate is its own."""
    from tight import improve
    starts = {1: trefoil(120) * 0.9, 2: trefoil(150, amp=0.05, seed=2) * 1.3}
    monkeypatch.setattr(improve, "other_diagram_curve", lambda name, seed: [starts[seed]])
    monkeypatch.setattr(improve, "face_curve", lambda name, k: [starts[k]])
    seen = []
    descend = improve.descend

    def spy(*a, **k):
        seen.append(descend(*a, **k))
        return seen[-1]

    monkeypatch.setattr(improve, "descend", spy)
    comps, R, fields = improve.descent_restarts("3_1", seeds, {"steps": 10, "h": 0.2, "target": 1e-4},
                                                faces=faces)
    assert len(seen) == 2 and seen[0][1] != seen[1][1]
    best = min(seen, key=lambda x: x[1])
    assert R == best[1] and fields == best[2]
    assert R == pytest.approx(th.polygon_thickness(comps).ropelength, rel=1e-9)
    assert fields["struts"] > 0 and 0 < fields["residual"] < 1


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's unclosed files
def test_face_starts_draw_the_table_diagram_with_another_face_outside():
    """The faces chosen for fresh starts leave out the one the table start draws outside
    (the first largest) and go largest first; each start is drawn with its own face outside
    and is the same knot."""
    pytest.importorskip("spherogram")
    from tight import diagram, improve, verify
    name = "6_2"
    link = verify.table_link(name)
    sizes = [len(f) for f in link.faces()]
    default = [F.exterior for F in diagram._orthogonal(link)]
    first = default.index(True)
    assert sizes[first] == max(sizes) and sum(default) == 1
    faces = improve.outer_faces(name, len(sizes))
    assert sorted(faces + [first]) == list(range(len(sizes)))
    assert [sizes[k] for k in faces] == sorted((sizes[k] for k in faces), reverse=True)
    for k in faces[:3]:
        assert [F.exterior for F in diagram._orthogonal(link, k)] == [i == k for i in range(len(sizes))]
        ok, method, _ = verify.verify(improve.face_curve(name, k), name, seed=5)
        assert ok, method


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's unclosed files
def test_descent_resamples_a_densely_sampled_curve():
    """A stored polygon that is a curve sampled densely (a polished result's) is taken to the
    spacing of the descent first, not descended vertex by vertex (37000 vertices ran out of
    memory); a coarse tight polygon keeps its own vertices."""
    from tight import improve
    dense = trefoil(20000) * 0.55
    comps, R, fields = improve.descend([dense], {"steps": 2, "h": 0.1, "target": 1e-4})
    spacing = np.linalg.norm(np.roll(comps[0], -1, axis=0) - comps[0], axis=1).mean()
    L0 = np.linalg.norm(np.roll(dense, -1, axis=0) - dense, axis=1).sum()
    assert len(comps[0]) == pytest.approx(L0 / 0.1, rel=0.05)
    assert R == pytest.approx(th.polygon_thickness(comps).ropelength, rel=1e-9)
    coarse = trefoil(140) * 0.55
    assert len(improve.descend([coarse], {"steps": 1, "h": 0.1, "target": 1e-4})[0][0]) == 140
    # unless asked to: a polygon critical at beads 0.15 apart is taken to a finer spacing
    L1 = np.linalg.norm(np.roll(coarse, -1, axis=0) - coarse, axis=1).sum()
    fine = improve.descend([coarse], {"steps": 1, "h": 0.1, "target": 1e-4, "resample": True})[0][0]
    assert len(fine) == pytest.approx(L1 / 0.1, rel=0.05) and len(fine) > 140
