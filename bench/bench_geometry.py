"""Fourier geometry and curve topology against NumPy implementations of the same formulas, in
one run:
- describe_fourier_block at its defaults (2048 samples, 8192 derivative samples, O(N^2)
  self-distance and writhe) on a 40-harmonic and a 120-harmonic block;
- pd_from_curve at 1000 points x 40 tries on a trefoil polygon (the NumPy reference uses the
  same engine and directions, and returns the same code);
- the pair kernels on their own (writhe, minimum self-distance, crossing estimate);
- a Fourier curve at n uniform parameters by our transform (kvor._native.fourier_points) against
  numpy.fft.irfft and against our direct sum at the same parameters (fourier_knot_eval), and r'
  and r'' (fourier_tangents) against NumPy's irfft of the derivative spectra, all in interleaved
  rounds;
- against the library's previous code in this process (the reference module, built with
  KVOR_REFERENCE_MODULE=ON): the Gauss pair sums (writhe, linking number, Gauss writhe of a
  sampled curve) against their literal loops, on one thread, in pairs per second; the crossing
  searches of pd_from_curve, the table-layout PD codes and estimate_crossing_number against
  testing every pair of edges, on 7_4 polygons."""
import math
import sys
from functools import partial

import numpy as np

import _bindings as kb
from bench_peers import irfft_curve
from harness import Table, add_measured, best_times, one_thread

import kvor
from kvor import _native

sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parents[1] / "tests"))
from test_topology import MT19937, PolarNormal, plane, v_scale  # noqa: E402  (pure-Python engine)

TWO_PI = 6.283185307179586


def random_block(n, seed):
    rng = np.random.default_rng(seed)
    C = rng.normal(size=(6, n)) / np.arange(1, n + 1) ** 2
    C[0, 0] += 2.0
    C[3, 0] += 2.0
    b = kb.FourierBlock()
    b.a_x, b.b_x, b.a_y, b.b_y, b.a_z, b.b_z = (list(map(float, row)) for row in C)
    return b, C


# ---------------------------------------------------------------- NumPy references


def np_eval(C, s, order):
    j = np.arange(1, C.shape[1] + 1, dtype=float)
    js = np.outer(s, j)
    c, sn = np.cos(js), np.sin(js)
    out = []
    for k in range(order + 1):
        dc = [c, -j * sn, -(j**2) * c][k]
        ds = [sn, j * c, -(j**2) * sn][k]
        out.append(np.stack([dc @ C[0] + ds @ C[1], dc @ C[2] + ds @ C[3], dc @ C[4] + ds @ C[5]], axis=1))
    return out


def np_min_distance(P, w, chunk=256):
    n = len(P)
    best = np.inf
    idx = np.arange(n)
    for lo in range(0, n, chunk):
        i = idx[lo : lo + chunk, None]
        d = idx[None, :] - i
        m = np.minimum(np.abs(d), n - np.abs(d))
        keep = (d > 0) & (m > w)
        D = np.sqrt(((P[lo : lo + chunk, None, :] - P[None, :, :]) ** 2).sum(axis=2))
        if keep.any():
            best = min(best, D[keep].min())
    return 0.0 if not np.isfinite(best) else float(best)


def np_writhe(P, chunk=256):
    E = np.diff(P, axis=0)
    m = len(E)
    S = P[:m]
    total = 0.0
    for lo in range(0, m, chunk):
        k = np.arange(lo, min(lo + chunk, m))
        R = S[k, None, :] - S[None, :, :]
        h = np.sqrt((R**2).sum(axis=2))
        c = np.cross(E[k, None, :], E[None, :, :])
        num = (c * R).sum(axis=2)
        keep = (np.arange(m)[None, :] > k[:, None]) & (h >= 1e-6)
        total += (num[keep] / h[keep] ** 3).sum()
    return total / TWO_PI


def np_describe(C, nsamples=2048, w=4):
    N = max(nsamples, 64)
    s = np.arange(N) * TWO_PI / N
    (P,) = np_eval(C, s, 0)
    M = max(4 * N, 512)
    sm = np.arange(M) * TWO_PI / M
    _, d1, d2 = np_eval(C, sm, 2)
    g = np.maximum(1e-12, np.linalg.norm(d1, axis=1))
    kappa = np.linalg.norm(np.cross(d1, d2), axis=1) / g**3
    L = float(np.sum(np.linalg.norm(d1, axis=1) * (TWO_PI / M)))
    E = float(np.sum(kappa * kappa * g * (TWO_PI / M)))
    return L, E, np_min_distance(P, w), np_writhe(P), (C**2).sum(axis=0)


