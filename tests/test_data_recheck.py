"""Re-check the knot type of stored curves with an independent invariant: the PD code of the
sampled curve, identified by its complement (snappy) or by its HOMFLY-PT polynomial (regina);
and the recorded thickness D of every Fourier curve against the least point-tangent diameter
of the curve as stored (the thickness of a smooth curve, tools/tight/thickness.py).

A random sample (two curves per database file or point-list set, every .fseries file) runs
every time; the `slow` tests re-check every stored curve (minutes).  Needs snappy, spherogram
and regina (tools/requirements-gen.txt).
"""
import os
import random
import sys

import numpy as np
import pytest

pytest.importorskip("snappy")
pytest.importorskip("spherogram")
pytest.importorskip("regina")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tight import textfmt, thickness, verify  # noqa: E402

RES = os.path.join(ROOT, "resources")


def _manifest():
    p = os.path.join(RES, "manifest.tsv")
    if not os.path.exists(p):
        return []
    with open(p) as f:
        hdr = f.readline().rstrip("\n").split("\t")
        return [dict(zip(hdr, l.rstrip("\n").split("\t"))) for l in f]


def _sample_curve(A0, A, B, L):
    m = max(300, int(12 * L))
    k = np.arange(1, len(A) + 1)
    s = np.linspace(0, 2 * np.pi, m, endpoint=False)
    return A0 + np.cos(np.outer(s, k)) @ A + np.sin(np.outer(s, k)) @ B


_texts = {}


def fourier_of(row):
    """(recorded D, [(component length, (A0, A, B)), ...]) of a Fourier curve's row: D from
    the entry's text (databases) or the manifest (.fseries files)."""
    f = row["file"]
    if f not in _texts:
        with open(os.path.join(RES, f)) as fh:
            _texts[f] = fh.read()
    text = _texts[f]
    if f.startswith("knot_fseries/"):
        rows = textfmt.parse_fseries(text)[0][1]
        A, B = rows[:, [0, 2, 4]], rows[:, [1, 3, 5]]
        return float(row["thickness"]), [(float(row["length"]), (np.zeros(3), A, B))]
    tag = "TL" if "idealLinks" in f else ("HT" if "_11" in f else "AB")
    start = text.find(f'<{tag} Id="{row["entry"]}"')
    end = text.find(f"</{tag}>", start)
    ent = textfmt.parse_entries(text[start:end + len(tag) + 3], tag)[0]
    return float(ent["attrs"]["D"]), [(float(sa.get("L", row["length"])), c) for sa, c in ent["curves"]]


def curves_of(row):
    if "ideal_12_data" in row["file"]:
        return [np.loadtxt(os.path.join(RES, row["file"]))]
    return [_sample_curve(*c, Lc) for Lc, c in fourier_of(row)[1]]


def _rows(sample_per_file):
    rows = [r for r in _manifest() if r["key"] != "1_1"]
    if sample_per_file is None:
        return rows
    by = {}
    for r in rows:
        g = "12" if "ideal_12_data" in r["file"] else r["file"]
        by.setdefault(g, []).append(r)
    rng = random.Random()
    out = []
    for g, rs in sorted(by.items()):
        out += rng.sample(rs, min(sample_per_file, len(rs)))
    return out


def _check(row):
    comps = curves_of(row)
    assert len(comps) == int(row["components"])
    ok, method, detail = verify.verify(comps, row["type"], seed=random.randrange(1 << 30))
    assert ok, (method, detail)


SAMPLE = _rows(2)


@pytest.mark.skipif(not SAMPLE, reason="no generated data")
@pytest.mark.parametrize("row", SAMPLE, ids=lambda r: f"{r['file']}:{r['key']}")
def test_random_sample_has_its_type(row):
    _check(row)


@pytest.mark.slow
@pytest.mark.skipif(not SAMPLE, reason="no generated data")
def test_every_stored_curve_has_its_type():
    bad = []
    for row in _rows(None):
        try:
            _check(row)
        except AssertionError as e:
            bad.append((row["file"], row["key"], str(e)))
    assert not bad, bad[:10]


def _thickness_shortfall(row):
    """How far the point-tangent diameter of a Fourier curve is below its recorded D
    (relative; <= 0 where D is true of the curve)."""
    D, comps = fourier_of(row)
    pt = thickness.point_tangent_diameter([c for _, c in comps])["diameter"]
    return 1 - pt / D


# the written D has six decimals
D_ROUNDING = 2e-6
# two entries per database file, as above, and four .fseries files
FOURIER_SAMPLE = [r for r in SAMPLE if r["file"].startswith("ideal/") and "ideal_12_data" not in r["file"]]
FOURIER_SAMPLE += random.Random().sample([r for r in SAMPLE if r["file"].startswith("knot_fseries/")],
                                         min(4, sum(r["file"].startswith("knot_fseries/") for r in SAMPLE)))


@pytest.mark.skipif(not FOURIER_SAMPLE, reason="no generated data")
@pytest.mark.parametrize("row", FOURIER_SAMPLE, ids=lambda r: f"{r['file']}:{r['key']}")
def test_random_sample_is_as_thick_as_recorded(row):
    assert _thickness_shortfall(row) <= D_ROUNDING


@pytest.mark.slow
@pytest.mark.skipif(not FOURIER_SAMPLE, reason="no generated data")
def test_every_fourier_curve_is_as_thick_as_recorded():
    bad = [(r["file"], r["key"], f"{x:.2e}") for r in _rows(None) if "ideal_12_data" not in r["file"]
           for x in [_thickness_shortfall(r)] if x > D_ROUNDING]
    assert not bad, (len(bad), bad[:10])
