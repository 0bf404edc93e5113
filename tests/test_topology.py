"""Writhe, linking, twist, reconnection candidates, crossing estimates, PD codes and the
hyperbolic-volume bridge. The random projections are checked against an independent pure-Python
re-implementation of the engine, the normal generator and the projection steps."""
import json
import math
import os
import subprocess
import sys
import textwrap
from functools import partial

import numpy as np
import pytest

from helpers import TWO_PI, cpp_driver_or_skip, docstring

FOUR_PI = 12.566370614359172


# ---------------------------------------------------------------- reference implementations


def gauss_terms_ref(q, e, P, F):
    """(e x F_j) . (q - P_j) / |q - P_j|^3, 0 where |q - P_j| < 1e-6."""
    R = q - P
    h = np.linalg.norm(R, axis=1)
    num = np.einsum("ij,ij->i", np.cross(e, F), R)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(h < 1e-6, 0.0, num / h**3)


def writhe_ref(P):
    P = np.asarray(P, dtype=float)
    E = np.diff(P, axis=0)
    total = 0.0
    for k in range(len(E) - 1):
        total += gauss_terms_ref(P[k], E[k], P[k + 1 : len(E)], E[k + 1 :]).sum()
    return total / TWO_PI


def linking_sum_ref(A, B):
    A, B = np.asarray(A, dtype=float), np.asarray(B, dtype=float)
    EA, EB = np.diff(A, axis=0), np.diff(B, axis=0)
    return sum(gauss_terms_ref(A[k], EA[k], B[:-1], EB).sum() for k in range(len(EA))) / FOUR_PI


def twist_ref(T, N):
    T, N = np.asarray(T, dtype=float), np.asarray(N, dtype=float)
    if len(T) < 3:
        return 0.0
    dN = 0.5 * (N[2:] - N[:-2])
    return float(np.einsum("ij,ij->", np.cross(T[1:-1], dN), N[1:-1])) / TWO_PI


def writhe_gauss_ref(X, T):
    X, T = np.asarray(X, dtype=float), np.asarray(T, dtype=float)
    n = len(X)
    total = 0.0
    for j in range(n):
        terms = gauss_terms_ref(X[j], T[j], X, T)
        terms[j] = 0.0
        total += terms.sum()
    ds = TWO_PI / n
    return ds * ds * total / FOUR_PI


class MT19937:
    """The 32-bit Mersenne Twister, written out independently of any library engine."""

    def __init__(self, seed):
        self.mt = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            prev = self.mt[-1]
            self.mt.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def __call__(self):
        mt = self.mt
        if self.index >= 624:
            for i in range(624):
                y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def uniform53(eng):
    a = eng()
    b = eng()
    return (b * 2**21 + (a >> 11)) * 2.0**-53


class PolarNormal:
    """Marsaglia polar method, first value of each pair first, with the scaled logarithm."""

    def __init__(self):
        self.cached = None
        self.scaled = 0  # pairs that took the scaled-logarithm branch

    def __call__(self, eng):
        if self.cached is not None:
            v, self.cached = self.cached, None
            return v
        while True:
            u1 = 2.0 * uniform53(eng) - 1.0
            u2 = 2.0 * uniform53(eng) - 1.0
            s = u1 * u1 + u2 * u2
            if s < 1.0 and u1 != 0.0 and u2 != 0.0:
                break
        if s > 1e-4:
            f = math.sqrt(-2.0 * math.log(s) / s)
        else:
            self.scaled += 1
            k = math.frexp(max(abs(u1), abs(u2)))[1] - 1  # ilogb
            u1, u2 = math.ldexp(u1, -k), math.ldexp(u2, -k)
            s2 = u1 * u1 + u2 * u2
            f = math.sqrt(-2.0 * (math.log(s2) + k * 1.3862943611198906) / s2)
        self.cached = u2 * f
        return u1 * f


def v_dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def v_cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def v_scale(a, eps):
    n = math.sqrt(v_dot(a, a)) + eps
    return (a[0] / n, a[1] / n, a[2] / n)


def plane(d, a, eps):
    u = v_scale(v_cross(d, a), eps)
    return u, v_cross(d, u)


def crossing_estimate_ref(P, directions, seed):
    eng, normal = MT19937(seed), PolarNormal()
    n = len(P)
    best = n * n
    for _ in range(directions):
        d = v_scale((normal(eng), normal(eng), normal(eng)), 1e-12)
        u, v = plane(d, (0.0, 1.0, 0.0) if abs(d[0]) > 0.9 else (1.0, 0.0, 0.0), 1e-12)
        Q = [(v_dot(p, u), v_dot(p, v)) for p in P]
        count = 0
        for j in range(n):
            for k in range(j + 2, n):
                if j == 0 and k == n - 1:
                    continue
                a, b, c, e = Q[j], Q[(j + 1) % n], Q[k], Q[(k + 1) % n]

                def cr(p, q):
                    return p[0] * q[1] - p[1] * q[0]

                ba = (b[0] - a[0], b[1] - a[1])
                ec = (e[0] - c[0], e[1] - c[1])
                c1 = cr(ba, (c[0] - a[0], c[1] - a[1])) * cr(ba, (e[0] - a[0], e[1] - a[1]))
                c2 = cr(ec, (b[0] - c[0], b[1] - c[1])) * cr(ec, (a[0] - c[0], a[1] - c[1]))
                if c1 < 0 and c2 < 0:
                    count += 1
        best = min(best, count)
    return best


def pd_projection_ref(Q, z, min_angle, depth_tol):
    n = len(Q)
    crossings = []
    for i in range(n):
        for j in range(i + 2, n):
            if i == 0 and j == n - 1:
                continue
            A, B, C, D = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]
            den = (C[1] - D[1]) * (A[0] - B[0]) - (A[1] - B[1]) * (C[0] - D[0])
            if abs(den) < 1e-12:
                continue
            t = ((C[1] - D[1]) * (A[0] - C[0]) - (C[0] - D[0]) * (A[1] - C[1])) / den
            s = ((A[1] - B[1]) * (A[0] - C[0]) - (A[0] - B[0]) * (A[1] - C[1])) / den
            if not (1e-12 < t < 0.999999999999 and 1e-12 < s < 0.999999999999):
                continue
            zA = z[i] + (z[(i + 1) % n] - z[i]) * t
            zC = z[j] + (z[(j + 1) % n] - z[j]) * s
            if abs(zA - zC) < depth_tol:
                continue
            dc, ba = (D[0] - C[0], D[1] - C[1]), (B[0] - A[0], B[1] - A[1])
            c = (dc[0] * ba[0] + dc[1] * ba[1]) / ((math.hypot(*dc) + 1e-18) * (math.hypot(*ba) + 1e-18))
            c = max(-1.0, min(1.0, c))
            if math.acos(abs(c)) * 180.0 / 3.141592653589793 < min_angle:
                continue
            crossings.append((i, j, t, s, zA > zC))
    if not crossings:
        return None
    events = []
    for k, (i, j, t, s, over) in enumerate(crossings):
        events.append(((i + t) / n, k, over))
        events.append(((j + s) / n, k, not over))
    events.sort(key=lambda e: e[0])
    m = len(events)
    over_ev, under_ev = {}, {}
    for e, (_, k, over) in enumerate(events):
        (over_ev if over else under_ev)[k] = (e if e >= 1 else m, e + 1)
    return [[under_ev[k][0], over_ev[k][0], under_ev[k][1], over_ev[k][1]] for k in range(len(crossings))]


