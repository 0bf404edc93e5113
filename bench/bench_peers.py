"""Our kernels against peer libraries doing the same job, side by side in this process.

- Biot–Savart: velocity of a 1000-edge closed loop (the 7_4 knot) on a 32^3 lattice against
  magpylib's `Polyline.getH`. A line current I has H = I/(4 pi) ∮ dl x R / |R|^3 in A/m (no
  mu_0), which is the velocity of a filament of circulation Γ = I: current 1 A against
  circulation 1. Ours on one thread and on all; then the kernel's fraction of the FP64 peak.
- writhe of a 1000-point polygon against pyknotid's exact writhe integral (one call: it takes
  about two minutes) and its average of the planar writhe over 10 projections.
- linking number of the two loops of a (2,6) torus link, 1000 to 4000 points each, against
  topoly's `c_gln`.
- PD code from one projection of the 7_4 at 250 to 4000 points against pyknotid's
  `planar_diagram` of the same projection (the curve turned so that its z axis is our first
  projection direction).
- hyperbolic volume of knots of 8, 10, 12 and 13 crossings (a seeded sample of the hyperbolic
  knots of SnapPy's tables, on their PD codes), ours (kvor_hypvol_no_deps) against SnapPy's
  `Link(pd).exterior().volume()` on the same codes: best time per knot, ratio of the medians.
- a Fourier curve at n uniform parameters (our transform, kvor._native.fourier_points) against
  `numpy.fft.irfft`, and at n arbitrary parameters (the direct sum) against NumPy cos/sin and a
  matrix product.

Every row first checks that ours and the peer agree within the tolerance printed with it (the
run stops otherwise), then times both in interleaved rounds; the ratio is peer time / ours, from
the best times. A peer that does not import is skipped with the reason.

The peers: `pip install 'kvor-core[bench]'` (magpylib, pyknotid, Cython, SnapPy). topoly is not
in the extra: it requires the PyPI package `argparse`, a 2015 copy that shadows the standard
library's, so install it with `pip install topoly --no-deps`. pyknotid 0.5 still uses np.float
and np.int (gone from NumPy 2): they exist here only while pyknotid runs. pip leaves out its
compiled crossing finder (chelpers); `--build-pyknotid-helpers` compiles it beside pyknotid's
sources (Cython and a C compiler). Without it pyknotid uses its Python version, and the rows
say so. `--quick`: small sizes, for a smoke run of the agreement checks."""
import builtins
import contextlib
import importlib
import importlib.util
import os
import random
import statistics
import subprocess
import sys
import sysconfig
import tempfile
from functools import partial
from pathlib import Path

# BLAS worker threads spin after each call and would take the second core from the kernel
# measured next; the NumPy matrix products here run on one thread.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import _bindings as kb
import numpy as np
from harness import Table, add_measured, best_times, one_thread, time_once

import kvor
import kvor_hypvol_no_deps as hv
from kvor import _native
from kvor import pd as kpd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from test_topology import MT19937, PolarNormal, plane, v_scale

QUICK = "--quick" in sys.argv
KNOT = "7_4"
BS_EDGES, BS_SIDE = (100, 16) if QUICK else (1000, 32)
WRITHE_N = 100 if QUICK else 1000
LINK_N = (200, 400) if QUICK else (1000, 2000, 4000)
PD_N = (250, 1000) if QUICK else (250, 1000, 4000)
VOLUME_CROSSINGS = (8, 13) if QUICK else (8, 10, 12, 13)
VOLUME_KNOTS = 3 if QUICK else 25
HARMONICS = (40, 120)
FOURIER_N = (1000,) if QUICK else (1000, 4096, 2047, 4099, 10007)
REPEAT = 1 if QUICK else 3
SEED = 20261


def skipped(row, exc):
    print(f"skipped {row}: {exc}")


def check(ok, what):
    """Stops the run when ours and a peer disagree beyond the stated tolerance."""
    if not ok:
        raise SystemExit(f"bench_peers: {what}")


# ---------------------------------------------------------------- Biot–Savart and FP64 peak

# The literal segment term: R = r - m (3), |R|^2 (5), sqrt, |R|^3 and + 1e-12 (2),
# dl x R (9), three divisions and three sums (6); sqrt and division count one flop each.
FLOPS_PER_EVALUATION = 26


