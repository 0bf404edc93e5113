"""Thickness of closed polygons as polygons (kvor.polygon_thickness, the core's search), checked
against the generator's independent NumPy enumeration of every pair (tools/tight/thickness.py)
and against closed forms."""
import math
import sys
from pathlib import Path

import numpy as np
import pytest

import kvor

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="module")
def reference():
    sys.path.insert(0, str(ROOT / "tools"))
    try:
        from tight.thickness import polygon_thickness
    finally:
        sys.path.remove(str(ROOT / "tools"))
    return polygon_thickness


def ngon(n, r=1.0, z=0.0, centre=(0.0, 0.0), plane="xy"):
    t = 2 * np.pi * np.arange(n) / n
    a, b = centre[0] + r * np.cos(t), centre[1] + r * np.sin(t)
    c = np.full(n, z)
    return np.stack([a, b, c] if plane == "xy" else [a, c, b], axis=1)


def square(side=1.0, z=0.0):
    return np.array([[0, 0, z], [side, 0, z], [side, side, z], [0, side, z]], dtype=float)


def notched_square():
    """A large square with one short sharp spike: the curvature bound is tiny, every doubly
    critical pair is far (the search has to widen its radius several times)."""
    return np.array([[0, 0, 0], [10, 0, 0], [10, 10, 0], [5.01, 10, 0], [5, 10.3, 0], [4.99, 10, 0],
                     [0, 10, 0]], dtype=float)


def uneven_knot():
    rng = np.random.default_rng(7)
    t = np.sort(rng.uniform(0, 2 * np.pi, 157))
    p = np.stack([np.sin(t) + 2 * np.sin(2 * t), np.cos(t) - 2 * np.cos(2 * t), -np.sin(3 * t)], axis=1)
    return p + 0.01 * rng.standard_normal(p.shape)


CASES = {
    "12a1 point list": lambda: [np.loadtxt(ROOT / "resources/ideal/ideal_12_data/12a1.txt")],
    "trefoil, uneven vertices": lambda: [uneven_knot()],
    "Hopf link of 64-gons": lambda: [ngon(64), ngon(64, centre=(1.0, 0.0), plane="xz")],
    # corner above corner and edge above edge at the same distance: the tie goes to the vertices
    "stacked squares": lambda: [square(), square(z=0.4)],
    "notched square": lambda: [notched_square()],
    "tight 7_4 at 400 points": lambda: [kvor.knot("7_4").to_curve(400).points],
}


@pytest.mark.parametrize("case", CASES)
def test_same_thickness_constraint_and_chord_as_the_pair_enumeration(reference, case):
    comps = CASES[case]()
    ours, ref = kvor.polygon_thickness(comps), reference(comps)
    assert ours.thickness == pytest.approx(ref.thickness, rel=1e-12, abs=0)
    assert ours.min_rad == pytest.approx(ref.min_rad, rel=1e-12, abs=0)
    assert ours.dcsd == pytest.approx(ref.dcsd, rel=1e-12, abs=0)
    assert ours.length == pytest.approx(ref.length, rel=1e-12, abs=0)
    assert ours.kind == ref.kind
    assert ours.where[: len(ref.where)] == ref.where
    np.testing.assert_allclose(ours.chord, np.array(ref.chord), rtol=0, atol=1e-12)


@pytest.mark.parametrize("n", [5, 12, 100])
def test_regular_polygon_is_bounded_by_its_vertex_radius(n):
    t = kvor.polygon_thickness([ngon(n, r=2.0)])
    assert t.kind == "curvature"
    assert t.thickness == pytest.approx(4.0 * math.cos(math.pi / n), rel=1e-14)
    assert kvor.Curve(ngon(n, r=2.0)).ropelength() == pytest.approx(n * math.tan(math.pi / n), rel=1e-14)


def test_stacked_squares_touch_at_their_distance():
    t = kvor.polygon_thickness([square(), square(z=0.4)])
    assert (t.kind, t.thickness) == ("vertex-vertex", pytest.approx(0.4, rel=1e-15))


def test_notched_square_reports_its_far_doubly_critical_distance():
    t = kvor.polygon_thickness([notched_square()])
    assert t.kind == "curvature" and t.thickness < 0.02
    assert t.dcsd == pytest.approx(10.0, rel=1e-15)  # the two sides of the square


def test_point_lists_load_with_the_thickness_the_manifest_gives():
    import csv

    with (ROOT / "resources" / "manifest.tsv").open() as fh:
        rows = {r["key"]: r for r in csv.DictReader(fh, delimiter="\t")}
    for name, key in (("12a_1", "K12a1"), ("12n_888", "K12n888")):
        k = kvor.knot(name)
        assert f"{k.thickness():.6f}" == rows[key]["thickness"]
        assert f"{k.ropelength():.6f}" == rows[key]["ropelength"]


def test_link_thickness_is_that_of_its_components_together():
    a, b = ngon(64), ngon(64, centre=(1.0, 0.0), plane="xz")
    link = kvor.Link([a, b])
    assert link.thickness() == kvor.polygon_thickness([a, b]).thickness
    assert link.thickness() < min(kvor.Curve(a).thickness(), kvor.Curve(b).thickness())


@pytest.mark.parametrize(
    "comps, message",
    [
        ([np.zeros((2, 3))], "at least 3"),
        ([np.array([[0, 0, 0], [0, 0, 0], [1, 0, 0.0]])], "coincide"),
        ([np.array([[0, 0, 0], [1, 0, 0], [np.nan, 1, 0.0]])], "finite"),
        ([np.zeros((4, 2))], r"\(N, 3\)"),
        ([], "at least one component"),
    ],
)
def test_malformed_polygons_are_refused(comps, message):
    with pytest.raises(ValueError, match=message):
        kvor.polygon_thickness(comps)


def test_fourier_curves_must_be_sampled_first():
    with pytest.raises(TypeError, match="to_curve"):
        kvor.polygon_thickness(kvor.knot("3_1"))
