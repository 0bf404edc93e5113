"""Table-layout PD codes that keep the chirality, the invariants computed from them, and
kvor.identify on curves and codes."""
import gc

import numpy as np
import pytest

import _bindings
import kvor
from kvor import invariants
from kvor import pd as kpd


def perturbed(curve, n, seed):
    """A random conformation of the same knot: rotated, resampled at n points and bent smoothly
    by much less than the tube radius."""
    rng = np.random.default_rng(seed)
    rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    pts = curve.resample(n).points @ rotation.T
    s = np.linspace(0, 2 * np.pi, n, endpoint=False)[:, None]
    bend = np.hstack([np.sin(2 * s + 1.0), np.cos(3 * s), np.sin(5 * s + 2.0)])
    return kvor.Curve(pts + 0.04 * bend)


def curve_of(name, n=900):
    k = kvor.knot(name)
    return k.to_curve(n) if isinstance(k, kvor.FourierCurve) else k.resample(n)


@pytest.fixture(scope="module")
def trefoil():
    return curve_of("3_1")


def test_table_code_has_the_core_code_arcs_in_table_order(trefoil):
    table = trefoil.pd()
    core = np.asarray(_bindings.pd_from_curve(trefoil.points))
    # same projection, same labels: each crossing lists the same four arcs
    assert np.array_equal(np.sort(table, axis=1), np.sort(core, axis=1))
    # the under-strand sits in slots 0 and 2 in both layouts; the over arcs are ordered by the turn
    assert np.array_equal(table[:, [0, 2]], core[:, [0, 2]])
    swapped = table[:, 1] != core[:, 1]
    assert np.array_equal(table[swapped][:, [1, 3]], core[swapped][:, [3, 1]])
    assert np.array_equal(kpd.crossing_signs(table) == 1, swapped)


def test_mirror_image_gives_the_mirror_code(trefoil):
    code = trefoil.pd()
    mirrored = trefoil.mirrored().pd()
    assert invariants.jones(mirrored.tolist()) == invariants.jones(kpd.mirror_pd(code).tolist())
    assert invariants.jones(code.tolist()) != invariants.jones(mirrored.tolist())
    assert kpd.crossing_signs(code).sum() == -kpd.crossing_signs(kpd.mirror_pd(code)).sum()


