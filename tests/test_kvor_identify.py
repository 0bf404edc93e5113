"""Table-layout PD codes that keep the chirality, the invariants computed from them, and
kvor.identify on curves and codes."""
import gc
import pickle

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
    table = kpd.curve_pd(trefoil.points, strict=False)
    core = np.asarray(_bindings.pd_from_curve(trefoil.points))
    # same projection, same labels: each crossing lists the same four arcs
    assert np.array_equal(np.sort(table, axis=1), np.sort(core, axis=1))
    # the under-strand sits in slots 0 and 2 in both layouts; the over arcs are ordered by the turn
    assert np.array_equal(table[:, [0, 2]], core[:, [0, 2]])
    swapped = table[:, 1] != core[:, 1]
    assert np.array_equal(table[swapped][:, [1, 3]], core[swapped][:, [3, 1]])
    assert np.array_equal(kpd.crossing_signs(table) == 1, swapped)


@pytest.mark.parametrize("p, q", [(2, 3), (3, 2), (2, 5), (3, 4)])
def test_crossing_signs_of_a_flattened_curve_sum_to_its_writhe(p, q):
    # a curve squeezed towards a plane: its Gauss writhe tends to the sum of the crossing signs
    # of the plane diagram, which every projection direction away from the plane shows
    t = np.arange(3000) * 2 * np.pi / 3000
    r = 2 + np.cos(q * t)
    flat = kvor.Curve(np.c_[r * np.cos(p * t), r * np.sin(p * t), 0.02 * np.sin(q * t)])
    signs = kpd.crossing_signs(kpd.curve_pd(flat, fewest=True))
    assert len(signs) == q * (p - 1)  # the torus knot's diagram seen from above
    assert abs(flat.writhe() - signs.sum()) < 0.1  # O(height) away from the flat limit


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


def test_signature_changes_sign_with_the_mirror_image():
    # 9_42: chiral, with a symmetric Jones polynomial; its signature tells the mirror image
    c = curve_of("9_42", 700)
    code = c.pd().tolist()
    lo, coeffs = invariants.jones(code)
    assert coeffs == coeffs[::-1] and lo == -(lo + len(coeffs) - 1)
    assert invariants.signature(code) == -invariants.signature(c.mirrored().pd().tolist()) != 0
    assert invariants.signature(RIGHT_TREFOIL) == -2 and invariants.signature(FIGURE_EIGHT) == 0
    ours, mirror = kvor.identify(c), kvor.identify(c.mirrored())
    assert ours.name == mirror.name == "9_42" and {ours.mirror, mirror.mirror} == {True, False}


def test_identify_random_conformations_keep_type_and_chirality():
    truth = {}
    for name in ("5_2", "7_4", "9_42", "K11a56"):
        truth[name] = kvor.identify(curve_of(name))
    for seed, (name, ref) in enumerate(truth.items()):
        for n in (601, 1333):
            got = kvor.identify(perturbed(curve_of(name), n, seed))
            assert (got.name, got.mirror) == (ref.name, ref.mirror), (name, n, str(got))


RIGHT_TREFOIL = [[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 2]]
FIGURE_EIGHT = [[4, 2, 5, 1], [8, 6, 1, 5], [6, 3, 7, 4], [2, 7, 3, 8]]


@pytest.mark.parametrize(
    "pd, degrees, counts",
    [
        # S_3: the trefoil's 6 three-colourings by transpositions plus its 2 cyclic quotients;
        # the figure-eight knot (determinant 5) has only the cyclic ones
        (RIGHT_TREFOIL, (2, 3), (1, 8)),
        (FIGURE_EIGHT, (2, 3), (1, 2)),
        # a knot drawn without crossings: Z, whose generator goes to a d-cycle ((d-1)! of them)
        ([[1, 1, 2, 2]], (3, 4, 5), (2, 6, 24)),
    ],
)
def test_permutation_counts_of_small_knots(pd, degrees, counts):
    assert invariants.permutation_counts(pd, degrees) == counts