def cpu_info():
    """(vendor, family, flags, MHz, where the clock was read) of the first processor."""
    fields = {}
    with open("/proc/cpuinfo") as fh:
        for line in fh:
            if not line.strip():
                break
            key, _, value = line.partition(":")
            fields[key.strip()] = value.strip()
    mhz, source = float(fields.get("cpu MHz", "nan")), "/proc/cpuinfo 'cpu MHz': a boost clock would lower the fraction"
    with contextlib.suppress(OSError, subprocess.SubprocessError):
        lscpu = subprocess.run(["lscpu"], capture_output=True, text=True, timeout=10, check=False).stdout
        for line in lscpu.splitlines():
            if line.startswith("CPU max MHz:"):
                mhz, source = float(line.split(":")[1]), "lscpu 'CPU max MHz'"
    flags = set(fields.get("flags", "").split())
    return fields.get("vendor_id", ""), int(fields.get("cpu family", "0")), flags, mhz, source


def fp64_peak():
    """(FP64 flops per second and core, the assumptions behind it)."""
    vendor, family, flags, mhz, source = cpu_info()
    if "avx512f" in flags and vendor == "AuthenticAMD" and family == 25:
        per_cycle, why = 16, "AVX-512 on AMD family 25 (Zen 4): 512-bit FMAs run as two 256-bit halves, 2 FMA pipes"
    elif "avx512f" in flags:
        per_cycle, why = 32, "AVX-512: assumed 2 FMA units of 8 lanes"
    elif "avx2" in flags and "fma" in flags:
        per_cycle, why = 16, "AVX2 + FMA: 2 FMA units of 4 lanes"
    else:
        per_cycle, why = 4, "SSE2: 2 lanes, 1 add + 1 mul"
    return mhz * 1e6 * per_cycle, f"clock {mhz:.0f} MHz ({source}), {per_cycle} FP64 flops/cycle/core ({why})"


def lattice(points, side):
    """side^3 points (z fastest) over the curve's bounding box grown by half its extent."""
    lo, hi = points.min(axis=0), points.max(axis=0)
    pad = 0.5 * (hi - lo)
    axes = [np.linspace(a, b, side) for a, b in zip(lo - pad, hi + pad, strict=True)]
    return np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, 3)


def biot_savart_rows(table):
    try:
        import magpylib
    except ImportError as exc:
        return skipped("Biot–Savart (magpylib)", exc)
    P = kvor.knot(KNOT).points(BS_EDGES)
    G = lattice(P, BS_SIDE)
    source = magpylib.current.Polyline(current=1.0, vertices=np.vstack([P, P[:1]]))
    ours = kb.biot_savart_velocity_grid(P, G, 1.0)
    H = source.getH(G)
    # ours takes each edge at its midpoint, magpylib integrates the straight segment exactly:
    # they differ by O((dl/d)^2) at distance d from the curve. Checked at the points more than
    # 2 edge lengths away (nearly all): |ours - H| <= 2 (dl/d)^2 |H|.
    dl = np.linalg.norm(np.diff(np.vstack([P, P[:1]]), axis=0), axis=1).max()
    d = np.full(len(G), np.inf)
    for p in P:
        np.minimum(d, np.linalg.norm(G - p, axis=1), out=d)
    far = d > 2 * dl
    rel = np.linalg.norm(ours - H, axis=1) / np.linalg.norm(H, axis=1)
    worst = (rel[far] / (dl / d[far]) ** 2).max()
    check(worst <= 2.0, f"Biot–Savart: |ours - magpylib| / |H| reaches {worst:.2f} (dl/d)^2, more than 2 (dl/d)^2")
    cores = int(os.environ.get("KVOR_NUM_THREADS") or os.cpu_count() or 1)

    def ours_one():
        with one_thread():
            kb.biot_savart_velocity_grid(P, G, 1.0)

    t1, tn, tp = best_times([ours_one, lambda: kb.biot_savart_velocity_grid(P, G, 1.0), lambda: source.getH(G)],
                            repeat=REPEAT)
    note = (f"rel diff <= {worst:.2f} (dl/d)^2 at {far.sum()} pts > 2 dl (tol 2), "
            f"{rel[d > 10 * dl].max():.0e} beyond 10 dl")
    case = f"Biot–Savart {BS_EDGES} edges x {len(G)} pts"
    add_measured(table, f"{case}, 1 thread", t1, tp, note)
    add_measured(table, f"{case}, {cores} threads", tn, tp, "magpylib.Polyline.getH (NumPy, 1 thread)")
    evaluations = BS_EDGES * len(G)
    peak, assumptions = fp64_peak()
    head = (f"Biot–Savart kernel ({BS_EDGES} edges x {len(G)} points), fraction of the FP64 peak = evaluations/s x "
            f"{FLOPS_PER_EVALUATION} flops (counted on the literal formula) / (threads x clock x flops/cycle); "
            f"{assumptions}; one core a thread:")
    lines = [head]
    for threads, t in ((1, t1), (cores, tn)):
        per_core = evaluations / t / threads
        lines.append(f"  {threads} thread(s): {per_core:.3g} evaluations/s per core: "
                     f"{100 * per_core * FLOPS_PER_EVALUATION / peak:.1f} % of peak")
    return lines


