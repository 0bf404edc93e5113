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