def np_pd_projection(Q, z, min_angle, depth_tol):
    n = len(Q)
    i, j = np.triu_indices(n, 2)
    keep = ~((i == 0) & (j == n - 1))
    i, j = i[keep], j[keep]
    A, B, Cc, D = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]
    with np.errstate(divide="ignore", invalid="ignore"):
        den = (Cc[:, 1] - D[:, 1]) * (A[:, 0] - B[:, 0]) - (A[:, 1] - B[:, 1]) * (Cc[:, 0] - D[:, 0])
        t = ((Cc[:, 1] - D[:, 1]) * (A[:, 0] - Cc[:, 0]) - (Cc[:, 0] - D[:, 0]) * (A[:, 1] - Cc[:, 1])) / den
        s = ((A[:, 1] - B[:, 1]) * (A[:, 0] - Cc[:, 0]) - (A[:, 0] - B[:, 0]) * (A[:, 1] - Cc[:, 1])) / den
        ok = (np.abs(den) >= 1e-12) & (t > 1e-12) & (t < 0.999999999999) & (s > 1e-12) & (s < 0.999999999999)
    i, j, t, s, A, B, Cc, D = i[ok], j[ok], t[ok], s[ok], A[ok], B[ok], Cc[ok], D[ok]
    zA = z[i] + (z[(i + 1) % n] - z[i]) * t
    zC = z[j] + (z[(j + 1) % n] - z[j]) * s
    dc, ba = D - Cc, B - A
    c = (dc * ba).sum(axis=1) / ((np.hypot(dc[:, 0], dc[:, 1]) + 1e-18) * (np.hypot(ba[:, 0], ba[:, 1]) + 1e-18))
    theta = np.arccos(np.abs(np.clip(c, -1.0, 1.0))) * 180.0 / 3.141592653589793
    ok = (np.abs(zA - zC) >= depth_tol) & (theta >= min_angle)
    i, j, t, s, over = i[ok], j[ok], t[ok], s[ok], (zA > zC)[ok]
    K = len(i)
    if K == 0:
        return None
    p = np.concatenate([(i + t) / n, (j + s) / n])
    is_over = np.concatenate([over, ~over])
    crossing = np.concatenate([np.arange(K), np.arange(K)])
    order = np.argsort(p, kind="stable")
    m = 2 * K
    e = np.arange(m)
    in_label = np.where(e >= 1, e, m)
    out_label = e + 1
    ev_in, ev_out = np.empty(m, int), np.empty(m, int)
    ev_in[order], ev_out[order] = in_label, out_label
    o = np.where(is_over)[0]
    u = np.where(~is_over)[0]
    o = o[np.argsort(crossing[o])]
    u = u[np.argsort(crossing[u])]
    return np.stack([ev_in[u], ev_in[o], ev_out[u], ev_out[o]], axis=1).tolist()


def np_pd(P, tries=40, seed=12345, min_angle=1.0, depth_tol=1e-6):
    eng = MT19937(seed)
    best, result = -1, None
    for _ in range(tries):
        normal = PolarNormal()
        d = v_scale((normal(eng), normal(eng), normal(eng)), 1e-18)
        u, v = plane(d, (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0), 1e-18)
        Q = np.stack([P @ np.array(u), P @ np.array(v)], axis=1)
        code = np_pd_projection(Q, P @ np.array(d), min_angle, depth_tol)
        if code is not None and len(code) > best:
            best, result = len(code), code
    return result


def np_crossings(P, directions=24, seed=12345):
    eng, normal = MT19937(seed), PolarNormal()
    n = len(P)
    i, j = np.triu_indices(n, 2)
    keep = ~((i == 0) & (j == n - 1))
    i, j = i[keep], j[keep]
    best = n * n
    for _ in range(directions):
        d = v_scale((normal(eng), normal(eng), normal(eng)), 1e-12)
        u, v = plane(d, (0.0, 1.0, 0.0) if abs(d[0]) > 0.9 else (1.0, 0.0, 0.0), 1e-12)
        Q = np.stack([P @ np.array(u), P @ np.array(v)], axis=1)
        a, b, c, e = Q[i], Q[(i + 1) % n], Q[j], Q[(j + 1) % n]

        def cr(p, q):
            return p[:, 0] * q[:, 1] - p[:, 1] * q[:, 0]

        hit = (cr(b - a, c - a) * cr(b - a, e - a) < 0) & (cr(e - c, b - c) * cr(e - c, a - c) < 0)
        best = min(best, int(hit.sum()))
    return best