def pd_ref(P, tries=40, seed=12345, min_angle=1.0, depth_tol=1e-6):
    eng = MT19937(seed)
    best, result = -1, None
    for _ in range(tries):
        normal = PolarNormal()
        d = v_scale((normal(eng), normal(eng), normal(eng)), 1e-18)
        u, v = plane(d, (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0), 1e-18)
        code = pd_projection_ref([(v_dot(p, u), v_dot(p, v)) for p in P], [v_dot(p, d) for p in P],
                                 min_angle, depth_tol)
        if code is not None and len(code) > best:
            best, result = len(code), code
    return result


def projection_frames(seed, count, eps, fresh_normal, aux):
    """(u, v, d) of the random projections of the core: directions from MT19937(seed) with one
    normal generator for the call or a fresh one per projection; `aux(d)` is the auxiliary axis."""
    eng, normal = MT19937(seed), PolarNormal()
    for _ in range(count):
        if fresh_normal:
            normal = PolarNormal()
        d = v_scale((normal(eng), normal(eng), normal(eng)), eps)
        u, v = plane(d, aux(d), eps)
        yield u, v, d


def dots(P, w):
    """P . w row by row, summed in the core's order."""
    return P[:, 0] * w[0] + P[:, 1] * w[1] + P[:, 2] * w[2]


def planar_pairs(n):
    """Non-adjacent edge pairs (i, j), j > i, of a closed n-gon, in row order."""
    i, j = np.triu_indices(n, 2)
    keep = ~((i == 0) & (j == n - 1))
    return i[keep], j[keep]


def planar_crossings_np(Q):
    """Transverse crossings of the closed planar polygon Q by the orientation test, every pair."""
    n = len(Q)
    i, j = planar_pairs(n)
    a, b, c, e = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]

    def cr(p, q):
        return p[:, 0] * q[:, 1] - p[:, 1] * q[:, 0]

    with np.errstate(all="ignore"):
        return int(((cr(b - a, c - a) * cr(b - a, e - a) < 0) & (cr(e - c, b - c) * cr(e - c, a - c) < 0)).sum())


def crossing_estimate_np(P, directions=24, seed=12345):
    P = np.asarray(P, dtype=float)
    best = len(P) ** 2
    if len(P) < 4:
        return 0 if directions > 0 else best
    frames = projection_frames(seed, directions, 1e-12, False,
                               lambda d: (0.0, 1.0, 0.0) if abs(d[0]) > 0.9 else (1.0, 0.0, 0.0))
    for u, v, _ in frames:
        best = min(best, planar_crossings_np(np.stack([dots(P, u), dots(P, v)], axis=1)))
    return best


def pd_projection_np(Q, z, min_angle, depth_tol, table=False, strict=False):
    """PD code of one projection, every pair tested; None without crossings, "not generic" when
    a strict projection cannot be read."""
    n = len(Q)
    i, j = planar_pairs(n)
    A, B, C, D = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]
    with np.errstate(all="ignore"):
        den = (C[:, 1] - D[:, 1]) * (A[:, 0] - B[:, 0]) - (A[:, 1] - B[:, 1]) * (C[:, 0] - D[:, 0])
        t = ((C[:, 1] - D[:, 1]) * (A[:, 0] - C[:, 0]) - (C[:, 0] - D[:, 0]) * (A[:, 1] - C[:, 1])) / den
        s = ((A[:, 1] - B[:, 1]) * (A[:, 0] - C[:, 0]) - (A[:, 0] - B[:, 0]) * (A[:, 1] - C[:, 1])) / den
    if strict:
        tt, near = 1e-9, np.abs(den) >= 1e-12
        near &= (t > -tt) & (t < 1 + tt) & (s > -tt) & (s < 1 + tt)
        ok = near & (t > tt) & (t < 1 - tt) & (s > tt) & (s < 1 - tt)
        if (near & ~ok).any():
            return "not generic"
    else:
        ok = (np.abs(den) >= 1e-12) & (t > 1e-12) & (t < 0.999999999999) & (s > 1e-12) & (s < 0.999999999999)
    crossings = []
    for k in np.flatnonzero(ok):
        a, b, c, d = A[k], B[k], C[k], D[k]
        ik, jk, tk, sk = int(i[k]), int(j[k]), t[k], s[k]
        zA = z[ik] + (z[(ik + 1) % n] - z[ik]) * tk
        zC = z[jk] + (z[(jk + 1) % n] - z[jk]) * sk
        u, w = d - c, b - a
        cosine = (u[0] * w[0] + u[1] * w[1]) / ((np.hypot(u[0], u[1]) + 1e-18) * (np.hypot(w[0], w[1]) + 1e-18))
        theta = math.acos(abs(max(-1.0, min(1.0, cosine)))) * 180.0 / 3.141592653589793
        if abs(zA - zC) < depth_tol or theta < min_angle:
            if strict:
                return "not generic"
            continue
        cross = w[0] * u[1] - w[1] * u[0]
        crossings.append((ik, jk, tk, sk, zA > zC, cross if zA > zC else -cross))
    if not crossings:
        return None
    events = []
    for k, (ik, jk, tk, sk, over, _) in enumerate(crossings):
        events += [((ik + tk) / n, k, over), ((jk + sk) / n, k, not over)]
    events.sort(key=lambda e: e[0])
    m = len(events)
    ends = {}
    for e, (_, k, over) in enumerate(events):
        ends[k, over] = (e if e >= 1 else m, e + 1)
    code = []
    for k, c in enumerate(crossings):
        (u_in, u_out), (o_in, o_out) = ends[k, False], ends[k, True]
        code.append([u_in, o_out, u_out, o_in] if table and c[5] > 0 else [u_in, o_in, u_out, o_out])
    return code