# ---------------------------------------------------------------- pyknotid


@contextlib.contextmanager
def numpy_aliases():
    """np.float and np.int (removed in NumPy 1.24), which pyknotid 0.5 calls."""
    added = [name for name in ("float", "int") if not hasattr(np, name)]
    for name in added:
        setattr(np, name, getattr(builtins, name))
    try:
        yield
    finally:
        for name in added:
            delattr(np, name)


def pyknotid_modules():
    """(spacecurve module, complexity module) of pyknotid, imported under the aliases."""
    with numpy_aliases():
        return (importlib.import_module("pyknotid.spacecurves.spacecurve"),
                importlib.import_module("pyknotid.spacecurves.complexity"))


def chelpers_note(spacecurve):
    compiled = spacecurve.chelpers is not spacecurve.helpers
    return "pyknotid chelpers compiled" if compiled else "pyknotid chelpers NOT compiled: Python crossing finder"


def build_chelpers():
    """Compiles pyknotid's chelpers.pyx beside it (its wheel leaves the module out)."""
    spec = importlib.util.find_spec("pyknotid")
    if spec is None or spec.origin is None:
        raise SystemExit("pyknotid is not installed")
    src = Path(spec.origin).parent / "spacecurves" / "chelpers.pyx"
    target = src.with_name("chelpers" + sysconfig.get_config_var("EXT_SUFFIX"))
    with tempfile.TemporaryDirectory() as tmp:
        c_file = Path(tmp) / "chelpers.c"
        subprocess.run([sys.executable, "-m", "cython", "-3", str(src), "-o", str(c_file)], check=True)
        subprocess.run(["flock", "/tmp/kvor-build.lock", os.environ.get("CC", "cc"), "-O2", "-shared", "-fPIC",
                        f"-I{sysconfig.get_paths()['include']}", f"-I{np.get_include()}", str(c_file),
                        "-o", str(target), "-lm"], check=True)
    print(f"built {target}")


def pyknotid_rows(table):
    try:
        spacecurve, complexity = pyknotid_modules()
    except ImportError as exc:
        return skipped("writhe and PD code (pyknotid)", exc)
    writhe_rows(table, spacecurve, complexity)
    pd_rows(table, spacecurve)


def writhe_rows(table, spacecurve, complexity):
    # pyknotid's integral reads its points as an open polyline (the closing edge would meet the
    # first one at a shared vertex), so both sides get the same open polyline
    P = kvor.knot(KNOT).points(WRITHE_N)
    L = P.tolist()  # as kvor.Curve.writhe passes it
    ours = kb.compute_writhe(L)
    with numpy_aliases():
        exact = [None]
        t_exact = time_once(lambda: exact.__setitem__(0, complexity.writhe_and_acn_integral(P)[0]))
        tol = 5e3 / WRITHE_N**2
        check(abs(exact[0] - ours) <= tol, f"writhe: ours {ours} vs pyknotid integral {exact[0]} (tol {tol:.1e})")
        curve = spacecurve.SpaceCurve(P, verbose=False)

        def projections():
            with np.errstate(divide="ignore", invalid="ignore"):  # its last spiral point divides by 0
                return curve.writhe(samples=10, method="projections", recalculate=True)

        estimate = projections()
        tol_p = tol + 0.25  # an average over ten directions: off by a tenth or two
        check(abs(estimate - ours) <= tol_p, f"writhe: ours {ours} vs pyknotid 10 projections {estimate}")
        t_ours, t_proj = best_times([lambda: kb.compute_writhe(L), projections], repeat=REPEAT)
    add_measured(table, f"writhe, N = {WRITHE_N}, exact integral", t_ours, t_exact,
                 f"ours {ours:.5f}, pyknotid {exact[0]:.5f} (tol {tol:.0e}); pyknotid timed once")
    add_measured(table, f"writhe, N = {WRITHE_N}, 10 projections", t_ours, t_proj,
                 f"pyknotid estimate {estimate:.3f} (tol {tol_p:.2g}); {chelpers_note(spacecurve)}")


