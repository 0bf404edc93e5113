"""Polishing a committed Fourier curve in coefficient space, tools/tight/improve.py
(polish_entry): the fit deviation allowed is kept by going only part of the way, and only a
better, verified curve is stored."""
import os
import sys

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
improve = pytest.importorskip("tight.improve")
store = pytest.importorskip("tight.store")
pytestmark = pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's files


@pytest.fixture
def trefoil(tmp_path, monkeypatch):
    monkeypatch.setattr(store, "CONTINUED", str(tmp_path))
    e = next(x for x in improve.entries.entry_list("ideal") if x["key"] == "3_1")
    if improve.committed.row("ideal", "3_1") is None:
        pytest.skip("ideal.txt not generated")
    return e, tmp_path / "ideal"


def _polish_to(shift):
    """An fpolish.polish that moves the curve by `shift` along z in its first harmonic (a
    rigid change of shape of known size) and reports a scale factor of 1."""
    def f(A, B, extra=0, log=None, **kw):
        A2 = A.copy()
        A2[0, 2] += shift
        return A2, B.copy(), 0.0, 1.0
    return f


@pytest.mark.parametrize("shift", [5e-4, 4e-3])
def test_deviation_stays_within_what_the_entry_allows(trefoil, monkeypatch, shift):
    e, folder = trefoil
    monkeypatch.setattr(improve.fpolish, "polish", _polish_to(shift))
    monkeypatch.setattr(improve.verify, "verify", lambda comps, name, seed=0: (True, "stub", name))
    row = improve.committed.row("ideal", "3_1")
    res, status, old = improve.polish_entry("ideal", e)
    limit = max(float(row["fit_dev"]), improve.policy.TOL)
    assert res["fit_dev"][0] <= limit
    if shift > limit:
        # part of the way: the deviation is close to the limit, not to the full shift
        assert res["fit_dev"][0] > 0.8 * limit
    else:
        assert res["fit_dev"][0] == pytest.approx(shift, rel=0.1)
    # stored exactly when it is better by the one rule (a bend of 4e-3 is clearly longer;
    # one of 5e-4 moves the ropelength by about the rounding of the written digits)
    better = improve.policy.better(improve.policy.of_result(res), improve.policy.of_row(row),
                                   improve.policy.entry_envelope(e))
    assert (status == "kept") == better == (folder / "3_1.json").exists()
    if shift > limit:
        assert res["ropelength"] > old * (1 + 1e-5) and not better


# ------------------------------------------------------------------ the fit held near its polygon

def stadium(h, r, a=2.0):
    """A closed planar polygon, beads h apart: two half circles of radius r joined by straight
    runs of length a (its curvature jumps from 0 to 1/r where they meet)."""
    L = 2 * a + 2 * np.pi * r
    n = int(round(L / h))
    pts = []
    for u in np.arange(n) * L / n:
        if u < a:
            pts.append((u - a / 2, -r))
        elif u < a + np.pi * r:
            t = (u - a) / r
            pts.append((a / 2 + r * np.sin(t), -r * np.cos(t)))
        elif u < 2 * a + np.pi * r:
            pts.append((a / 2 - (u - a - np.pi * r), r))
        else:
            t = (u - 2 * a - np.pi * r) / r
            pts.append((-a / 2 - r * np.sin(t), r * np.cos(t)))
    return np.c_[np.array(pts), np.zeros(n)]


def test_anchored_polish_takes_out_the_fits_overshoot_within_tolerance():
    """The fit within 1e-3 of a stadium overshoots in curvature where the arcs meet the
    straight runs, and that sets its thickness; held within the tolerance of every bead, the
    polish takes most of it out.  The deviation it returns is the curve's own (the largest
    distance from a bead to the curve)."""
    from tight import fpolish, geom, pipeline
    c = stadium(0.1, 0.6)
    (A0, A, B, dev), = pipeline.fit_tolerance([c], 1e-3, 150, h_up=0.02)[0]
    g = geom.curve_geometry([(A0, A, B)])
    assert 2 * g["rho_min"] < 0.95 * 1.2  # the overshoot: twice the arcs' radius is 1.2
    ((A2, B2),), R, dev2 = fpolish.anchored([c], [(A0, A, B)], 1e-3)
    g2 = geom.curve_geometry([(A0, A2, B2)])
    assert R == pytest.approx(g2["L"] / g2["D"], rel=1e-12)
    assert R < 0.98 * g["L"] / g["D"]
    assert dev2 == geom.bead_distance(c, A0, A2, B2) and dev2 <= 1e-3