def pd_np(P, tries=40, seed=12345, min_angle=1.0, depth_tol=1e-6, table=False, fewest=False, strict=False):
    """pd_from_curve (table=False) or kvor._native.pd_table, every pair tested: the code, or the
    exception class the core raises."""
    P = np.asarray(P, dtype=float)
    if len(P) < 4:
        return ValueError
    best, degenerate = None, 0
    frames = projection_frames(seed, tries, 1e-18, True,
                               lambda d: (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0))
    for u, v, d in frames:
        code = pd_projection_np(np.stack([dots(P, u), dots(P, v)], axis=1), dots(P, d), min_angle, depth_tol,
                                table, strict)
        if code == "not generic":
            degenerate += 1
        elif code is not None and (best is None or (len(code) < len(best) if fewest else len(code) > len(best))):
            best = code
    if best is None:
        return ValueError if 0 < degenerate == tries else RuntimeError
    return best


def trefoil(n):
    t = np.arange(n) * TWO_PI / n
    rho = np.cos(3 * t) + 2
    return np.stack([rho * np.cos(2 * t), rho * np.sin(2 * t), np.sin(3 * t)], axis=1)


def closed(P):
    P = np.asarray(P, dtype=float)
    return np.vstack([P, P[:1]])


def square_loop(corners, per_side=40):
    """A closed square polyline through the corners, first point repeated at the end."""
    pts = []
    for a, b in zip(corners, corners[1:] + corners[:1]):
        a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
        pts += [a + (b - a) * k / per_side for k in range(per_side)]
    return closed(pts)


SQUARE_A = square_loop([(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)])
SQUARE_B = square_loop([(0, 0, -1), (2, 0, -1), (2, 0, 1), (0, 0, 1)])  # threads through A


# ---------------------------------------------------------------- the engine and generator


def test_reference_engine_is_mt19937():
    eng = MT19937(5489)
    first = [eng() for _ in range(10000)]
    assert first[0] == 3499211612 and first[-1] == 4123659995  # the published check values


@pytest.fixture(scope="module")
def normal_driver(tmp_path_factory):
    return cpp_driver_or_skip(tmp_path_factory, "normal_draws.cpp", "topology/random_projection.cpp")


def test_engine_outputs_match_reference(normal_driver):
    out = subprocess.run([str(normal_driver), "raw", "-7", "1300"], capture_output=True, text=True, check=True)
    eng = MT19937(-7 & 0xFFFFFFFF)  # negative seeds are taken as their 32-bit value
    assert [int(x) for x in out.stdout.split()] == [eng() for _ in range(1300)]


@pytest.mark.parametrize("seed", [12345, 0, 2024])
def test_normal_generator_matches_reference(normal_driver, seed):
    count = 100000  # enough pairs that the scaled-logarithm branch (s <= 1e-4) occurs
    out = subprocess.run([str(normal_driver), str(seed), str(count)], capture_output=True, text=True, check=True)
    got = [float.fromhex(x) for x in out.stdout.split()]
    eng, normal = MT19937(seed), PolarNormal()
    expect = [normal(eng) for _ in range(count)]
    assert normal.scaled >= 1
    assert got == expect
    assert abs(np.mean(got)) < 0.02 and abs(np.std(got) - 1) < 0.02


# ---------------------------------------------------------------- writhe, linking, twist


def test_writhe_matches_reference(kb):
    P = np.random.default_rng(1).normal(size=(40, 3))
    assert kb.compute_writhe(P.tolist()) == pytest.approx(writhe_ref(P), rel=1e-12, abs=1e-14)
    T = closed(trefoil(200))
    w = kb.compute_writhe(T.tolist())
    assert w == pytest.approx(writhe_ref(T), rel=1e-12)
    assert 2.5 < abs(w) < 4.5  # a trefoil drawn this way writhes by about 3.4


def test_writhe_small_and_planar(kb):
    assert kb.compute_writhe([]) == 0.0
    assert kb.compute_writhe([[1, 2, 3]]) == 0.0
    assert kb.compute_writhe([[0, 0, 0], [1, 0, 0]]) == 0.0
    planar = np.random.default_rng(2).normal(size=(30, 3))
    planar[:, 2] = 0.5
    assert kb.compute_writhe(planar.tolist()) == 0.0


def test_writhe_closing_edge(kb):
    P = np.random.default_rng(3).normal(size=(25, 3))
    open_w = kb.compute_writhe(P.tolist())
    closed_w = kb.compute_writhe(closed(P).tolist())
    # the extra pairs are those with the closing edge P_24 -> P_0 (as the later edge)
    E = np.diff(closed(P), axis=0)
    extra = np.array([gauss_terms_ref(P[k], E[k], P[24:25], E[24:25])[0] for k in range(24)])
    assert closed_w - open_w == pytest.approx(extra.sum() / TWO_PI, rel=1e-9, abs=1e-13)


def test_writhe_skips_coincident_start_points(kb):
    P = np.random.default_rng(4).normal(size=(12, 3))
    P[7] = P[2] + 1e-7
    value = kb.compute_writhe(P.tolist())
    assert math.isfinite(value)
    assert value == pytest.approx(writhe_ref(P), rel=1e-12)


def test_linking_number_of_interlocked_squares(kb):
    lk = kb.compute_linking_number(SQUARE_A.tolist(), SQUARE_B.tolist())
    assert abs(lk) == 1
    assert round(linking_sum_ref(SQUARE_A, SQUARE_B)) == lk
    assert kb.compute_linking_number(SQUARE_A.tolist(), SQUARE_B[::-1].tolist()) == -lk
    assert kb.compute_linking_number(SQUARE_A[::-1].tolist(), SQUARE_B.tolist()) == -lk
    far = SQUARE_B + [10.0, 0.0, 0.0]
    assert kb.compute_linking_number(SQUARE_A.tolist(), far.tolist()) == 0


def test_linking_number_rounds_the_reference_sum(kb):
    rng = np.random.default_rng(5)
    for _ in range(5):
        A, B = rng.normal(size=(15, 3)), rng.normal(size=(17, 3)) + 0.3
        assert kb.compute_linking_number(A.tolist(), B.tolist()) == int(
            math.copysign(math.floor(abs(linking_sum_ref(A, B)) + 0.5), linking_sum_ref(A, B)))


def test_linking_number_empty_and_nan(kb):
    pts = SQUARE_A.tolist()
    assert kb.compute_linking_number([], pts) == 0
    assert kb.compute_linking_number(pts, []) == 0
    assert kb.compute_linking_number([[0, 0, 0]], pts) == 0
    bad = [[math.nan, 0, 0]] + pts[1:]
    with pytest.raises(ValueError, match="not a finite 32-bit integer"):
        kb.compute_linking_number(bad, SQUARE_B.tolist())


