"""kvor.identify on random conformations of the compiled-in prime knots of 3 to 12 crossings:
accuracy (knot type and chirality) and time per curve, against topoly on the same curves where
topoly is installed. topoly requires the PyPI package `argparse`, a 2015 copy that shadows the
standard library's (the kvor command line then fails): install it with
`pip install topoly gemmi Pillow scipy --no-deps` beside the project's dependencies, or in a venv
of its own.

Test set (reproducible from SEED): every knot of up to 8 crossings and PER_CROSSING random
knots of 9, 10, 11 and 12 crossings; for each, CONFORMATIONS curves: the stored curve rotated
at random, resampled at a random odd point count between 301 and 1999, bent smoothly by three
random Fourier modes of amplitude up to 0.15 tube diameters, and mirrored every other time.

Truth comes from SnapPy (optional; the benchmark says so and stops without it): the type by
identifying the complement of the unperturbed curve, the chirality by whether its isometry to
the table knot's complement preserves orientation (torus knots: Regina's Jones polynomial).
A curve counts as correct when kvor.identify names the type and the chirality (amphichiral
knots: the type); "chirality not determined" counts as wrong.
"""
from __future__ import annotations

import json
import statistics
import sys
import time

import numpy as np

import kvor
from kvor import invariants

SEED = 20261213
PER_CROSSING = 25
CONFORMATIONS = 4
TOPOLY_CURVES = 12


# The compiled-in data number the 10-crossing knots as Rolfsen's table does (both members of
# the Perko pair, 10_161 and 10_162); KnotInfo, whose names kvor.identify reports, drops the
# duplicate and exchanges 10_83 and 10_86.
KNOTINFO_NAME = {"10_83": "10_86", "10_86": "10_83", "10_162": "10_161", "10_163": "10_162",
                 "10_164": "10_163", "10_165": "10_164", "10_166": "10_165"}


def table_names() -> list[tuple[str, str]]:
    """(kvor.knot name, KnotInfo name) of the compiled-in prime knots of 3 to 12 crossings."""
    out = []
    for c in range(3, 13):
        for name in kvor.knot_names(c):
            if "#" in name or "*" in name:
                continue
            info = KNOTINFO_NAME.get(name, name)
            if name.startswith("K11"):
                info = f"11{name[3]}_{name[4:]}"
            out.append((name, info))
    return out


def base_curve(name: str) -> kvor.Curve:
    k = kvor.knot(name)
    return k.to_curve(1500) if isinstance(k, kvor.FourierCurve) else k.resample(1500)


def conformation(curve: kvor.Curve, rng: np.random.Generator, mirror: bool) -> kvor.Curve:
    n = int(rng.integers(150, 1000)) * 2 + 1
    rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    pts = curve.resample(n).points @ rotation.T
    s = np.linspace(0.0, 2 * np.pi, n, endpoint=False)[:, None]
    bend = np.zeros_like(pts)
    for _ in range(3):
        k = int(rng.integers(1, 7))
        bend += rng.uniform(-0.05, 0.05, size=3) * np.cos(k * s + rng.uniform(0, 2 * np.pi, size=3))
    out = kvor.Curve(pts + bend)
    return out.mirrored() if mirror else out


def snappy_truth(curve: kvor.Curve, info: str, knotinfo: dict[str, dict[str, str]]) -> tuple[str, bool | None]:
    """(KnotInfo name, mirror) of a curve by SnapPy: None for amphichiral knots."""
    import snappy

    row = knotinfo[info]
    amph = "amphicheiral" in row["symmetry_type"]
    table = snappy.Link(json.loads(row["pd_notation"])).exterior()
    ours = snappy.Link(curve.pd().tolist()).exterior()
    if amph:
        return info, None
    if float(table.volume()) < 1.0:  # torus knots: the Jones polynomial sees the chirality
        j = invariants.jones(curve.pd().tolist())
        return info, j != invariants.jones(json.loads(row["pd_notation"]))
    isos = ours.is_isometric_to(table, return_isometries=True)
    if not isos:
        raise RuntimeError(f"SnapPy finds the curve of {info} not isometric to the table knot")
    m = isos[0].cusp_maps()[0]  # (meridian, longitude) map: determinant -1 reverses orientation
    return info, bool(m[0, 0] * m[1, 1] - m[0, 1] * m[1, 0] < 0)


