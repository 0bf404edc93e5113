"""kvor.Curve, kvor.FourierCurve, kvor.Link: validation, arrays in and out, geometry and topology."""
import math
import pickle

import numpy as np
import pytest

import _bindings
import kvor


def torus_knot(p, q, n, r=2.0):
    t = np.arange(n) * 2 * np.pi / n
    rho = r + np.cos(q * t)
    return np.c_[rho * np.cos(p * t), rho * np.sin(p * t), np.sin(q * t)]


def circle(radius, n, center=(0.0, 0.0, 0.0)):
    t = np.arange(n) * 2 * np.pi / n
    return np.c_[radius * np.cos(t), radius * np.sin(t), np.zeros(n)] + np.asarray(center)


@pytest.fixture(scope="module")
def trefoil():
    return kvor.Curve(torus_knot(2, 3, 240), name="T(2,3)")


@pytest.mark.parametrize(
    "points, message",
    [
        (np.zeros((5, 2)), r"expected an \(N, 3\) array"),
        (np.zeros((3, 5, 3)), r"expected an \(N, 3\) array"),
        (np.zeros(9), r"expected an \(N, 3\) array"),
        ([[0, 0, 0], [1, 0, 0]], "at least 3 points"),
        (np.r_[circle(1, 6), [[np.nan, 0, 0]]], "finite"),
        (np.r_[circle(1, 6), [[np.inf, 0, 0]]], "finite"),
        ([["a", "b", "c"]] * 4, "array of numbers"),
        ([[0, 0], [1, 1, 1], [2, 2, 2]], "array of numbers"),
        ([[1, 2, 3]] * 5, "all points coincide"),
    ],
)
def test_malformed_points_raise_value_error(points, message):
    with pytest.raises(ValueError, match=message):
        kvor.Curve(points)


def test_points_are_a_read_only_copy():
    source = circle(1.0, 8)
    c = kvor.Curve(source)
    source[0, 0] = 99.0
    assert c.points[0, 0] == 1.0
    assert c.points.dtype == np.float64 and c.points.shape == (8, 3)
    with pytest.raises(ValueError):
        c.points[0, 0] = 5.0
    assert np.array_equal(np.asarray(c), c.points) and len(c) == 8


def test_repeated_closing_point_is_dropped():
    pts = circle(1.0, 10)
    assert kvor.Curve(np.r_[pts, pts[:1]]) == kvor.Curve(pts)


def test_integer_and_list_input_is_converted():
    square = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
    c = kvor.Curve(square)
    assert c.points.dtype == np.float64
    assert c.length == 4.0  # closing edge included


@pytest.mark.parametrize("radius, n", [(1.0, 400), (3.5, 400), (0.01, 1000)])
def test_curvature_is_per_unit_length(radius, n):
    kappa = kvor.Curve(circle(radius, n)).curvature
    assert kappa.shape == (n,)
    np.testing.assert_allclose(kappa, 1.0 / radius, rtol=1e-4)


def test_curvature_and_torsion_scale_inversely_with_size(trefoil):
    big = kvor.Curve(trefoil.points * 3.0)
    np.testing.assert_allclose(big.curvature, trefoil.curvature / 3.0, rtol=1e-10)
    np.testing.assert_allclose(big.torsion, trefoil.torsion / 3.0, rtol=1e-10)


def test_torsion_of_a_closed_curve():
    assert np.abs(kvor.Curve(circle(2.0, 50) + [0, 0, 1]).torsion).max() < 1e-12  # planar
    # a (1, q) torus curve winds like a helix around the core circle of the torus; its torsion
    # changes sign with the mirror image and stays finite at the seam (point 0)
    c = kvor.Curve(torus_knot(1, 5, 600, r=4.0))
    tau = c.torsion
    assert np.isfinite(tau).all()
    np.testing.assert_allclose(c.mirrored().torsion, -tau, atol=1e-9)
    # rolling the start point only rolls the values (no open ends)
    np.testing.assert_allclose(kvor.Curve(np.roll(c.points, 17, axis=0)).torsion, np.roll(tau, 17), atol=1e-9)