def uniform_rows():
    """Our transform against numpy.fft.irfft and against the direct sum at the same n parameters."""
    t = Table("Fourier curve at n uniform s: transform against numpy.fft.irfft and the direct sum",
              columns=("transform", "reference"), median=False)
    for h in (40, 120):
        _, C = random_block(h, h)
        a, b = np.ascontiguousarray(C[0::2].T), np.ascontiguousarray(C[1::2].T)  # (h, 3): x, y, z columns
        cols = [np.ascontiguousarray(row) for row in C]
        jj = np.arange(1, h + 1)[:, None]
        # smooth sizes, then large prime factors (2047 = 23 * 89) and primes
        for n in (512, 1000, 2048, 4096, 8192, 1009, 2047, 4099, 10007, 100003):
            s = np.arange(n) * TWO_PI / n
            ours, peer = _native.fourier_points(a, b, n), irfft_curve(a, b, n)
            direct = np.stack(kb.fourier_knot_eval(*cols, s), axis=1)
            scale = np.abs(peer).max()
            d_peer, d_direct = np.abs(ours - peer).max() / scale, np.abs(ours - direct).max() / scale
            assert d_peer <= 1e-13 and d_direct <= 1e-13, (h, n, d_peer, d_direct)
            d1, d2 = _native.fourier_tangents(a, b, n)
            # r' = sum j (b cos - a sin): the spectrum of (j b, -j a); r'' of (-j^2 a, -j^2 b)
            ref1, ref2 = irfft_curve(jj * b, -jj * a, n), irfft_curve(-(jj**2) * a, -(jj**2) * b, n)
            d_tan = max(np.abs(d1 - ref1).max() / np.abs(ref1).max(), np.abs(d2 - ref2).max() / np.abs(ref2).max())
            assert d_tan <= 1e-13, (h, n, d_tan)
            t_ours, t_peer, t_direct, t_tan, t_tan_peer = best_times(
                [lambda: _native.fourier_points(a, b, n), lambda: irfft_curve(a, b, n),
                 lambda: kb.fourier_knot_eval(*cols, s), lambda: _native.fourier_tangents(a, b, n),
                 lambda: (irfft_curve(jj * b, -jj * a, n), irfft_curve(-(jj**2) * a, -(jj**2) * b, n))], repeat=5)
            case = f"{h} harmonics at {n} uniform s"
            add_measured(t, f"{case}, numpy.fft.irfft", t_ours, t_peer, f"rel diff {d_peer:.0e} (tol 1e-13)")
            add_measured(t, f"{case}, direct sum", t_ours, t_direct, f"fourier_knot_eval; rel diff {d_direct:.0e}")
            add_measured(t, f"r', r'': {case}, numpy.fft.irfft", t_tan, t_tan_peer, f"rel diff {d_tan:.0e}")
    t.print()


def trefoil(n):
    t = np.arange(n) * TWO_PI / n
    rho = np.cos(3 * t) + 2
    return np.stack([rho * np.cos(2 * t), rho * np.sin(2 * t), np.sin(3 * t)], axis=1)


def closed_knot(name, n):
    P = kvor.knot(name).points(n)
    return np.vstack([P, P[:1]])


def tangents(k, n):
    s = kvor.FourierCurve.parameters(n)
    j = np.arange(1, len(k.a) + 1)
    return (-np.sin(np.outer(s, j)) * j) @ k.a + (np.cos(np.outer(s, j)) * j) @ k.b