def test_permutation_counts_ignore_mirror_and_diagram_but_see_mutants():
    c = curve_of("K11n34", 700)
    busy, mirrored = c.pd().tolist(), c.mirrored().pd().tolist()
    conway = invariants.permutation_counts(busy)
    assert conway == invariants.permutation_counts(mirrored) == invariants.permutation_counts(
        curve_of("K11n34", 700).pd().tolist())
    kt = invariants.permutation_counts(curve_of("K11n42", 700).pd().tolist())
    assert kt != conway and min(kt + conway) > 0
    assert invariants.permutation_counts(RIGHT_TREFOIL, (3,), budget=1) == (-1,)


def test_peripheral_cycle_types_are_invariant_and_see_the_mirror():
    # 10_104: chiral, symmetric Jones polynomial, signature 0; the peripheral words see it in S_6
    c = curve_of("10_104", 800)
    codes = [kpd.curve_pd(c.points, seed=s).tolist() for s in (1, 2)]
    assert len(codes[0]) != len(codes[1]) or codes[0] != codes[1]
    first, second = (invariants.peripheral_cycle_types(code, 6) for code in codes)
    assert first == second and first[0] != first[1]
    mirrored = invariants.peripheral_cycle_types(c.mirrored().pd().tolist(), 6)
    assert mirrored == first[::-1]
    assert invariants.signature(codes[0]) == 0
    assert invariants.peripheral_cycle_types(codes[0], 6, budget=1) is None
    ours, mirror = kvor.identify(c), kvor.identify(c.mirrored())
    assert ours.name == mirror.name == "10_104" and {ours.mirror, mirror.mirror} == {True, False}


def test_identify_unknot_codes_and_mutants():
    circle = np.c_[np.cos(np.arange(50) * 0.1257), np.sin(np.arange(50) * 0.1257), np.zeros(50)]
    wiggle = circle + 0.3 * np.c_[np.zeros(50), np.zeros(50), np.sin(np.arange(50) * 0.7)]
    flat = kvor.identify(circle)  # no projection of a flat circle has a crossing
    assert flat.name == "unknot" and flat.crossings == 0 and flat.known
    # a knot-table code of the left-handed trefoil
    left = kvor.identify(np.array([[1, 4, 2, 5], [3, 6, 4, 1], [5, 2, 6, 3]]))
    assert (left.name, left.mirror) == ("3_1", True)
    # the Conway knot and its mutant, the Kinoshita-Terasaka knot, share polynomials and volume
    conway, kt = kvor.identify(curve_of("K11n34")), kvor.identify(curve_of("K11n42"))
    assert (conway.name, kt.name) == ("11n_34", "11n_42") and conway.known and kt.known
    lo, coeffs = conway.jones
    assert kt.jones in (conway.jones, (-(lo + len(coeffs) - 1), coeffs[::-1]))
    assert conway.alexander == kt.alexander == (1,)
    assert kvor.identify(kvor.Curve(wiggle)).name in ("unknot",)


def test_strict_projections_never_leave_a_crossing_out():
    # a flattened T(3,4): some directions near the plane show two strands crossing at a very
    # flat angle; pd_from_curve leaves such crossings out (and then draws another knot)
    t = np.arange(3000) * 2 * np.pi / 3000
    r = 2 + np.cos(4 * t)
    flat = np.c_[r * np.cos(3 * t), r * np.sin(3 * t), 0.02 * np.sin(4 * t)]
    loose = kpd.curve_pd(flat, fewest=True, strict=False)
    assert len(loose) < 8  # below the crossing number of T(3,4): a crossing was left out
    assert len(kpd.curve_pd(flat, fewest=True)) == 8
    assert kvor.identify(flat).name == "8_19"


