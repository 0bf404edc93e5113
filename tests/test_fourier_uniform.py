"""Fourier curves on uniform grids s_k = 2 pi k / n by fast transforms: kvor._native's
fourier_points and fourier_tangents, and the core pipelines that sample this way, against the
direct sum on the same parameters (_bindings.evaluate_fourier_block) and a NumPy evaluation whose
angles j k are reduced mod n in integers first."""
import os
import subprocess
import sys

import numpy as np
import pytest

import _bindings as kb
from helpers import TWO_PI, fourier_block
from kvor import _native

TOL = 1e-13  # relative to the largest |value| over the samples

# smooth sizes (band transforms), and sizes with large prime factors or prime (the chirp
# convolution in sections, one or many)
N_VALUES = [1, 2, 3, 4, 9, 16, 200, 241, 399, 509, 512, 999, 1000, 1009, 1024, 2003, 2047, 4000, 4096, 4099, 8191,
            8192, 10007]


def coefficients(h, seed):
    """(a, b), each (h, 3), decaying like the harmonics of a knot."""
    rng = np.random.default_rng(seed)
    j = np.arange(1, h + 1)[:, None]
    return rng.normal(size=(h, 3)) / j, rng.normal(size=(h, 3)) / j


def block_of(a, b):
    return fourier_block(kb, a[:, 0], b[:, 0], a[:, 1], b[:, 1], a[:, 2], b[:, 2])


def parameters(n):
    return np.arange(n) * TWO_PI / n


def exact(a, b, n, order=0):
    """Derivative `order` of r at s_k = 2 pi k / n, the angle j s_k taken as 2 pi ((j k) mod n) / n."""
    j = np.arange(1, len(a) + 1)
    angle = (np.outer(np.arange(n), j) % n) * (TWO_PI / n)
    c, s = np.cos(angle), np.sin(angle)
    w = j[:, None].astype(float)
    if order == 0:
        return c @ a + s @ b
    if order == 1:
        return c @ (w * b) - s @ (w * a)
    return -(c @ (w**2 * a) + s @ (w**2 * b))


def assert_close(ours, ref, what):
    scale = np.abs(ref).max(initial=0.0)
    err = np.abs(ours - ref).max(initial=0.0)
    assert err <= TOL * scale, f"{what}: max error {err:.2e}, scale {scale:.2e}"


@pytest.mark.parametrize("h", [1, 3, 40, 120, 300])
@pytest.mark.parametrize("n", N_VALUES)
def test_points_agree_with_the_direct_sum(n, h):
    a, b = coefficients(h, 1000 * h + n)
    ours = _native.fourier_points(a, b, n)
    assert ours.shape == (n, 3)
    assert_close(ours, exact(a, b, n), "exact reduction")
    direct = np.array(kb.evaluate_fourier_block(block_of(a, b), parameters(n).tolist()))
    assert_close(ours, direct, "direct sum")


@pytest.mark.parametrize("h", [1, 3, 40, 120])
@pytest.mark.parametrize("n", N_VALUES)
def test_tangents_agree_with_the_derivative_sums(n, h):
    a, b = coefficients(h, 7 * h + n)
    d1, d2 = _native.fourier_tangents(a, b, n)
    assert d1.shape == d2.shape == (n, 3)
    assert_close(d1, exact(a, b, n, 1), "r'")
    assert_close(d2, exact(a, b, n, 2), "r''")


@pytest.mark.parametrize("n", [4096, 4099])
def test_derivatives_of_very_different_size_keep_their_own_accuracy(n):
    # one coordinate of r' beside one of r'' in a transform: r'' is ~j times larger here
    a, b = coefficients(120, 5)
    a[:, 2] *= 1e-6  # and z much smaller than x, y
    d1, _ = _native.fourier_tangents(a, b, n)
    ref1 = exact(a, b, n, 1)
    for c in range(3):
        assert_close(d1[:, c], ref1[:, c], f"r' component {c}")


@pytest.mark.parametrize("h", [40, 120])
@pytest.mark.parametrize("n", [65537, 100003])
def test_long_awkward_grids_agree_with_the_direct_sum(n, h):
    a, b = coefficients(h, n + h)
    ours = _native.fourier_points(a, b, n)
    direct = np.array(kb.evaluate_fourier_block(block_of(a, b), parameters(n).tolist()))
    assert_close(ours, direct, "direct sum")