def test_anchored_polish_returns_the_fit_when_nothing_is_within_tolerance():
    from tight import fpolish, geom
    c = stadium(0.1, 0.6)
    A0, A, B = geom.fourier_fit(c, 6)
    ((A2, B2),), R, dev = fpolish.anchored([c], [(A0, A, B)], 1e-5, iters=200)
    assert np.array_equal(A2, A) and np.array_equal(B2, B)
    assert dev == geom.bead_distance(c, A0, A, B) > 1e-5


def test_nearest_points_on_a_circle():
    """Beads off the unit circle at known angles and radii: the nearest curve point's
    parameter is the bead's angle, its distance the radial offset."""
    from tight import geom
    rng = np.random.default_rng(3)
    ang = np.sort(rng.uniform(0, 2 * np.pi, 50))
    rad = 1 + rng.uniform(-0.01, 0.01, 50)
    c = np.c_[rad * np.cos(ang), rad * np.sin(ang), np.zeros(50)]
    A, B = np.array([[1.0, 0, 0]]), np.array([[0, 1.0, 0]])
    par, d = geom.nearest_points(c, np.zeros(3), A, B)
    assert np.allclose(par, ang, atol=1e-4)  # a sample spacing is 3e-3
    # the chords between samples lie inside the circle by (3e-3)^2 / 8
    assert np.allclose(d, np.abs(rad - 1), atol=2e-6)
    assert geom.bead_distance(c, np.zeros(3), A, B) == pytest.approx(np.abs(rad - 1).max(), abs=2e-6)


@pytest.mark.parametrize("succeeds_at", [180, None])
def test_anchored_fit_goes_up_in_harmonics_until_the_polish_is_within_tolerance(monkeypatch, succeeds_at):
    """The anchored polish is tried at more harmonics where it left a bead beyond the
    tolerance (it returns the fit itself then); the first count that succeeds gives the fit,
    with its count, ropelength and deviation; None if none does."""
    from tight import fpolish
    t = 2 * np.pi * np.arange(200) / 200
    c = np.c_[(2 + np.cos(3 * t)) * np.cos(2 * t), (2 + np.cos(3 * t)) * np.sin(2 * t), np.sin(3 * t)] * 0.6
    seen = []

    def fake(comps, fits, tol, log=None, **kw):
        (A0, A, B), = fits
        seen.append(len(A))
        if len(A) != succeeds_at:
            return [(A, B)], 99.0, 0.5 * tol if len(A) == 150 else 2 * tol  # the fit itself
        A2 = A.copy()
        A2[0, 2] += 4e-4  # a move of known size: the bead distance it gives is about that
        return [(A2, B.copy())], 12.0, 5e-4

    monkeypatch.setattr(fpolish, "anchored", fake)
    out = improve.anchored_fit([c], 150, None)
    if succeeds_at is None:
        assert out is None and seen == [150, 180, 200]
    else:
        fits, tried = out
        assert seen == [150, 180]
        (A0, A, B, dev), = fits
        assert len(A) == 180 and tried == [[(180, 12.0, dev)]]
        assert dev == improve.geom.bead_distance(c, A0, A, B) and 2e-4 < dev < 1e-3


def test_curvature_slack_finds_a_fit_set_by_its_overshoot():
    """The fit of the stadium is thinner by curvature (its overshoot) than by distance, by
    more than the fraction the anchored polish leaves."""
    from tight import fpolish, pipeline
    c = stadium(0.1, 0.6)
    (A0, A, B, _), = pipeline.fit_tolerance([c], 1e-3, 150, h_up=0.02)[0]
    slack = improve.curvature_slack([(A0, A, B)])
    assert slack > 0.05
    ((A2, B2),), _, _ = fpolish.anchored([c], [(A0, A, B)], 1e-3)
    assert improve.curvature_slack([(A0, A2, B2)]) < 0.7 * slack


def _two_stadiums(gap):
    """Two stadiums (as above) in parallel planes `gap` apart, the second turned a quarter."""
    c1 = stadium(0.1, 0.6)
    c2 = stadium(0.1, 0.6)[:, [1, 0, 2]] + [0.0, 0.0, gap]
    return [c1, c2]