@pytest.mark.parametrize("name", ["3_1", "5_2", "7_4", "8_19", "K11n34"])
def test_curve_code_is_the_same_knot_for_other_tools(name):
    regina = pytest.importorskip("regina")
    c = curve_of(name, 700)
    for curve in (c, c.mirrored()):
        code = curve.pd().tolist()
        # Regina reads the code as the same oriented diagram: equal Jones polynomials
        j = regina.Link.fromPD(code).jones()
        lo, hi = j.minExp(), j.maxExp()
        coeffs = tuple(int(str(j[e])) for e in range(lo, hi + 1))[::2]
        assert invariants.jones(code) == (lo // 2, coeffs)


# SnapPy leaves a database connection to the garbage collector; collected here, not in a later test
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_spherogram_reads_the_curve_code_with_its_volume():
    pytest.importorskip("snappy")  # spherogram's exterior() needs it
    c = curve_of("5_2", 700)
    link = c.to_spherogram()
    assert len(link.link_components) == 1
    assert float(link.exterior().volume()) == pytest.approx(2.82812208833, abs=1e-8)
    assert float(c.to_snappy().exterior().volume()) == pytest.approx(2.82812208833, abs=1e-8)
    del link
    gc.collect()


def test_to_standard_pd_is_one_mirror_image_of_the_curve(trefoil):
    core = _bindings.pd_from_curve(trefoil.points)
    standard = kvor.to_standard_pd(core)
    jones = invariants.jones(standard.tolist())
    assert jones in (invariants.jones(trefoil.pd().tolist()), invariants.jones(trefoil.mirrored().pd().tolist()))
    assert len(invariants.simplify(standard.tolist())) == 3
    with pytest.raises(ValueError, match="exactly twice"):
        kvor.to_standard_pd([[1, 2, 3, 4]])
    with pytest.raises(ValueError, match=r"\(K, 4\)"):
        kvor.to_standard_pd([[1, 2, 3]])


@pytest.mark.parametrize(
    "pd, jones",
    [
        # right- and left-handed trefoils and the figure-eight knot (knot-table codes)
        ([[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 2]], (1, (1, 0, 1, -1))),
        ([[1, 4, 2, 5], [3, 6, 4, 1], [5, 2, 6, 3]], (-4, (-1, 1, 0, 1))),
        ([[4, 2, 5, 1], [8, 6, 1, 5], [6, 3, 7, 4], [2, 7, 3, 8]], (-2, (1, -1, 1, -1, 1))),
    ],
)
def test_jones_of_table_codes(pd, jones):
    assert invariants.jones(pd) == jones


def test_jones_survives_reidemeister_moves():
    trefoil = [[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 2]]
    # a kink on arc 2 (loop 7), then a bigon: arc 8 pushed under arc 1 and back (arcs 9, 10)
    kinked = [[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 8], [2, 8, 7, 7]]
    assert len(invariants.simplify(kinked)) == 3
    assert invariants.jones(kinked) == invariants.jones(trefoil)
    assert invariants.alexander(kinked) == invariants.alexander(trefoil) == (1, -1, 1)
    # the busiest projection of the tight trefoil: kinks and bigons on top of three crossings
    busy = curve_of("3_1").pd().tolist()
    assert len(busy) > 3 and len(invariants.simplify(busy)) == 3
    assert invariants.jones(busy) == invariants.jones(invariants.simplify(busy))


@pytest.mark.parametrize(
    "name, expected",
    [
        ("3_1", "3_1"),
        ("4_1", "4_1 (amphichiral)"),
        ("5_2", "5_2"),
        ("7_4", "7_4"),
        ("8_19", "8_19"),
        ("10_132", "10_132"),
        ("K11a56", "11a_56"),
        ("12n_888", "12n_888"),
        ("3_1#4_1", "3_1 # 4_1 (amphichiral)"),
    ],
)
def test_identify_tight_knots_and_their_mirror_images(name, expected):
    c = curve_of(name)
    ours, mirror = kvor.identify(c), kvor.identify(c.mirrored())
    base = expected.split(" ")[0]
    assert ours.name == mirror.name == (base if "#" not in expected else expected.replace(" (amphichiral)", ""))
    assert ours.known and mirror.known
    if "amphichiral" in expected and "#" not in expected:
        assert ours.amphichiral and ours.mirror is None
    elif "#" not in expected:
        assert {ours.mirror, mirror.mirror} == {True, False}
    else:
        trefoils = [s for r in (ours, mirror) for s in r.summands if s.name == "3_1"]
        assert {s.mirror for s in trefoils} == {True, False}


def test_identify_random_conformations_keep_type_and_chirality():
    truth = {}
    for name in ("5_2", "7_4", "9_42", "K11a56"):
        truth[name] = kvor.identify(curve_of(name))
    for seed, (name, ref) in enumerate(truth.items()):
        for n in (601, 1333):
            got = kvor.identify(perturbed(curve_of(name), n, seed))
            assert (got.name, got.mirror) == (ref.name, ref.mirror), (name, n, str(got))


def test_identify_unknot_codes_and_mutants():
    circle = np.c_[np.cos(np.arange(50) * 0.1257), np.sin(np.arange(50) * 0.1257), np.zeros(50)]
    wiggle = circle + 0.3 * np.c_[np.zeros(50), np.zeros(50), np.sin(np.arange(50) * 0.7)]
    flat = kvor.identify(circle)  # no projection of a flat circle has a crossing
    assert flat.name == "unknot" and flat.crossings == 0 and flat.known
    # a knot-table code of the left-handed trefoil, and the Conway knot, which shares every
    # invariant used with its mutant, the Kinoshita-Terasaka knot
    left = kvor.identify(np.array([[1, 4, 2, 5], [3, 6, 4, 1], [5, 2, 6, 3]]))
    assert (left.name, left.mirror) == ("3_1", True)
    conway = kvor.identify(curve_of("K11n34"))
    assert conway.name == "unknown" and {c.rstrip("*") for c in conway.candidates} == {"11n_34", "11n_42"}
    assert not conway.known and "11n_42" in str(conway)
    assert kvor.identify(kvor.Curve(wiggle)).name in ("unknot",)


@pytest.mark.parametrize("bad", [np.zeros((4, 2)), np.zeros((3, 4)), "3_1"])
def test_identify_refuses_what_is_neither_curve_nor_code(bad):
    with pytest.raises((ValueError, TypeError)):
        kvor.identify(bad)


def test_links_give_components_and_linking_numbers():
    borromean = kvor.identify(kvor.link("L6a4"))
    assert borromean.components == 3 and not borromean.linking_matrix.any()
    assert [k.name for k in borromean.knots] == ["unknot"] * 3
    assert "3-component link" in str(borromean)
    hopf_pd = kvor.identify(np.array([[4, 1, 3, 2], [2, 3, 1, 4]]))
    assert hopf_pd.components == 2 and abs(hopf_pd.linking_matrix[0, 1]) == 1
    whitehead = kvor.link("L5a1").identify()
    assert whitehead.components == 2 and whitehead.linking_matrix[0, 1] == 0