def test_twist_matches_reference(kb):
    rng = np.random.default_rng(6)
    T, N = rng.normal(size=(30, 3)), rng.normal(size=(30, 3))
    assert kb.compute_twist(T.tolist(), N.tolist()) == pytest.approx(twist_ref(T, N), rel=1e-12)
    assert kb.compute_twist(T[:2].tolist(), N[:2].tolist()) == 0.0
    assert kb.compute_twist([], []) == 0.0
    assert kb.compute_twist(T[:3].tolist(), N[:3].tolist()) == pytest.approx(twist_ref(T[:3], N[:3]), rel=1e-12)


@pytest.mark.parametrize("fn", ["compute_twist", "writhe_gauss_curve"])
def test_unequal_lengths_are_rejected(kb, fn):
    a = np.random.default_rng(7).normal(size=(8, 3)).tolist()
    with pytest.raises(ValueError, match=r"must have the same length$"):
        getattr(kb, fn)(a, a[:5])
    with pytest.raises(ValueError, match=r"must have the same length$"):
        getattr(kb, fn)(a[:5], a)


def test_centerline_helicity_is_the_writhe(kb):
    P = np.random.default_rng(8).normal(size=(20, 3)).tolist()
    assert kb.compute_centerline_helicity(P, []) == kb.compute_writhe(P)
    assert kb.compute_centerline_helicity(P, [[1, 1, 1]] * 3) == kb.compute_writhe(P)
    with pytest.raises(TypeError):
        kb.compute_centerline_helicity(P, [[1, 1]])


def test_reconnection_candidates(kb):
    assert kb.detect_reconnection_candidates([[0, 0, 0]] * 5, 1e9) == []
    assert kb.detect_reconnection_candidates([[0, 0, 0]] * 6, 1.0) == [(0, 5)]
    assert kb.detect_reconnection_candidates([[0, 0, 0]] * 6, 0.0) == []  # strict
    P = np.random.default_rng(9).normal(size=(30, 3))
    expect = [(i, j) for i in range(30) for j in range(i + 5, 30) if 0.8 > np.linalg.norm(P[i] - P[j])]
    got = kb.detect_reconnection_candidates(P.tolist(), 0.8)
    assert got == expect and got


def test_writhe_gauss_curve(kb):
    n = 64
    t = np.arange(n) * TWO_PI / n
    X = trefoil(n)
    rho = np.cos(3 * t) + 2
    drho = -3 * np.sin(3 * t)
    T = np.stack([drho * np.cos(2 * t) - 2 * rho * np.sin(2 * t), drho * np.sin(2 * t) + 2 * rho * np.cos(2 * t),
                  3 * np.cos(3 * t)], axis=1)
    w = kb.writhe_gauss_curve(X.tolist(), T.tolist())
    assert w == pytest.approx(writhe_gauss_ref(X, T), rel=1e-12)
    assert w == pytest.approx(kb.compute_writhe(closed(trefoil(400)).tolist()), rel=0.05)
    circle = np.stack([np.cos(t), np.sin(t), 0 * t], 1)
    assert kb.writhe_gauss_curve(circle.tolist(), np.stack([-np.sin(t), np.cos(t), 0 * t], 1).tolist()) == 0.0
    assert kb.writhe_gauss_curve([[1, 2, 3]], [[0, 0, 1]]) == 0.0
    assert math.isnan(kb.writhe_gauss_curve([], []))


# ---------------------------------------------------------------- the pair sums against exact sums
# The core adds the Gauss terms in blocks of rows with compensated sums (and on AVX-512 forms
# 1/|r|^3 from a refined estimate): the results are compared with the exact sum (math.fsum) of
# the literal formula's float64 terms. Tolerance 1e-13 relative, taken relative to a thousandth
# of the sum of |terms| where the terms cancel more than that (4_1 and 8_18 are amphichiral:
# their writhe is 1e-4 of that sum, below what the terms' own rounding resolves).


def literal_terms(Q, E, P, F, rows, cols, triangle):
    """Rows of float64 terms (e_k x f_j) . (q_k - p_j) / |q_k - p_j|^3 as the literal formula
    evaluates them (0 where the distance is below 1e-6), and the sum of their magnitudes."""
    out = []
    for k in range(rows):
        lo = k + 1 if triangle else 0
        q, e, p, f = Q[k], E[k], P[lo:cols], F[lo:cols]
        with np.errstate(all="ignore"):
            rx, ry, rz = q[0] - p[:, 0], q[1] - p[:, 1], q[2] - p[:, 2]
            cx = e[1] * f[:, 2] - e[2] * f[:, 1]
            cy = e[2] * f[:, 0] - e[0] * f[:, 2]
            cz = e[0] * f[:, 1] - e[1] * f[:, 0]
            num = cx * rx + cy * ry + cz * rz
            h = np.sqrt(rx * rx + ry * ry + rz * rz)
            out.append(np.where(h < 1e-6, 0.0, num / (h * h * h)))
    terms = np.concatenate(out) if out else np.zeros(0)
    if not np.isfinite(terms).all():
        return math.nan, math.nan
    return math.fsum(terms.tolist()), float(np.abs(terms).sum())


def exact_writhe(P):
    P = np.asarray(P, dtype=float)
    E = np.diff(P, axis=0)
    total, scale = literal_terms(P, E, P, E, len(E) - 1, len(E), True)
    return total / TWO_PI, scale / TWO_PI


def assert_close_to_exact(got, exact, scale):
    if math.isnan(exact):  # a term overflows
        assert math.isnan(got)
    else:
        assert abs(got - exact) <= 1e-13 * max(abs(exact), 1e-3 * scale), (got, exact, scale)


def knot_points(name, n):
    return __import__("kvor").knot(name).points(n)


PAIR_SUM_CURVES = {
    "trefoil, 200": lambda: closed(trefoil(200)),
    "3_1, 1000": lambda: closed(knot_points("3_1", 1000)),
    "4_1, 1000 (cancelling)": lambda: closed(knot_points("4_1", 1000)),
    "8_18, 700 (cancelling)": lambda: closed(knot_points("8_18", 700)),
    "7_4, 1500": lambda: closed(knot_points("7_4", 1500)),
    "random walk": lambda: np.cumsum(np.random.default_rng(10).normal(size=(300, 3)), 0),
    "random points": lambda: np.random.default_rng(11).uniform(-1, 1, (120, 3)),
    "near coincident points": lambda: near_coincident(closed(trefoil(90))),
    "shifted by 1e6": lambda: closed(trefoil(150)) + [1e6, -2e6, 3e5],
    "scaled by 1e-4": lambda: closed(trefoil(150)) * 1e-4,
    "scaled by 1e90": lambda: closed(trefoil(150)) * 1e90,
    "scaled by 1e120 (overflows)": lambda: closed(trefoil(150)) * 1e120,
    "17 points": lambda: np.random.default_rng(12).normal(size=(17, 3)),
    "34 points": lambda: np.random.default_rng(13).normal(size=(34, 3)),
}