def projection_frame(seed=12345):
    """Columns u, v, d of the first projection of pd_from_curve: the picture is (P.u, P.v),
    depth P.d (a right-handed frame, so the picture is seen from +d)."""
    eng, normal = MT19937(seed), PolarNormal()
    d = v_scale((normal(eng), normal(eng), normal(eng)), 1e-18)
    u, v = plane(d, (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0), 1e-18)
    return np.array([u, v, d]).T


def pd_rows(table, spacecurve):
    for n in PD_N:
        pd_row(table, spacecurve, n)


def pd_row(table, spacecurve, n):
    P = kvor.knot(KNOT).points(n)
    R = P @ projection_frame()
    code = kb.pd_from_curve(P, 1)
    table_code = kpd.curve_pd(P, 1, strict=False)
    writhe = int(kpd.crossing_signs(table_code).sum())
    with numpy_aliases():
        def peer():
            curve = spacecurve.SpaceCurve(R, verbose=False)
            return curve, curve.planar_diagram()

        curve, _ = peer()
        crossings, peer_writhe = len(curve.raw_crossings()) // 2, curve.planar_writhe()
        check(len(code) == len(table_code) == crossings and writhe == peer_writhe,
              f"PD code, N = {n}: ours {len(code)} crossings, writhe {writhe}; pyknotid {crossings}, {peer_writhe}")
        t_core, t_table, t_peer = best_times(
            [lambda: kb.pd_from_curve(P, 1), lambda: kpd.curve_pd(P, 1, strict=False), peer], repeat=REPEAT)
    note = f"{crossings} crossings, planar writhe {writhe} on both"
    add_measured(table, f"PD code, one projection, N = {n}", t_core, t_peer, f"pd_from_curve; {note}")
    add_measured(table, f"PD code, table layout, N = {n}", t_table, t_peer,
                 f"kvor.pd.curve_pd; {chelpers_note(spacecurve)}")


# ---------------------------------------------------------------- topoly


def torus_link(n, k=3, big=2.0, small=0.7):
    """The two loops of the (2, 2k) torus link, n points each (linking number k in size)."""
    t = np.arange(n) * (2 * np.pi / n)
    loops = []
    for j in range(2):
        phi = k * t + j * np.pi
        ring = big + small * np.cos(phi)
        loops.append(np.stack([ring * np.cos(t), ring * np.sin(t), small * np.sin(phi)], axis=1))
    return loops


def linking_rows(table):
    try:
        from topoly.topoly_gln import c_gln
    except ImportError as exc:
        return skipped("linking number (topoly)", exc)
    for n in LINK_N:
        A, B = (np.vstack([X, X[:1]]) for X in torus_link(n))  # closed: first point repeated
        a, b = ([[i, *p] for i, p in enumerate(X.tolist())] for X in (A, B))  # topoly's [id, x, y, z]
        ours, gln = kb.compute_linking_number(A, B), c_gln(a, b, -1, -1, -1, -1)
        tol = 0.01
        check(abs(gln - ours) <= tol, f"linking number, N = {n}: ours {ours}, topoly GLN {gln}")
        t_ours, t_peer = best_times([partial(kb.compute_linking_number, A, B),
                                     partial(c_gln, a, b, -1, -1, -1, -1)], repeat=REPEAT)
        add_measured(table, f"linking number, N = {n} per loop", t_ours, t_peer,
                     f"ours {ours}, topoly c_gln {gln:.4f} (tol {tol})")


# ---------------------------------------------------------------- SnapPy


def hyperbolic_sample(snappy, crossings, count, rng):
    """(name, PD code) of `count` hyperbolic knots of SnapPy's table with this crossing number."""
    knots = snappy.HTLinkExteriors(knots_vs_links="knots", crossings=crossings)
    order = list(range(len(knots)))
    rng.shuffle(order)
    out = []
    for i in order:
        M = knots[i]
        if M.volume() > 1.0:  # the torus knots have none
            out.append((M.name(), M.link().PD_code()))
            if len(out) == count:
                break
    return out