@pytest.mark.parametrize(
    "bad, message",
    [
        (np.zeros((4, 2)), "expected a Curve"),
        (np.zeros((3, 4)), "expected a Curve"),  # floats: neither points nor a code
        ("3_1", "expected a Curve"),
        (np.array([[1, 2, 3, 4]]), "exactly twice"),
        # every label twice, but the counter-clockwise orders do not close up into a sphere
        (np.array([[14, 16, 19, 5], [13, 3, 5, 18], [12, 4, 15, 3], [11, 8, 10, 9], [6, 8, 2, 15],
                   [16, 7, 6, 9], [7, 20, 10, 18], [2, 1, 20, 17], [13, 11, 1, 4], [12, 14, 19, 17]]),
         "not planar"),
    ],
)
def test_identify_refuses_what_is_neither_curve_nor_code(bad, message):
    with pytest.raises(ValueError, match=message):
        kvor.identify(bad)


def test_a_curve_through_itself_has_no_knot_type():
    # a trefoil whose polygon passes twice through one point: every view shows a crossing at a
    # vertex; it used to come back as a wrong diagram (or an unknot)
    pts = curve_of("3_1", 300).points.copy()
    pts[150] = pts[10]
    with pytest.raises(ValueError, match="pass through itself"):
        kvor.identify(pts)
    with pytest.raises(ValueError, match="pass through itself"):
        kvor.Curve(pts).pd()
    pts = np.array([[0, -1, -1], [1, 0, 1], [-2, -1, 0], [0, 0, -3], [0, 0, 1], [-1, 0, 0], [0, 0, 1],
                    [0, -1, 1], [0, 0, 0], [-1, 0, 0]], dtype=float)  # found by the fuzz driver
    with pytest.raises(ValueError):
        kvor.identify(pts)


def test_identify_gives_up_on_diagrams_too_wide_for_the_table():
    # a long random walk: knotted beyond any table, answered quickly as unknown
    walk = np.cumsum(np.random.default_rng(0).normal(size=(1500, 3)), axis=0)
    found = kvor.identify(walk)
    assert found.name == "unknown" and not found.known and found.crossings > 13


def test_links_give_components_and_linking_numbers():
    borromean = kvor.identify(kvor.link("L6a4"))
    assert borromean.components == 3 and not borromean.linking_matrix.any()
    assert [k.name for k in borromean.knots] == ["unknot"] * 3
    assert "3-component link" in str(borromean)
    hopf_pd = kvor.identify(np.array([[4, 1, 3, 2], [2, 3, 1, 4]]))
    assert hopf_pd.components == 2 and abs(hopf_pd.linking_matrix[0, 1]) == 1
    whitehead = kvor.link("L5a1").identify()
    assert whitehead.components == 2 and whitehead.linking_matrix[0, 1] == 0
    # results travel to worker processes and back
    assert pickle.loads(pickle.dumps(borromean)) == borromean
    composite = kvor.identify(curve_of("3_1#4_1"))
    assert pickle.loads(pickle.dumps(composite)) == composite and len(composite.summands) == 2


K13N5000 = [[5, 1, 6, 26], [12, 1, 13, 2], [2, 13, 3, 14], [3, 19, 4, 18], [19, 5, 20, 4], [11, 6, 12, 7],
            [7, 14, 8, 15], [23, 8, 24, 9], [9, 17, 10, 16], [21, 11, 22, 10], [15, 23, 16, 22],
            [17, 24, 18, 25], [25, 20, 26, 21]]


def test_table_lists_every_prime_knot_up_to_13_crossings():
    from kvor import identification

    rows = {r.name: r for group in identification._table().values() for r in group if not r.mirror}
    per_crossing = [sum(1 for r in rows.values() if r.crossings == c) for c in range(3, 14)]
    assert per_crossing == [1, 1, 2, 3, 7, 21, 49, 165, 552, 2176, 9988]
    assert rows["4_1"].amphichiral and not rows["3_1"].amphichiral
    assert rows["4_1"].volume == pytest.approx(2.0298832128) and rows["3_1"].volume == 0.0
    # a 13-crossing knot from its knot-table code, and its mirror image
    found = kvor.identify(np.array(K13N5000))
    assert (found.name, found.mirror) == ("13n_5000", False)
    assert kvor.identify(kpd.mirror_pd(K13N5000)).mirror is True