def near_coincident(P):
    P = P.copy()
    P[40] = P[12] + 3e-7  # within the cut-off of 1e-6: those pairs are left out
    P[60] = P[13] + 2e-6  # just outside it
    return P


@pytest.mark.parametrize("name", PAIR_SUM_CURVES)
def test_writhe_matches_the_exact_sum(kb, name):
    P = PAIR_SUM_CURVES[name]()
    exact, scale = exact_writhe(P)
    assert_close_to_exact(kb.compute_writhe(P.tolist()), exact, scale)


def hopf_rings(n, shift):
    t = np.arange(n + 1) * TWO_PI / n
    a = np.stack([np.cos(t), np.sin(t), 0 * t], 1)
    b = np.stack([1 + np.cos(t), 0 * t, np.sin(t)], 1) + shift
    return a, b


@pytest.mark.parametrize("case", ["hopf", "hopf reversed", "apart", "torus link", "random"])
def test_linking_number_is_the_rounded_exact_sum(kb, case):
    if case == "torus link":
        t = np.arange(801) * TWO_PI / 800
        A = np.stack([(2 + 0.7 * np.cos(3 * t)) * np.cos(t), (2 + 0.7 * np.cos(3 * t)) * np.sin(t),
                      0.7 * np.sin(3 * t)], 1)
        B = np.stack([(2 - 0.7 * np.cos(3 * t)) * np.cos(t), (2 - 0.7 * np.cos(3 * t)) * np.sin(t),
                      -0.7 * np.sin(3 * t)], 1)
    elif case == "random":
        A, B = smooth_loop(14, 400), smooth_loop(15, 500)
    else:
        A, B = hopf_rings(300, [10.0, 0, 0] if case == "apart" else [0.0, 0.01, 0])
        if case == "hopf reversed":
            B = B[::-1]
    EA, EB = np.diff(A, axis=0), np.diff(B, axis=0)
    total, _ = literal_terms(A, EA, B, EB, len(EA), len(EB), False)
    lk = total / FOUR_PI
    assert abs(lk - round(lk)) < 0.25  # not near a half-integer, so the rounding is well defined
    expect = int(math.copysign(math.floor(abs(lk) + 0.5), lk))
    assert kb.compute_linking_number(A.tolist(), B.tolist()) == expect
    assert abs(expect) == {"hopf": 1, "hopf reversed": 1, "apart": 0, "torus link": 3}.get(case, abs(expect))


def smooth_loop(seed, n):
    """A closed random Fourier curve of five harmonics (first point repeated)."""
    rng = np.random.default_rng(seed)
    t = np.arange(n + 1) * TWO_PI / n
    j = np.arange(1, 6)
    a, b = rng.normal(size=(5, 3)) / j[:, None], rng.normal(size=(5, 3)) / j[:, None]
    return np.cos(np.outer(t, j)) @ a + np.sin(np.outer(t, j)) @ b


@pytest.mark.parametrize("name, n", [("3_1", 64), ("4_1", 257), ("7_4", 900)])
def test_writhe_gauss_curve_matches_the_exact_sum(kb, name, n):
    k = __import__("kvor").knot(name)
    s = k.parameters(n)
    X = np.asarray(k.points(n))
    T = tangents(k, s)
    total, scale = literal_terms(X, T, X, T, n, n, True)  # the terms of (i, j) and (j, i) agree
    ds = TWO_PI / n
    assert_close_to_exact(kb.writhe_gauss_curve(X.tolist(), T.tolist()), ds * ds * 2 * total / FOUR_PI,
                          ds * ds * 2 * scale / FOUR_PI)


def tangents(k, s):
    """dX/ds of a Fourier curve at the parameters s."""
    j = np.arange(1, len(k.a) + 1)
    js = np.outer(s, j)
    return (-np.sin(js) * j) @ k.a + (np.cos(js) * j) @ k.b


def test_pair_sums_do_not_depend_on_the_thread_count(kb, monkeypatch):
    P = closed(knot_points("7_4", 1500)).tolist()
    A, B = hopf_rings(1500, [0.0, 0.01, 0])
    k = __import__("kvor").knot("5_2")
    X, T = np.asarray(k.points(1200)), tangents(k, k.parameters(1200))
    values = []
    for threads in ("1", "2", "3"):
        monkeypatch.setenv("KVOR_NUM_THREADS", threads)
        values.append((kb.compute_writhe(P), kb.compute_linking_number(A.tolist(), B.tolist()),
                       kb.writhe_gauss_curve(X.tolist(), T.tolist())))
    assert values[0] == values[1] == values[2]


def test_pair_sums_agree_between_instruction_sets(kb, tmp_path):
    # the portable path (CPUs without AVX-512) in a child process, against this process's
    script = tmp_path / "portable.py"
    script.write_text(
        "import json, sys, numpy as np, _bindings as kb\n"
        "P = np.load(sys.argv[1])\n"
        "print(json.dumps([kb.compute_writhe(P.tolist()), kb.writhe_gauss_curve(P[:-1].tolist(), P[1:].tolist())]))\n")
    P = closed(knot_points("7_4", 700))
    np.save(tmp_path / "p.npy", P)
    env = dict(os.environ, KVOR_SIMD="portable")
    out = subprocess.run([sys.executable, str(script), str(tmp_path / "p.npy")], capture_output=True, text=True,
                         env=env, check=True).stdout
    portable = json.loads(out)
    here = [kb.compute_writhe(P.tolist()), kb.writhe_gauss_curve(P[:-1].tolist(), P[1:].tolist())]
    for a, b in zip(portable, here, strict=True):
        assert abs(a - b) <= 1e-13 * abs(b)


# ---------------------------------------------------------------- crossing estimate


def test_crossing_estimate_matches_reference(kb):
    P = trefoil(24).tolist()
    for directions, seed in [(1, 12345), (1, 7), (3, 99), (24, 12345), (5, -3)]:
        assert kb.estimate_crossing_number(P, directions, seed) == crossing_estimate_ref(P, directions, seed)
    # one direction at a time reveals each projection's own count
    counts = {kb.estimate_crossing_number(P, 1, s) for s in range(30)}
    assert len(counts) > 1 and min(counts) >= 3