@pytest.mark.parametrize("factor", [1e-290, 1e290])
@pytest.mark.parametrize("n", [1009, 4096])
def test_very_large_and_very_small_curves_keep_their_accuracy(n, factor):
    a, b = coefficients(120, 9)
    a, b = a * factor, b * factor
    ours = _native.fourier_points(a, b, n)
    direct = np.array(kb.evaluate_fourier_block(block_of(a, b), parameters(n).tolist()))
    assert np.isfinite(ours).all()
    assert_close(ours, direct, f"coefficients times {factor:g}")


def test_aliased_harmonics_fold_exactly():
    # x = cos 2s + cos 4s at s = 0 and pi: both harmonics alias to the constant term
    a = np.zeros((4, 3))
    a[1, 0] = a[3, 0] = 1.0
    assert _native.fourier_points(a, np.zeros((4, 3)), 2).tolist() == [[2.0, 0.0, 0.0], [2.0, 0.0, 0.0]]
    # n = 1 is the sum of the cosine coefficients
    a, b = coefficients(50, 3)
    np.testing.assert_allclose(_native.fourier_points(a, b, 1), [a.sum(axis=0)], rtol=1e-14)


def test_empty_grids_and_blocks():
    a, b = coefficients(5, 1)
    assert _native.fourier_points(a, b, 0).shape == (0, 3)
    assert [x.shape for x in _native.fourier_tangents(a, b, 0)] == [(0, 3), (0, 3)]
    none = np.zeros((0, 3))
    assert not _native.fourier_points(none, none, 7).any()
    assert not np.any(_native.fourier_tangents(none, none, 7))


@pytest.mark.parametrize("case", ["nan", "inf", "opposite infinities", "overflowing"])
@pytest.mark.parametrize("n", [64, 1000, 1009])
def test_non_finite_coefficients_give_what_the_direct_sum_gives(case, n):
    a, b = coefficients(40, 11)
    if case == "nan":
        a[3, 1] = np.nan
    elif case == "inf":
        b[7, 0] = np.inf
    elif case == "opposite infinities":
        a[7, 0], a[9, 0] = -np.inf, np.inf
    else:
        a[:, 2] = 1e307
    block, s = block_of(a, b), parameters(n)
    ours = _native.fourier_points(a, b, n)
    direct = np.array(kb.evaluate_fourier_block(block, s.tolist()))
    assert np.array_equal(np.isnan(ours), np.isnan(direct)) and np.array_equal(np.isinf(ours), np.isinf(direct))
    assert not np.isfinite(direct).all()
    finite = np.isfinite(direct)
    np.testing.assert_array_equal(np.sign(ours[np.isinf(direct)]), np.sign(direct[np.isinf(direct)]))
    np.testing.assert_allclose(ours[finite], direct[finite], rtol=1e-13)
    d1, d2 = _native.fourier_tangents(a, b, n)
    for k in range(0, n, 7):
        _, e1, e2, _ = (np.array(v) for v in kb.evaluate_with_derivatives(block, float(s[k])))
        for ours_k, ref in ((d1[k], e1), (d2[k], e2)):
            assert np.array_equal(np.isnan(ours_k), np.isnan(ref)) and np.array_equal(np.isinf(ours_k), np.isinf(ref))


@pytest.mark.parametrize("args, error, message", [
    ((np.zeros((3, 2)), np.zeros((3, 2)), 8), ValueError, r"\(H, 3\) arrays"),
    ((np.zeros((3, 3)), np.zeros((4, 3)), 8), ValueError, r"\(H, 3\) arrays"),
    ((np.zeros(3), np.zeros(3), 8), ValueError, r"\(H, 3\) arrays"),
    ((np.zeros((3, 3)), np.zeros((3, 3)), -1), ValueError, "^vector too long$"),
    ((np.zeros((3, 3)), np.zeros((3, 3)), 2**24 + 1), ValueError, "^sample count 16777217 exceeds the limit"),
    ((np.zeros((3, 3)), np.zeros((3, 3)), 2.5), TypeError, "incompatible function arguments"),
    ((np.zeros((3, 3)), np.zeros((3, 3)), 2**70), TypeError, "incompatible function arguments"),
    ((np.zeros((3, 3)), "x", 8), TypeError, "incompatible function arguments"),
])
@pytest.mark.parametrize("fn", [_native.fourier_points, _native.fourier_tangents])
def test_malformed_input_is_refused(fn, args, error, message):
    with pytest.raises(error, match=message):
        fn(*args)