def test_closed_writhe_includes_the_closing_edge(trefoil):
    pts = trefoil.points
    closed = trefoil.writhe()
    assert closed == _bindings.compute_writhe(np.r_[pts, pts[:1]].tolist())
    # the core's open-polyline writhe depends on where the curve starts; the closed one does not
    rolled = [kvor.Curve(np.roll(pts, k, axis=0)).writhe() for k in (0, 37, 101)]
    np.testing.assert_allclose(rolled, closed, atol=1e-10)
    open_values = [_bindings.compute_writhe(np.roll(pts, k, axis=0).tolist()) for k in (0, 37, 101)]
    assert max(abs(v - closed) for v in open_values) > 1e-4
    assert trefoil.mirrored().writhe() == pytest.approx(-closed, abs=1e-10)


def test_crossing_number_and_library_pd(trefoil):
    assert trefoil.crossing_number() == 3
    code = trefoil.pd_library()
    assert code.dtype == np.int64 and code.ndim == 2 and code.shape[1] == 4
    labels, counts = np.unique(code, return_counts=True)
    assert (counts == 2).all() and labels.tolist() == list(range(1, 2 * len(code) + 1))
    with pytest.raises(ValueError, match="directions"):
        trefoil.crossing_number(directions=0)


def test_hyperbolic_volume_of_the_figure_eight():
    assert kvor.knot("4_1").hyperbolic_volume() == pytest.approx(2.029883212819307, abs=1e-6)


def test_resample_is_even_in_arc_length(trefoil):
    uneven = kvor.Curve(np.r_[trefoil.points[:100:5], trefoil.points[100:]])
    even = uneven.resample(301)
    steps = np.linalg.norm(np.diff(np.r_[even.points, even.points[:1]], axis=0), axis=1)
    assert len(even) == 301
    assert steps.max() / steps.min() < 1.05
    assert even.length == pytest.approx(uneven.length, rel=1e-3)


def test_centered_and_mirrored(trefoil):
    moved = kvor.Curve(trefoil.points + [5.0, -2.0, 1.0], name=trefoil.name)
    np.testing.assert_allclose(moved.centered().points.mean(axis=0), 0.0, atol=1e-12)
    assert moved.centered().name == trefoil.name
    mirror = moved.mirrored()
    np.testing.assert_array_equal(mirror.points[:, :2], moved.points[:, :2])
    np.testing.assert_array_equal(mirror.points[:, 2], -moved.points[:, 2])


@pytest.mark.parametrize("suffix", [".npy", ".txt", ".dat"])
def test_save_and_load_round_trip_bit_for_bit(tmp_path, trefoil, suffix):
    path = tmp_path / f"curve{suffix}"
    trefoil.save(path)
    assert np.array_equal(kvor.Curve.load(path).points, trefoil.points)


@pytest.fixture(scope="module")
def generator_table():
    """The generator's measurements of the database curves, by table name."""
    import csv
    from pathlib import Path

    manifest = Path(__file__).resolve().parents[1] / "resources" / "manifest.tsv"
    with manifest.open() as fh:  # database rows (keys also name .fseries files)
        return {r["key"]: r for r in csv.DictReader(fh, delimiter="\t") if r["file"].startswith("ideal/")}


@pytest.mark.parametrize(
    "name, key",
    [("3_1", "3_1"), ("7_4", "7_4"), ("10_161", "10_161"), ("K11a56", "K11a56")],
)
def test_thickness_and_ropelength_of_stored_tight_knots(generator_table, name, key):
    """Our measure agrees with the generator's (tight curves have narrow curvature peaks)."""
    k = kvor.knot(name)
    row = generator_table[key]
    assert k.thickness() == pytest.approx(float(row["thickness"]), abs=2e-4)
    assert k.ropelength() == pytest.approx(float(row["ropelength"]), rel=2e-4)