def test_crossing_estimate_facts(kb):
    P = trefoil(60).tolist()
    assert kb.estimate_crossing_number(P) == kb.estimate_crossing_number(P)
    assert kb.estimate_crossing_number(r=P, directions=24, seed=12345) == kb.estimate_crossing_number(P)
    assert kb.estimate_crossing_number(P) == 3
    assert kb.estimate_crossing_number(P, 0) == 3600
    assert kb.estimate_crossing_number(P, -2) == 3600
    hexagon = [[math.cos(a), math.sin(a), 0.0] for a in np.arange(6) * TWO_PI / 6]
    assert kb.estimate_crossing_number(hexagon, 10) == 0
    assert kb.estimate_crossing_number(P[:3], 5) == 0
    assert kb.estimate_crossing_number([], 5) == 0


# ---------------------------------------------------------------- PD codes


def check_pd(code):
    m = 2 * len(code)
    labels = [x for c in code for x in c]
    assert sorted(labels) == sorted(list(range(1, m + 1)) * 2)
    for a, _, c, _ in code:
        assert c == (1 if a == m else a + 1)


def test_pd_of_trefoil(kb):
    P = trefoil(100)
    code = kb.pd_from_curve(P)
    assert isinstance(code, list) and all(isinstance(c, list) and len(c) == 4 for c in code)
    assert len(code) >= 3
    check_pd(code)
    assert kb.pd_from_curve(P) == code
    assert kb.pd_from_curve(P.tolist()) == code  # non-NumPy input
    assert kb.pd_from_curve(P.astype(np.float32).astype(np.float64)) == kb.pd_from_curve(
        P.astype(np.float32).tolist())


@pytest.mark.parametrize(
    "tries, seed, min_angle, depth_tol",
    [(40, 12345, 1.0, 1e-6), (1, 12345, 1.0, 1e-6), (5, 3, 1.0, 1e-6), (3, -11, 1.0, 1e-6),
     (10, 5, 60.0, 1e-6), (10, 5, 1.0, 0.8)],
)
def test_pd_matches_reference(kb, tries, seed, min_angle, depth_tol):
    P = trefoil(30).tolist()
    expect = pd_ref(P, tries, seed, min_angle, depth_tol)
    if expect is None:
        with pytest.raises(RuntimeError):
            kb.pd_from_curve(P, tries, seed, min_angle, depth_tol)
    else:
        got = kb.pd_from_curve(P3=P, tries=tries, seed=seed, min_angle_deg=min_angle, depth_tol=depth_tol)
        assert got == expect
        check_pd(got)


def test_pd_thresholds_remove_crossings(kb):
    P = trefoil(30).tolist()
    base = len(kb.pd_from_curve(P, 10, 5))
    assert len(kb.pd_from_curve(P, 10, 5, 60.0, 1e-6)) < base  # steep angles only
    # one projection whose three crossings have depth differences between 1.8 and 2.0
    assert len(kb.pd_from_curve(P, 1, 5, 1.0, 1.8)) == 3
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        kb.pd_from_curve(P, 1, 5, 1.0, 2.0)
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        kb.pd_from_curve(P, 10, 5, 1.0, 100.0)  # no depth difference is that large
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        kb.pd_from_curve(P, 10, 5, 90.5, 1e-6)  # no angle is that steep


def test_pd_errors(kb):
    with pytest.raises(ValueError, match=r"^pd_from_curve: need at least 4 points$"):
        kb.pd_from_curve([[0, 0, 0], [1, 0, 0], [0, 1, 0]])
    with pytest.raises(ValueError, match=r"^pd_from_curve: expected array with shape \(N,3\)$"):
        kb.pd_from_curve(np.zeros((10, 2)))
    with pytest.raises(ValueError, match=r"^pd_from_curve: expected array with shape \(N,3\)$"):
        kb.pd_from_curve(np.zeros(12))
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        kb.pd_from_curve([[math.cos(a), math.sin(a), 0.0] for a in np.arange(8) * TWO_PI / 8])
    with pytest.raises(RuntimeError, match=r"^Failed to extract PD from any projection\.$"):
        kb.pd_from_curve(trefoil(100), tries=0)


@pytest.mark.parametrize("bad, tname", [("abcd", "str"), ([[1, 2], [3, 4], [5, 6], [7, 8]], "list"), (5, "int")])
def test_pd_non_numpy_cast_error(kb, bad, tname):
    with pytest.raises(RuntimeError) as e:
        kb.pd_from_curve(bad)
    assert str(e.value) == (
        f"Unable to cast Python instance of type <class '{tname}'> to C++ type '?' "
        "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)")


# ---------------------------------------------------------------- crossings on nearby pairs only
# The core tests only the edge pairs that can cross (a grid over the edges and a table of nearly
# collinear edges); the results must be those of testing every pair, bit for bit.


def lattice_polygon(seed, corners, per, scale=1.0):
    """A closed lattice walk with every side cut into `per` collinear edges."""
    c = np.cumsum(np.random.default_rng(seed).integers(-3, 4, size=(corners, 3)), 0).astype(float)
    c -= c.mean(0)
    return np.concatenate([a + np.outer(np.arange(per) / per, b - a) for a, b in zip(c, np.roll(c, -1, 0))]) * scale


def with_nan(P):
    P = P.copy()
    P[17, 1] = math.nan
    return P


SEARCH_CURVES = {
    "trefoil, 200 points": lambda: trefoil(200),
    "7_4, 400 points": lambda: __import__("kvor").knot("7_4").points(400),
    "noisy trefoil": lambda: trefoil(300) + 0.05 * np.random.default_rng(1).normal(size=(300, 3)),
    "random walk": lambda: np.cumsum(np.random.default_rng(2).normal(size=(150, 3)), 0),
    "random points in a cube": lambda: np.random.default_rng(3).uniform(-1, 1, (100, 3)),
    "lattice": lambda: lattice_polygon(1, 12, 20),
    "lattice, 1e3": lambda: lattice_polygon(1, 12, 20, 1e3),
    "lattice, 1e7": lambda: lattice_polygon(4, 12, 20, 1e7),
    "repeated points": lambda: np.repeat(trefoil(60), 3, axis=0),
    "trefoil, 31 points": lambda: trefoil(31),
    "trefoil, 33 points": lambda: trefoil(33),
    "trefoil shifted by 1e9": lambda: trefoil(200) + [1e9, -2e9, 5e8],
    "trefoil at 1e-200": lambda: trefoil(200) * 1e-200,
    "trefoil at 1e80": lambda: trefoil(200) * 1e80,
    "trefoil at 1e150": lambda: trefoil(200) * 1e150,
    "trefoil with a NaN": lambda: with_nan(trefoil(200)),
}