def digests(env):
    """SHA-256 of fourier_points and fourier_tangents for a few sizes, in a child process."""
    code = (
        "import hashlib, numpy as np\n"
        "from kvor import _native\n"
        "rng = np.random.default_rng(2)\n"
        "a, b = rng.normal(size=(120, 3)), rng.normal(size=(120, 3))\n"
        "for n in (9, 999, 1000, 1009, 2047, 8192, 10007):\n"
        "    out = [_native.fourier_points(a, b, n), *_native.fourier_tangents(a, b, n)]\n"
        "    print(hashlib.sha256(b''.join(x.tobytes() for x in out)).hexdigest())\n"
    )
    full = {k: v for k, v in os.environ.items() if k not in ("KVOR_SIMD", "KVOR_NO_AVX512")}
    full.update(env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=full,
                          check=True).stdout.split()


def test_every_instruction_set_gives_the_same_bits():
    widest = digests({})
    assert len(widest) == 7
    assert digests({"KVOR_SIMD": "avx2"}) == widest
    assert digests({"KVOR_SIMD": "portable"}) == widest


# ---------------------------------------------------------------- the pipelines that sample this way


def centred(p):
    return p - p.mean(axis=0)


@pytest.fixture
def knot_file(tmp_path):
    """A 60-harmonic curve as an .fseries file (a smaller block first) and its coefficients."""
    a, b = coefficients(60, 17)
    a[0, 0] += 3.0
    b[0, 1] += 3.0
    rows = "\n".join(" ".join(f"{v:.17g}" for v in (a[j, 0], b[j, 0], a[j, 1], b[j, 1], a[j, 2], b[j, 2]))
                     for j in range(60))
    path = tmp_path / "knot.c.fseries"
    path.write_text("% small\n1 0 0 1 0 0\n\n% the curve\n" + rows + "\n")
    return str(path), a, b


@pytest.mark.parametrize("n", [2, 3, 9, 399, 1000, 2048])
def test_fseries_sampling_is_the_direct_sum(knot_file, n):
    path, a, b = knot_file
    ours = np.array(kb.sample_curve_centered(path, n))
    assert_close(ours, centred(exact(a, b, n)), "sample_curve_centered")
    L = np.linalg.norm(np.roll(ours, -1, axis=0) - ours, axis=1).sum()
    assert kb.curve_length_from_fseries(path, n) == pytest.approx(L, rel=1e-12)


@pytest.mark.parametrize("n", [2, 3, 10, 1000, 2049])
def test_knot_loading_samples_the_closed_grid(knot_file, n):
    path, a, b = knot_file
    (knot,) = kb.load_all_knots([path], n)
    pts = np.array(knot.points)
    # s_k = 2 pi k / (n - 1), k < n: the last point is the first one again
    assert pts.shape == (n, 3) and pts[-1].tolist() == pts[0].tolist()
    grid = exact(a, b, n - 1)
    assert_close(pts, centred(np.vstack([grid, grid[:1]])), "load_all_knots")


@pytest.mark.parametrize("name, n", [("3_1", 8), ("4_1d", 999), ("4_1d", 1000), ("7_1p", 2049)])
def test_vortex_system_loads_the_closed_grid(name, n):
    block = kb.load_embedded_knot_block(name)  # the largest block of the compiled-in file
    a, b = np.c_[block.a_x, block.a_y, block.a_z], np.c_[block.b_x, block.b_y, block.b_z]
    system = kb.VortexKnotSystem()
    system.initialize_knot_from_name(name, n)
    pts = np.array(system.get_positions())
    ref = exact(a, b, n - 1)
    assert pts[-1].tolist() == pts[0].tolist()
    assert_close(pts, centred(np.vstack([ref, ref[:1]])), "initialize_knot_from_name")


@pytest.mark.parametrize("n", [64, 333, 1000, 2047])
def test_exact_geometry_is_the_quadrature_of_the_samples(n):
    a, b = coefficients(60, n)
    a[0, 0] += 3.0
    b[0, 1] += 3.0
    block = block_of(a, b)
    d1, d2 = exact(a, b, n, 1), exact(a, b, n, 2)
    g = np.maximum(1e-12, np.linalg.norm(d1, axis=1))
    kappa = np.linalg.norm(np.cross(d1, d2), axis=1) / g**3
    assert kb.length_exact(block, n) == pytest.approx(np.sum(g) * TWO_PI / n, rel=1e-12)
    assert kb.bending_energy_exact(block, n) == pytest.approx(np.sum(kappa**2 * g) * TWO_PI / n, rel=1e-12)
    P = exact(a, b, n)
    direct = kb.evaluate_fourier_block(block, parameters(n).tolist())
    assert kb.min_self_distance_exactish(block, n, 3) == pytest.approx(kb.min_self_distance_sampled(direct, 3),
                                                                       rel=1e-12)
    assert kb.min_self_distance_exactish(block, n, 3) == pytest.approx(kb.min_self_distance_sampled(P.tolist(), 3),
                                                                       rel=1e-12)