@pytest.mark.parametrize("name, key", [("12a_1", "K12a1"), ("12n_888", "K12n888")])
def test_generator_table_measures_the_stored_point_lists_as_polygons(generator_table, name, key):
    """The 12-crossing point lists as kvor loads them are the polygons whose length, thickness
    (Rawdon's polygonal thickness, the generator's tools/tight/thickness.py) and ropelength the
    generator's table gives, with their point count."""
    import sys
    from pathlib import Path

    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
    polygon = pytest.importorskip("tight.thickness").polygon_thickness
    k = kvor.knot(name)
    row = generator_table[key]
    t = polygon([k.points])
    assert (f"{t.length:.6f}", f"{t.thickness:.6f}", f"{t.ropelength:.6f}") == (
        row["length"], row["thickness"], row["ropelength"])
    assert len(k) == int(row["beads"])


def test_thickness_of_a_circle_is_its_diameter():
    assert kvor.Curve(circle(2.0, 500)).thickness() == pytest.approx(4.0, rel=1e-4)
    assert kvor.Curve(circle(2.0, 500)).ropelength() == pytest.approx(np.pi, rel=1e-4)


# --- FourierCurve ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def trefoil_fourier():
    return kvor.knot("3_1p")


def test_fourier_curve_from_block_and_from_arrays_agree(trefoil_fourier):
    block = _bindings.load_embedded_knot_block("3_1p")
    from_block = kvor.FourierCurve(block)
    from_arrays = kvor.FourierCurve(np.c_[block.a_x, block.a_y, block.a_z], np.c_[block.b_x, block.b_y, block.b_z],
                                    header=block.header)
    assert from_block == from_arrays
    assert from_block.harmonics == len(block.a_x)
    assert kvor.asdict(from_block.block) == kvor.asdict(block)


def test_fourier_points_and_exact_geometry(trefoil_fourier):
    f = trefoil_fourier
    pts = f.points(64)
    assert pts.shape == (64, 3) and pts.dtype == np.float64
    s = 2 * np.pi * np.arange(64) / 64
    expected = sum(np.outer(np.cos((j + 1) * s), f.a[j]) + np.outer(np.sin((j + 1) * s), f.b[j])
                   for j in range(f.harmonics))
    np.testing.assert_allclose(pts, expected, atol=1e-12)
    # the exact length is the limit of the polygon lengths
    assert f.to_curve(4000).length == pytest.approx(f.length, rel=1e-5)
    assert f.to_curve(4000).length < f.length
    kappa = f.curvature(4000)
    np.testing.assert_allclose(f.to_curve(4000).curvature, kappa, rtol=1e-3, atol=1e-3)


def test_fourier_offset_moves_points_only():
    f = kvor.link("2:2:1").components[1]
    assert np.any(f.offset != 0)
    np.testing.assert_allclose(f.points(50) - f.offset, f.centered().points(50), atol=1e-12)
    assert f.length == f.centered().length


def test_describe_gives_the_closed_writhe(trefoil_fourier):
    d = trefoil_fourier.describe(512)
    assert d.writhe == pytest.approx(trefoil_fourier.to_curve(512).writhe(), abs=1e-12)
    core = _bindings.describe_fourier_block(trefoil_fourier.block, 512)
    assert d.L == core.L and d.mode_energy == list(core.mode_energy)
    assert abs(core.writhe - d.writhe) > 1e-6  # the core's record leaves the closing edge out


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((np.zeros((3, 3)), np.zeros((4, 3))), ValueError, "differ in shape"),
        ((np.zeros((3, 2)), np.zeros((3, 2))), ValueError, r"\(N, 3\)"),
        ((np.zeros((3, 3)),), TypeError, "sine coefficients"),
        ((_bindings.FourierBlock(), np.zeros((3, 3))), TypeError, "either a FourierBlock"),
        ((_bindings.FourierBlock(),), ValueError, "no harmonics"),
    ],
)
def test_malformed_fourier_input(args, error, message):
    with pytest.raises(error, match=message):
        kvor.FourierCurve(*args)