def main() -> int:
    try:
        import snappy  # noqa: F401
        from database_knotinfo import link_list
    except ImportError as exc:
        print(f"bench_identify: needs SnapPy and database-knotinfo for the truth ({exc}); skipped")
        return 0
    knotinfo = {k["name"]: k for k in link_list()}
    rng = np.random.default_rng(SEED)
    names = table_names()
    chosen = [n for n in names if int(n[1].split("_")[0].rstrip("an")) <= 8]
    for c in (9, 10, 11, 12):
        pool = [n for n in names if n[1].split("_")[0].rstrip("an") == str(c)]
        picks = rng.choice(len(pool), size=min(PER_CROSSING, len(pool)), replace=False)
        chosen += [pool[i] for i in sorted(picks)]

    curves = []
    for name, info in chosen:
        base = base_curve(name)
        truth_name, truth_mirror = snappy_truth(base, info, knotinfo)
        for i in range(CONFORMATIONS):
            mirror = bool(i % 2)
            flip = None if truth_mirror is None else truth_mirror != mirror
            curves.append((conformation(base, rng, mirror), truth_name, flip))

    kvor.identify(curves[0][0])  # load the table once
    times, wrong, undetermined = [], [], 0
    by_crossing: dict[int, list[bool]] = {}
    for curve, truth_name, truth_mirror in curves:
        t0 = time.perf_counter()
        got = kvor.identify(curve)
        times.append(time.perf_counter() - t0)
        ok = got.name == truth_name and (truth_mirror is None or got.mirror == truth_mirror)
        if got.name == truth_name and truth_mirror is not None and got.mirror is None:
            undetermined += 1
        c = int(truth_name.split("_")[0].rstrip("an"))
        by_crossing.setdefault(c, []).append(ok)
        if not ok:
            wrong.append(f"{truth_name}{'*' if truth_mirror else ''} ({len(curve)} points): {got}")

    n = len(curves)
    print(f"\n== kvor.identify: {len(chosen)} knots x {CONFORMATIONS} conformations = {n} curves ==")
    print(f"correct (type and chirality): {n - len(wrong)} of {n} = {100 * (n - len(wrong)) / n:.2f} %"
          f"  ({undetermined} of the misses: right type, chirality not determined)")
    print("by crossing number: " + ", ".join(
        f"{c}: {sum(v)}/{len(v)}" for c, v in sorted(by_crossing.items())))
    print(f"time per curve: median {1e3 * statistics.median(times):.1f} ms, "
          f"p90 {1e3 * np.percentile(times, 90):.1f} ms, max {1e3 * max(times):.1f} ms")
    for line in wrong[:20]:
        print("  miss:", line)

    try:
        import topoly
    except ImportError:
        print("topoly: not installed (pip install topoly); no peer row")
        return 0
    sample = curves[:: max(1, n // TOPOLY_CURVES)][:TOPOLY_CURVES]
    peer, ours, peer_right, peer_tmc = [], [], 0, 0
    for curve, truth_name, _ in sample:
        t0 = time.perf_counter()
        # the curve is closed: no random closures; topoly's answer has no chirality
        answer = topoly.alexander(curve.points.tolist(), closure=topoly.Closure.CLOSED)
        peer.append(time.perf_counter() - t0)
        peer_right += truth_name.replace("_", "") in str(answer).replace("_", "")
        peer_tmc += "TMC" in str(answer)
        t0 = time.perf_counter()
        kvor.identify(curve)
        ours.append(time.perf_counter() - t0)
    print(f"topoly.alexander (closed curve) on {len(sample)} of the curves: median "
          f"{statistics.median(peer):.3f} s, type named in {peer_right} of {len(sample)} answers "
          f"({peer_tmc} 'TMC': too many crossings for its table); "
          f"kvor.identify median {1e3 * statistics.median(ours):.1f} ms: "
          f"topoly time / ours = {statistics.median(peer) / statistics.median(ours):.0f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