@pytest.mark.parametrize("name", SEARCH_CURVES)
def test_crossing_estimate_matches_every_pair(kb, name):
    P = SEARCH_CURVES[name]()
    L = P.tolist()
    # one direction per seed shows each projection's own count
    assert [kb.estimate_crossing_number(L, 1, s) for s in range(6)] == [crossing_estimate_np(P, 1, s)
                                                                        for s in range(6)]
    assert kb.estimate_crossing_number(L) == crossing_estimate_np(P)


@pytest.mark.parametrize("layout", ["core", "table", "table, not strict", "table, fewest"])
@pytest.mark.parametrize("name", SEARCH_CURVES)
def test_pd_codes_match_every_pair(kb, name, layout):
    from kvor import _native

    P = SEARCH_CURVES[name]()
    for seed, min_angle, depth_tol in [(12345, 1.0, 1e-6), (5, 0.0, 0.0)]:
        if layout == "core":
            fn, flags = partial(kb.pd_from_curve, P, 6, seed, min_angle, depth_tol), {}
        else:
            flags = {"table": True, "strict": layout != "table, not strict", "fewest": layout == "table, fewest"}
            fn = partial(_native.pd_table, P, 6, seed, min_angle, depth_tol, flags["fewest"], flags["strict"])
        expect = pd_np(P, 6, seed, min_angle, depth_tol, **flags)
        if isinstance(expect, type):
            with pytest.raises(expect):
                fn()
        else:
            assert np.asarray(fn()).tolist() == expect


@pytest.mark.parametrize("family", ["knot", "noisy knot", "lattice"])
@pytest.mark.parametrize("n", [40, 300, 3000])
def test_crossing_search_matches_the_every_pair_path(kb, family, n):
    # larger curves than above, against the core's own all-pairs loops
    ref = pytest.importorskip("_kvor_reference", reason="reference kernels are built by scripts/dev.sh")
    from kvor import _native

    rng = np.random.default_rng(n)
    if family == "lattice":
        P = lattice_polygon(n, max(4, n // 25), 25, scale=10.0 ** rng.integers(0, 4))
    else:
        name = ["5_2", "7_4", "9_42", "10_123"][n % 4]
        P = __import__("kvor").knot(name).points(n)
        if family == "noisy knot":
            P = P + 0.02 * rng.normal(size=P.shape)
    L = P.tolist()
    for seed in (1, 12345):
        assert kb.estimate_crossing_number(L, 8, seed) == ref.crossings_every_pair(L, 8, seed)
        assert outcome(kb.pd_from_curve, P, 8, seed) == outcome(ref.pd_every_pair, L, 8, seed)
        for fewest, strict in [(False, True), (True, False), (True, True)]:
            got = outcome(partial(_native.pd_table, P, 8, seed, fewest=fewest, strict=strict))
            got = got.tolist() if isinstance(got, np.ndarray) else got
            assert got == outcome(ref.pd_every_pair, L, 8, seed, 1.0, 1e-6, True, fewest, strict)


def outcome(fn, *args):
    """The value of fn(*args), or the class and message of its exception."""
    try:
        return fn(*args)
    except Exception as exc:  # noqa: BLE001 (any outcome is compared)
        return type(exc), str(exc)


def accepted_far_apart(Q):
    """Edge pairs of the planar polygon Q with disjoint boxes that the orientation test accepts,
    and those that the strict parameter test finds at or next to a vertex."""
    n = len(Q)
    i, j = planar_pairs(n)
    A, B, C, D = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]

    def cr(p, q):
        return p[:, 0] * q[:, 1] - p[:, 1] * q[:, 0]

    oriented = (cr(B - A, C - A) * cr(B - A, D - A) < 0) & (cr(D - C, B - C) * cr(D - C, A - C) < 0)
    with np.errstate(all="ignore"):
        den = (C[:, 1] - D[:, 1]) * (A[:, 0] - B[:, 0]) - (A[:, 1] - B[:, 1]) * (C[:, 0] - D[:, 0])
        t = ((C[:, 1] - D[:, 1]) * (A[:, 0] - C[:, 0]) - (C[:, 0] - D[:, 0]) * (A[:, 1] - C[:, 1])) / den
        s = ((A[:, 1] - B[:, 1]) * (A[:, 0] - C[:, 0]) - (A[:, 0] - B[:, 0]) * (A[:, 1] - C[:, 1])) / den
    near = (np.abs(den) >= 1e-12) & (t > -1e-9) & (t < 1 + 1e-9) & (s > -1e-9) & (s < 1 + 1e-9)
    apart = np.zeros(len(i), dtype=bool)
    for k in range(2):
        lo = np.maximum(np.minimum(A[:, k], B[:, k]), np.minimum(C[:, k], D[:, k]))
        apart |= lo > np.minimum(np.maximum(A[:, k], B[:, k]), np.maximum(C[:, k], D[:, k]))
    return int((oriented & apart).sum()), int((near & apart).sum())


@pytest.mark.parametrize("name, seed, count, which", [
    ("lattice", 12345, 24, 0),  # the estimate's projections: a sign test accepts far-apart edges
    ("lattice, 1e3", 12345, 6, 1),  # the PD projections: a strict projection fails on far-apart edges
])
def test_collinear_edges_far_apart_are_accepted(name, seed, count, which):
    # Rounding makes the tests accept some collinear edges however far apart: the curves above
    # include such pairs, so the comparisons cover the table of nearly collinear edges.
    P = SEARCH_CURVES[name]()
    estimate = which == 0
    frames = projection_frames(seed, count, 1e-12 if estimate else 1e-18, not estimate,
                               (lambda d: (0.0, 1.0, 0.0) if abs(d[0]) > 0.9 else (1.0, 0.0, 0.0)) if estimate
                               else (lambda d: (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0)))
    assert sum(accepted_far_apart(np.stack([dots(P, u), dots(P, v)], axis=1))[which] for u, v, _ in frames) > 0


# ---------------------------------------------------------------- hyperbolic-volume bridge

MODULE = "kvor_hypvol_no_deps"


@pytest.fixture
def stub(tmp_path, monkeypatch):
    """Writes a stub solver module and puts it first on sys.path (removed again afterwards)."""
    # Saved here and put back at the end: undoing a monkeypatched delitem per stub would
    # restore the previous stub module, which later tests would then import.
    saved = sys.modules.get(MODULE)

    def make(body):
        (tmp_path / f"{MODULE}.py").write_text(textwrap.dedent(body))
        monkeypatch.syspath_prepend(str(tmp_path))
        sys.modules.pop(MODULE, None)
        return tmp_path

    yield make
    if saved is None:
        sys.modules.pop(MODULE, None)
    else:
        sys.modules[MODULE] = saved


TREFOIL_PD = [[1, 5, 2, 4], [3, 1, 4, 6], [5, 3, 6, 2]]


def test_bridge_returns_the_module_answer(kb, stub):
    stub(
        """
        calls = []
        def hyperbolic_volume_from_pd(pd, verbose=True):
            calls.append((pd, verbose))
            return len(pd)
        """
    )
    assert kb.hyperbolic_volume_from_pd(TREFOIL_PD) == 3.0
    assert kb.hyperbolic_volume_from_pd(pd=[(1, 2, 3, 4)]) == 1.0
    calls = sys.modules[MODULE].calls
    assert calls[0] == (TREFOIL_PD, False)
    assert type(calls[0][0]) is list and all(type(c) is list for c in calls[0][0])
    assert all(type(x) is int for c in calls[0][0] for x in c)
    assert calls[0][1] is False
    assert calls[1] == ([[1, 2, 3, 4]], False)


def test_bridge_imports_on_every_call(kb, stub):
    stub("def hyperbolic_volume_from_pd(pd, verbose):\n    return 2.5\n")
    assert kb.hyperbolic_volume_from_pd(TREFOIL_PD) == 2.5
    sys.modules[MODULE].hyperbolic_volume_from_pd = lambda pd, verbose: 7.25  # cached module is used
    assert kb.hyperbolic_volume_from_pd(TREFOIL_PD) == 7.25


@pytest.mark.parametrize(
    "ret, expect",
    [("2.0298832128193", 2.0298832128193), ("True", 1.0),
     ("__import__('fractions').Fraction(7, 4)", 1.75), ("__import__('decimal').Decimal('0.5')", 0.5)],
)
def test_bridge_converts_numbers(kb, stub, ret, expect):
    stub(f"def hyperbolic_volume_from_pd(pd, verbose):\n    return {ret}\n")
    assert kb.hyperbolic_volume_from_pd(TREFOIL_PD) == expect


@pytest.mark.parametrize("ret, tname", [("'2.03'", "str"), ("None", "NoneType"), ("[1.0]", "list")])
def test_bridge_rejects_non_numbers(kb, stub, ret, tname):
    stub(f"def hyperbolic_volume_from_pd(pd, verbose):\n    return {ret}\n")
    with pytest.raises(RuntimeError) as e:
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)
    assert str(e.value) == (
        f"Unable to cast Python instance of type <class '{tname}'> to C++ type '?' "
        "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)")