def test_fourier_block_with_uneven_lists_is_refused():
    block = _bindings.FourierBlock()
    block.a_x, block.b_x, block.a_y, block.b_y, block.a_z, block.b_z = [1.0], [0.0], [0.0], [1.0], [0.0], []
    with pytest.raises(ValueError, match="differ in length"):
        kvor.FourierCurve(block)


@pytest.mark.parametrize("n", [0, -5, 2.5, True])
def test_bad_sample_counts(trefoil_fourier, n):
    with pytest.raises((ValueError, TypeError)):
        trefoil_fourier.points(n)


# --- Link -------------------------------------------------------------------------------------

def test_linking_matrix_of_hopf_and_its_reversal():
    a = circle(1.0, 80)
    b = circle(1.0, 80)[:, [1, 2, 0]] + [1.0, 0.0, 0.0]  # through the first disc
    hopf = kvor.Link([a, b])
    m = hopf.linking_matrix()
    assert m.dtype == np.int64 and abs(m[0, 1]) == 1 and m[0, 1] == m[1, 0] and m[0, 0] == 0
    assert kvor.Link([a, b[::-1]]).linking_matrix()[0, 1] == -m[0, 1]
    apart = kvor.Link([a, b + [5.0, 0, 0]])
    assert apart.linking_matrix()[0, 1] == 0


def test_link_points_and_save_round_trip(tmp_path):
    borromean = kvor.link("L6a4")
    assert len(borromean) == 3 and not borromean.linking_matrix().any()
    arrays = borromean.points(100)
    assert [a.shape for a in arrays] == [(100, 3)] * 3
    for suffix in (".npz", ".txt"):
        path = tmp_path / f"link{suffix}"
        borromean.save(path, n=100)
        back = kvor.Link.load(path)
        for x, y in zip(back.points(), arrays):
            assert np.array_equal(x, y)


def test_link_rejects_bad_components():
    with pytest.raises(TypeError, match="sequence of components"):
        kvor.Link(circle(1, 8))
    with pytest.raises(ValueError, match="at least one"):
        kvor.Link([])
    with pytest.raises(ValueError, match="component 1"):
        kvor.Link([circle(1, 8), np.zeros((4, 2))])


@pytest.mark.parametrize("make", [
    lambda: kvor.Curve(torus_knot(2, 3, 50), name="t"),
    lambda: kvor.knot("4_1z"),
    lambda: kvor.link("2:2:1"),
])
def test_objects_pickle_to_equal_objects(make):
    obj = make()
    back = pickle.loads(pickle.dumps(obj))
    assert back == obj and back is not obj and type(back) is type(obj)


def test_len_iter_and_math_helpers(trefoil):
    assert sum(1 for _ in trefoil) == len(trefoil)
    assert math.isfinite(trefoil.length) and "T(2,3)" in repr(trefoil)


@pytest.mark.parametrize("n", [1, 2, 7, 1000, 2047, 4099])
@pytest.mark.parametrize("which", ["3_1p", "link component with an offset"])
def test_fourier_points_agree_with_the_direct_sum(which, n):
    f = kvor.link("2:2:1").components[1] if which != "3_1p" else kvor.knot("3_1p")
    s = f.parameters(n)
    comp = _bindings.IdealABComponent()
    comp.fourier, comp.A0 = f.block, f.offset.tolist()
    direct = np.asarray(_bindings.evaluate_ideal_component(comp, s))
    pts = f.points(n)
    assert pts.shape == (n, 3) and pts.dtype == np.float64
    scale = np.abs(f.a).sum() + np.abs(f.b).sum() + np.abs(f.offset).sum()
    assert np.abs(pts - direct).max() <= 1e-13 * scale
    if n >= 3:  # a closed polygon needs three vertices
        np.testing.assert_array_equal(f.to_curve(n).points, pts)