def previous_code_rows(ref):
    """Our kernels against the previous code of the same functions, interleaved rounds."""
    t = Table("against the previous code (reference module; ratio = previous time / ours)",
              columns=("ours", "previous"), median=False)
    with one_thread():
        for n in (1000, 4000):
            L = closed_knot("7_4", n).tolist()
            ours, prev = kb.compute_writhe(L), ref.writhe_literal(L)
            assert abs(ours - prev) <= 1e-12 * abs(prev)
            tk, tr = best_times([partial(kb.compute_writhe, L), partial(ref.writhe_literal, L)], repeat=5)
            pairs = (n - 1) * n / 2
            add_measured(t, f"compute_writhe, 7_4 at {n} points, 1 thread", tk, tr,
                         f"{pairs / tk / 1e9:.2f} vs {pairs / tr / 1e9:.2f} G pairs/s")
        for n in (1000, 3000):
            ts = np.arange(n + 1) * (2 * np.pi / n)
            A = np.stack([np.cos(ts), np.sin(ts), 0 * ts], 1).tolist()
            B = np.stack([1 + np.cos(ts), 0.01 + 0 * ts, np.sin(ts)], 1).tolist()
            assert kb.compute_linking_number(A, B) == round(ref.linking_sum_literal(A, B))
            tk, tr = best_times([partial(kb.compute_linking_number, A, B), partial(ref.linking_sum_literal, A, B)],
                                repeat=5)
            add_measured(t, f"compute_linking_number, two rings of {n} points, 1 thread", tk, tr,
                         f"{n * n / tk / 1e9:.2f} vs {n * n / tr / 1e9:.2f} G pairs/s")
        k = kvor.knot("7_4")
        for n in (1000, 3000):
            X, T = k.points(n).tolist(), tangents(k, n).tolist()
            ours, prev = kb.writhe_gauss_curve(X, T), ref.writhe_gauss_literal(X, T)
            assert abs(ours - prev) <= 1e-12 * abs(prev)
            tk, tr = best_times([partial(kb.writhe_gauss_curve, X, T), partial(ref.writhe_gauss_literal, X, T)],
                                repeat=5)
            add_measured(t, f"writhe_gauss_curve, 7_4 at {n} points, 1 thread", tk, tr,
                         f"ordered pairs: {n * (n - 1) / tk / 1e9:.2f} vs {n * (n - 1) / tr / 1e9:.2f} G/s")
    for n in (1000, 4000):
        P = kvor.knot("7_4").points(n)
        L = P.tolist()
        code = kb.pd_from_curve(L)
        assert code == ref.pd_every_pair(L)
        tk, tr = best_times([partial(kb.pd_from_curve, L), partial(ref.pd_every_pair, L)], repeat=3)
        add_measured(t, f"pd_from_curve, 7_4 at {n} points x 40 tries", tk, tr,
                     f"{len(code)} crossings, the same code as every pair")
        strict = _native_pd_table(P)
        assert strict == ref.pd_every_pair(L, table=True, strict=True)
        tk, tr = best_times([partial(_native_pd_table, P), partial(ref.pd_every_pair, L, table=True, strict=True)],
                            repeat=3)
        add_measured(t, f"table-layout PD code (strict), 7_4 at {n} x 40", tk, tr, "kvor._native.pd_table")
        count = kb.estimate_crossing_number(L)
        assert count == ref.crossings_every_pair(L)
        tk, tr = best_times([partial(kb.estimate_crossing_number, L), partial(ref.crossings_every_pair, L)], repeat=3)
        add_measured(t, f"estimate_crossing_number, 7_4 at {n} points x 24", tk, tr, f"{count} crossings")
    return t


def _native_pd_table(P):
    return _native.pd_table(P).tolist()


def main():
    uniform_rows()
    t = Table("Fourier geometry and curve topology (kernel vs NumPy, same formulas)")
    for n in (40, 120):
        b, C = random_block(n, n)
        d = kb.describe_fourier_block(b)
        L, E, dmin, wr, me = np_describe(C)
        assert math.isclose(d.L, L, rel_tol=1e-12) and math.isclose(d.bending_energy, E, rel_tol=1e-11)
        assert math.isclose(d.min_self_distance, dmin, rel_tol=1e-12) and math.isclose(d.writhe, wr, rel_tol=1e-10)
        t.add(f"describe_fourier_block, {n} harmonics", lambda: kb.describe_fourier_block(b), lambda: np_describe(C),
              "2048 samples, 8192 derivative samples", repeat=3)

    P = trefoil(1000)
    code = kb.pd_from_curve(P)
    assert code == np_pd(P), "NumPy reference disagrees"
    t.add("pd_from_curve, 1000 points x 40 tries", lambda: kb.pd_from_curve(P), lambda: np_pd(P),
          f"{len(code)} crossings", repeat=3)

    b, C = random_block(40, 1)
    poly = kb.evaluate_fourier_block(b, [i * TWO_PI / 2048 for i in range(2048)])
    Pa = np.array(poly)
    assert math.isclose(kb.compute_writhe(poly), np_writhe(Pa), rel_tol=1e-10)
    t.add("compute_writhe, 2048 points", lambda: kb.compute_writhe(poly), lambda: np_writhe(Pa),
          "incl. list conversion", repeat=3)
    t.add("min_self_distance_sampled, 2048 points", lambda: kb.min_self_distance_sampled(poly),
          lambda: np_min_distance(Pa, 4), "incl. list conversion", repeat=3)
    T = trefoil(1000)
    Tl = T.tolist()
    assert kb.estimate_crossing_number(Tl) == np_crossings(T)
    t.add("estimate_crossing_number, 1000 points x 24", lambda: kb.estimate_crossing_number(Tl),
          lambda: np_crossings(T), "", repeat=3)
    t.print()
    try:
        import _kvor_reference as ref
    except ImportError as exc:
        print(f"skipped the rows against the previous code: {exc}")
    else:
        previous_code_rows(ref).print()


if __name__ == "__main__":
    main()