def test_polish_objective_gradient_matches_differences_on_two_components():
    """The penalised length of two components with every term active (a pair of the two
    closer than 1, curvature over the bound, beads beyond their anchor distance): its
    gradient along a random direction agrees with a central difference."""
    from tight import fpolish, geom
    comps = _two_stadiums(0.9)
    fits = [geom.fourier_fit(c, 12) for c in comps]
    bases, mseps = fpolish._setup([geom.polygon_length(c) for c in comps], [12, 12], 50, 2.0)
    anchors = [(np.hstack(fpolish._basis_at(12, geom.nearest_points(c, *f)[0])), c - f[0], 1e-4)
               for c, f in zip(comps, fits)]
    A0s = [f[0] for f in fits]
    Cfs = [np.vstack([A, B]) for _, A, B in fits]
    ci, cj = fpolish._candidates(bases, A0s, Cfs, mseps)
    n1 = bases[0].m
    assert ((ci < n1) != (cj < n1)).any()  # pairs of the two components are in
    f = fpolish._objective(bases, A0s, anchors=anchors, kmax=1.0)
    v = np.concatenate([Cf.ravel() for Cf in Cfs])
    d = np.random.default_rng(5).normal(size=v.size)
    E, G = f(v, ci, cj, 1e3)
    h = 1e-6
    num = (f(v + h * d, ci, cj, 1e3)[0] - f(v - h * d, ci, cj, 1e3)[0]) / (2 * h)
    assert G @ d == pytest.approx(num, rel=1e-6)


def test_fft_samples_and_adjoint_are_the_literal_sums():
    """The curve and its two derivatives at m equally spaced parameters, and the gradient of
    a linear function of them, against the sums over cos ks and sin ks written out."""
    from tight import fpolish
    nh, m = 7, 40
    rng = np.random.default_rng(4)
    Cf = rng.normal(size=(2 * nh, 3))
    s = 2 * np.pi * np.arange(m) / m
    k = np.arange(1, nh + 1)
    C, S = np.cos(np.outer(s, k)), np.sin(np.outer(s, k))
    P = [np.hstack([C, S]), np.hstack([-S * k, C * k]), np.hstack([-C * k ** 2, -S * k ** 2])]
    b = fpolish._Basis(nh, m)
    for got, Pp in zip(b.samples(Cf), P):
        assert np.allclose(got, Pp @ Cf, rtol=0, atol=1e-12 * np.abs(Pp @ Cf).max())
    g = [rng.normal(size=(m, 3)) for _ in range(3)]
    want = sum(Pp.T @ gp for Pp, gp in zip(P, g))
    assert np.allclose(b.adjoint(*g), want, rtol=0, atol=1e-12 * np.abs(want).max())
    with pytest.raises(ValueError, match="cannot carry"):
        fpolish._Basis(20, 40)


def test_polish_candidates_take_every_close_pair_of_two_components():
    """Pairs of one component come in only beyond its separation along the curve; pairs of
    two components at any place."""
    from tight import fpolish
    c1 = np.c_[np.cos(np.arange(40) * np.pi / 20), np.sin(np.arange(40) * np.pi / 20), np.zeros(40)] * 3
    c2 = c1 + [0.0, 0.0, 0.5]  # every bead 0.5 above a bead of c1
    bases, _ = fpolish._setup([2 * np.pi * 3] * 2, [1, 1], 40 / (6 * np.pi), 2.0)
    Cfs = [np.array([[3.0, 0, 0], [0, 3.0, 0]])] * 2
    ci, cj = fpolish._candidates(bases, [np.zeros(3), np.array([0.0, 0, 0.5])], Cfs, [2, 2])
    pairs = {(int(a), int(b)) for a, b in zip(ci, cj)}
    assert {(i, 40 + i) for i in range(40)} <= pairs  # each bead with the one above it
    assert all(b >= 40 and a < 40 for a, b in pairs)  # neighbours (0.47 apart) are too close along
    assert np.allclose(c2, bases[1].samples(Cfs[1], 1)[0] + [0, 0, 0.5])


def test_anchored_polish_of_a_link_takes_out_the_overshoot_of_every_component():
    """Two stadiums far apart, fitted together: the polish of both at once is shorter than
    the fits, each component within tolerance of its own beads."""
    from tight import fpolish, geom, pipeline
    comps = _two_stadiums(3.0)
    fits = [f[:3] for f in pipeline.fit_tolerance(comps, 1e-3, 150, h_up=0.02)[0]]
    g = geom.curve_geometry(fits)
    AB, R, dev = fpolish.anchored(comps, fits, 1e-3)
    out = [(A0, A, B) for (A0, _, _), (A, B) in zip(fits, AB)]
    g2 = geom.curve_geometry(out)
    assert R == pytest.approx(g2["L"] / g2["D"], rel=1e-12) and R < 0.98 * g["L"] / g["D"]
    devs = [geom.bead_distance(c, *f) for c, f in zip(comps, out)]
    assert max(devs) == dev <= 1e-3
