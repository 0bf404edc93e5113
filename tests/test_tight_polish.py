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
    polish takes most of it out.  The deviation it returns is the curve's own."""
    from tight import fpolish, geom, pipeline
    c = stadium(0.1, 0.6)
    (A0, A, B, dev), = pipeline.fit_tolerance([c], 1e-3, 150, h_up=0.02)[0]
    g = geom.curve_geometry([(A0, A, B)])
    assert 2 * g["rho_min"] < 0.95 * 1.2  # the overshoot: twice the arcs' radius is 1.2
    A2, B2, R, dev2 = fpolish.anchored(c, A0, A, B, 1e-3)
    g2 = geom.curve_geometry([(A0, A2, B2)])
    assert R == pytest.approx(g2["L"] / g2["D"], rel=1e-12)
    assert R < 0.98 * g["L"] / g["D"]
    assert dev2 == geom.fit_deviation(c, A0, A2, B2) and dev2 <= 1e-3


def test_anchored_polish_returns_the_fit_when_nothing_is_within_tolerance():
    from tight import fpolish, geom
    c = stadium(0.1, 0.6)
    A0, A, B = geom.fourier_fit(c, 6)
    A2, B2, R, dev = fpolish.anchored(c, A0, A, B, 1e-5, iters=200)
    assert np.array_equal(A2, A) and np.array_equal(B2, B)
    assert dev == geom.fit_deviation(c, A0, A, B) > 1e-5