def test_bridge_number_without_float_conversion(kb, stub):
    # complex has the number protocol but no float value: float()'s own error comes through
    stub("def hyperbolic_volume_from_pd(pd, verbose):\n    return 1 + 2j\n")
    with pytest.raises(TypeError, match="complex"):
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)


def test_bridge_propagates_module_errors(kb, stub):
    stub("def hyperbolic_volume_from_pd(pd, verbose):\n    raise KeyError('bad pd')\n")
    with pytest.raises(KeyError, match="bad pd"):
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)
    stub("volume = 1.0\n")
    with pytest.raises(AttributeError, match="hyperbolic_volume_from_pd"):
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)
    stub("raise ImportError('broken solver')\n")
    with pytest.raises(ImportError, match="broken solver"):
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)


def test_bridge_missing_module(kb, monkeypatch):
    monkeypatch.setitem(sys.modules, MODULE, None)  # blocks any copy on sys.path
    with pytest.raises(ModuleNotFoundError) as e:
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)
    assert e.value.name == MODULE


def test_bridge_rejects_malformed_crossings_before_importing(kb, monkeypatch):
    imported = []
    monkeypatch.setitem(sys.modules, MODULE, None)
    real_import = __builtins__["__import__"] if isinstance(__builtins__, dict) else __builtins__.__import__

    def spy(name, *args, **kw):
        imported.append(name)
        return real_import(name, *args, **kw)

    monkeypatch.setattr("builtins.__import__", spy)
    for bad in ([[1, 2, 3]], [[1, 2, 3, 4, 5]], [[1.5, 2, 3, 4]], ["abcd"], 5):
        with pytest.raises(TypeError):
            kb.hyperbolic_volume_from_pd(bad)
    assert MODULE not in imported
    with pytest.raises(ModuleNotFoundError):
        kb.hyperbolic_volume_from_pd(TREFOIL_PD)
    assert MODULE in imported  # a well-formed code does reach the import


# ---------------------------------------------------------------- the Python surface

DOCS = {
    "compute_writhe": "\n        Compute the writhe of a closed filament (topological self-linking).\n    ",
    "compute_linking_number": "\n        Compute the Gauss linking number between two closed loops.\n    ",
    "compute_twist": "\n        Compute twist from Frenet frames along a filament.\n    ",
    "compute_centerline_helicity": "\n        Compute the centerline helicity as the sum of writhe and twist.\n    ",
    "detect_reconnection_candidates": "\n        Detect pairs of points on the filament that approach closely enough "
    "to be candidates for reconnection.\n    ",
    "writhe_gauss_curve": "Compute writhe via Gauss integral",
    "estimate_crossing_number": "Estimate crossing number from projections",
    "pd_from_curve": "\nCompute a PD code from a closed 3D polygonal curve.\n",
    "hyperbolic_volume_from_pd": "Hyperbolic volume from PD (delegates to Python if no native solver).",
}


@pytest.mark.parametrize("name", DOCS)
def test_docstrings(kb, name):
    assert docstring(getattr(kb, name)) == DOCS[name]


@pytest.mark.parametrize(
    "name, kwargs",
    [("compute_writhe", {"points": [[0, 0, 0]]}),
     ("compute_linking_number", {"a": [[0, 0, 0]], "b": [[0, 0, 0]]}),
     ("compute_twist", {"T": [], "N": []}),
     ("compute_centerline_helicity", {"points": [], "second": []}),
     ("detect_reconnection_candidates", {"points": [], "threshold": 1.0}),
     ("writhe_gauss_curve", {"X": [], "T": []})],
)
def test_positional_only(kb, name, kwargs):
    fn = getattr(kb, name)
    with pytest.raises(TypeError):
        fn(**kwargs)
    fn(*kwargs.values())  # the same values positionally are fine


def test_signatures(kb):
    assert kb.estimate_crossing_number.__doc__.startswith("estimate_crossing_number(r: ")
    assert "directions: typing.SupportsInt" in kb.estimate_crossing_number.__doc__.split("\n")[0]
    assert kb.pd_from_curve.__doc__.startswith("pd_from_curve(P3: object, tries: ")
    assert kb.compute_writhe.__doc__.startswith("compute_writhe(arg0: ")