def volume_rows(table):
    try:
        import snappy
        from bench_hypvol import snappy_volume
    except ImportError as exc:
        return skipped("hyperbolic volume (SnapPy)", exc)
    rng = random.Random(SEED)
    tol = 1e-9
    for c in VOLUME_CROSSINGS:
        t_ours, t_peer, worst = [], [], 0.0
        for name, code in hyperbolic_sample(snappy, c, VOLUME_KNOTS, rng):
            ours, peer = hv.hyperbolic_volume_from_pd(code, ccw=True), snappy_volume(code)
            check(abs(ours - peer) <= tol, f"hyperbolic volume of {name}: ours {ours}, SnapPy {peer}")
            worst = max(worst, abs(ours - peer))
            to, tp = best_times([partial(hv.hyperbolic_volume_from_pd, code, ccw=True),
                                 partial(snappy_volume, code)], repeat=REPEAT, min_time=0.0)
            t_ours.append(to)
            t_peer.append(tp)
        add_measured(table, f"hyperbolic volume, {c} crossings, {len(t_ours)} knots", statistics.median(t_ours),
                     statistics.median(t_peer), f"medians per knot; max |ours - SnapPy| {worst:.0e} (tol {tol:g})")


# ---------------------------------------------------------------- NumPy (Fourier curves)


def irfft_curve(a, b, n):
    """r(2 pi i / n) = sum_j a_j cos(j s) + b_j sin(j s) by one inverse real FFT (j < n / 2)."""
    spectrum = np.zeros((n // 2 + 1, 3), dtype=complex)
    spectrum[1 : len(a) + 1] = (a - 1j * b) * (n / 2)
    return np.fft.irfft(spectrum, n, axis=0)


def matvec_curve(a, b, s):
    js = np.outer(s, np.arange(1, len(a) + 1))
    return np.cos(js) @ a + np.sin(js) @ b


def fourier_rows(table):
    k = kvor.knot("8_18")  # 124 harmonics
    rng = np.random.default_rng(SEED)
    for h in HARMONICS:
        a, b = np.ascontiguousarray(k.a[:h]), np.ascontiguousarray(k.b[:h])
        cols = [c for pair in zip(a.T, b.T, strict=True) for c in pair]  # a_x, b_x, a_y, b_y, a_z, b_z
        for n in FOURIER_N:
            arbitrary = rng.uniform(0, 2 * np.pi, n)
            for label, ours_fn, peer, peer_name in (
                ("uniform", partial(_native.fourier_points, a, b, n), partial(irfft_curve, a, b, n),
                 "numpy.fft.irfft"),
                ("arbitrary", partial(kb.fourier_knot_eval, *cols, arbitrary), partial(matvec_curve, a, b, arbitrary),
                 "NumPy cos/sin + matvec"),
            ):
                ours, ref = ours_fn(), peer()
                if isinstance(ours, tuple):  # fourier_knot_eval gives the columns x, y, z
                    ours = np.stack(ours, axis=1)
                diff = np.abs(ours - ref).max() / np.abs(ref).max()
                check(diff <= 1e-12, f"Fourier curve, {h} harmonics at {n} {label} s: rel diff {diff:.1e}")
                t_ours, t_peer = best_times([ours_fn, peer], repeat=REPEAT)
                add_measured(table, f"Fourier curve, {h} harm. at {n} {label} s", t_ours, t_peer,
                             f"{peer_name}; rel diff {diff:.0e} (tol 1e-12)")


def main():
    if "--build-pyknotid-helpers" in sys.argv:
        build_chelpers()
        return
    print(f"load average at start: {' '.join(f'{x:.2f}' for x in os.getloadavg())} ({os.cpu_count()} CPUs)")
    table = Table("peer libraries, the same work (ratio = peer time / ours, best of interleaved rounds)",
                  columns=("ours", "peer"), median=False)
    peak = biot_savart_rows(table)
    pyknotid_rows(table)
    linking_rows(table)
    volume_rows(table)
    fourier_rows(table)
    table.print()
    for line in peak or []:
        print(line)
    print(f"load average at end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
