"""The 78 compiled-in .fseries files (resources/knot_fseries/<key>.fseries and the same text
as src/knot_fseries/knot.<key>.fseries) and their manifest rows.

Suffixes (see resources/README.md): none = tight, compact fit; d = tight, detailed fit;
p = planar-diagram start; u = part-way through tightening; z = mirror image; z6 = mirror
image with the parameter origin advanced by a sixth of the period; r = reversed
orientation; s = fewest harmonics that keep the knot type; t = exact torus-knot curve;
n = independent tightening run started from a closed braid.
"""
import os
import re

import numpy as np

from . import committed, entries, fpolish, geom, manifest, pipeline, policy, store, textfmt, thickness, verify

KEYS = ("10_1", "10_1n", "12a_1202", "12a_1202z6", "15331", "1_1", "3_1", "3_1p", "3_1u", "4_1",
        "4_1d", "4_1p", "4_1z", "5_1", "5_1p", "5_1u", "5_2", "5_2d", "5_2r", "6_1", "6_2", "6_2d",
        "6_2p", "6_3d", "6_3z", "7_1", "7_1p", "7_2", "7_2d", "7_2r", "7_3", "7_3d", "7_4", "7_5",
        "7_5d", "7_6d", "7_6s", "7_7d", "8_1", "8_10s", "8_11", "8_11d", "8_12d", "8_12z", "8_13d",
        "8_13p", "8_14d", "8_14r", "8_15", "8_15d", "8_15p", "8_16", "8_17", "8_18", "8_18z",
        "8_19t", "8_19u", "8_1d", "8_2", "8_20r", "8_21d", "8_21p", "8_21r", "8_2d", "8_3", "8_3d",
        "8_3z", "8_4", "8_4d", "8_5", "8_6", "8_6p", "8_7d", "8_7s", "8_8d", "8_9d", "9_2", "9_2n")

NAMES = {"1_1": "unknot, unit circle", "3_1": "trefoil knot", "4_1": "figure-eight knot",
         "5_1": "cinquefoil knot", "5_2": "three-twist knot", "6_1": "stevedore knot",
         "7_1": "septafoil knot", "8_19": "torus knot T(3,4)", "10_1": "twist knot",
         "9_2": "twist-family knot", "15331": "knot 15a331", "12a_1202": "knot 12a_1202"}
SUFFIX_TEXT = {"": "tight conformation, compact fit", "d": "tight conformation, detailed fit",
               "p": "planar-diagram start, not tightened", "u": "part-way through tightening",
               "z": "mirror image of the tight conformation",
               "z6": "mirror image, parameter origin advanced by a sixth of the period",
               "r": "tight conformation, reversed orientation",
               "s": "fewest harmonics that keep the knot type",
               "t": "exact torus-knot curve on a round torus",
               "n": "independent tightening run from a closed braid"}
MAX_H = 80  # keeps every file below 6,275 bytes
MAX_H_D = 88  # detailed fits: still below 6,275 bytes (about 66 bytes a harmonic)


def split_key(k):
    if k == "15331":
        return k, ""
    m = re.match(r"^(12a_1202|\d+_\d+)(.*)$", k)
    return m.group(1), m.group(2)


def table_name(base):
    return {"15331": "K15a331", "12a_1202": "K12a1202"}.get(base, base)


def tight_run(base, snapshots=False, braid=None, tag=""):
    """Tight polygon of a base knot: the database run where there is one, else a run here."""
    if not braid and not snapshots:
        r, _ = store.best("ideal", base, envelope_of(base))
        if r is not None and r.get("polished"):
            # the tight curve is the polished Fourier curve of the database, densely sampled
            return {"poly": committed.sample_polygon(r["coefs"], h=0.02)}
        if r is not None:
            return r
        ids = {e["key"]: e["id"] for e in entries.ideal_entries()}
        if base in ids and committed.row("ideal", base) is not None:
            # no work result: the committed database curve, densely sampled, as the polygon
            return {"poly": committed.sample_polygon(committed.entry_coefs("ideal", ids[base]), h=0.02)}
    key = base + tag
    r = store.load(store.FSERIES_RUNS, key)
    if r is None:
        e = {"key": key, "name": table_name(base), "h": 0.2 if base in ("15331", "12a_1202") else 0.125,
             "nh_cap": MAX_H, "snapshots": snapshots, "coarse_rounds": 30}
        if braid:
            e["braid"] = braid
        pipeline.process(e, store.FSERIES_RUNS)
        r = store.load(store.FSERIES_RUNS, key)
    return r


def envelope_of(base):
    """The envelope of a Rolfsen knot c_i with 3 to 11 crossings (the envelope of its
    database entry), else None."""
    m = re.match(r"^(\d+)_\d+$", base)
    c = int(m.group(1)) if m else None
    return policy.entry_envelope({"crossings": c}) if c and c >= 3 else None


def scaled_fit(c, nh=None, tol=1e-2, env=None, cap=None):
    """Fit (fixed count, or fewest within tol), scaled so the thickness is 1, standard
    position.  With env: if the fewest within tol leave the curve above the envelope, the
    fewest more (below cap) that bring it under (the last of them tightened further at its
    count by fpolish where that is what brings it under); if none does, the compact fit.
    Returns (A, B)."""
    if nh is None:
        cap = min(cap or MAX_H, len(c) // 4)
        nh, A0, A, B, _ = geom.choose_harmonics(c, tol, nmin=2, nmax=cap)
        if env is not None:
            def rope(f):
                g = geom.curve_geometry([f], samples_per_unit=25)
                return g["L"] / g["D"]
            k = nh
            while rope((A0, A, B)) >= env * policy.ENVELOPE_SLACK and k < cap:
                k = min(cap, k + max(1, k // 8))
                f = geom.fourier_fit(c, k)
                r = rope(f)
                if r < env * policy.ENVELOPE_SLACK:
                    A0, A, B = f
                elif k == cap and r < env * 1.002:
                    f2 = polish_fit(*f)
                    if rope(f2) < env * policy.ENVELOPE_SLACK:
                        A0, A, B = f2
    else:
        A0, A, B = geom.fourier_fit(c, nh)
    g = geom.curve_geometry([(A0, A, B)])
    A, B = A / g["D"], B / g["D"]
    A, B, _ = geom.standard_position(A, B)
    return A, B


def shift(A, B, phi):
    k = np.arange(1, len(A) + 1)[:, None]
    c, s = np.cos(k * phi), np.sin(k * phi)
    return A * c + B * s, -A * s + B * c


def torus_curve(p, q, R=2.0, r=1.0):
    """(p,q) torus knot on a round torus as a finite Fourier series: harmonics p, q-p, q+p."""
    n = q + p
    A = np.zeros((n, 3))
    B = np.zeros((n, 3))
    # x = (R + r cos qs) cos ps, y = (R + r cos qs) sin ps, z = r sin qs
    A[p - 1, 0] += R
    B[p - 1, 1] += R
    A[q - p - 1, 0] += r / 2
    B[q - p - 1, 1] -= r / 2
    A[q + p - 1, 0] += r / 2
    B[q + p - 1, 1] += r / 2
    B[q - 1, 2] += r
    return A, B


def polish_fit(A0, A, B, extra=0):
    """The fit tightened further at its harmonic count (plus `extra`) by fpolish, where that
    lowers the ropelength; in the fit's own scale."""
    g = geom.curve_geometry([(A0, A, B)])
    Ap, Bp, Rp, f = fpolish.polish(A, B, extra=extra)
    if Rp < g["L"] / g["D"]:
        return A0, Ap * f, Bp * f
    return A0, A, B


def best_fit(c, tol=policy.TOL, env=None):
    fits, _ = pipeline.fit_tolerance([c], tol, MAX_H_D, envelope=env)
    A0, A, B, _ = fits[0]
    if env is not None:
        g = geom.curve_geometry([(A0, A, B)])
        if g["L"] / g["D"] >= env * policy.ENVELOPE_SLACK:
            A0, A, B = polish_fit(A0, A, B, extra=MAX_H_D - len(A))
    g = geom.curve_geometry([(A0, A, B)])
    A, B = A / g["D"], B / g["D"]
    A, B, _ = geom.standard_position(A, B)
    return A, B


def build(key):
    base, suf = split_key(key)
    if key == "1_1":
        A = np.array([[1.0, 0.0, 0.0]])
        B = np.array([[0.0, 1.0, 0.0]])
        return base, suf, A, B
    if suf == "t":
        A, B = torus_curve(3, 4)
        g = geom.curve_geometry([(np.zeros(3), A, B)])
        A, B, _ = geom.standard_position(A / g["D"], B / g["D"])
        return base, suf, A, B
    if suf == "n":
        bw = entries.knotinfo()[base]["braid_notation"]
        word = [int(x) for x in bw.strip("[]{}").split(",")]
        r = tight_run(base, braid=word, tag="n")
        A, B = scaled_fit(r["poly"][0])
        return base, suf, A, B
    if suf == "p":
        c = pipeline.start_curve({"name": table_name(base)})[0]
        c = geom.scale_to_thickness([c])[0]
        c = geom.resample(c, int(geom.polygon_length(c) / 0.1))
        A, B = scaled_fit(c)
        return base, suf, A, B
    if suf == "u":
        tight_run(base, snapshots=True, tag="_snap")
        z = np.load(store.path(store.FSERIES_RUNS, base + "_snap", ".snaps.npz"))
        A, B = scaled_fit(z["s0"])  # after the first 100 steps from the planar start
        return base, suf, A, B
    r = tight_run(base)
    c = r["poly"][0]
    if key == "3_1":
        A, B = scaled_fit(c, nh=5)
    elif suf == "d":
        A, B = best_fit(c, env=envelope_of(base))
    elif suf == "s":
        for nh in range(3, MAX_H + 1):
            A, B = scaled_fit(c, nh=nh)
            s = geom.fourier_eval(np.zeros(3), A, B, np.linspace(0, 2 * np.pi, 1500, endpoint=False))
            ok, _, _ = verify.verify([s], table_name(base))
            if ok:
                break
    else:
        A, B = scaled_fit(c, env=envelope_of(base), cap=MAX_H - 1)
    if suf.startswith("z"):
        A = A.copy()
        B = B.copy()
        A[:, 2] *= -1
        B[:, 2] *= -1
        if suf == "z6":
            A, B = shift(A, B, 2 * np.pi / 6)
    if suf == "r":
        B = -B
    return base, suf, A, B


TIGHT_SUFFIXES = ("", "d", "z", "z6", "r")  # the keys made from the tight curve of a database knot


def improved_keys():
    """The tight keys of every knot whose database entry has a result of tools/improve.py."""
    d = os.path.join(store.CONTINUED, "ideal")
    improved = {f[:-5] for f in os.listdir(d) if f.endswith(".json")} if os.path.isdir(d) else set()
    return {k for k in KEYS if split_key(k)[0] in improved and split_key(k)[1] in TIGHT_SUFFIXES}


def fseries_text(key, base, suf, A, B, g):
    nm = NAMES.get(base)
    label = f"Knot {key}" + (f" ({nm})" if nm and suf == "" else "")
    if suf:
        label = f"Knot {key} ({nm + ', ' if nm else ''}{SUFFIX_TEXT[suf]})"
    param = "the angle of the torus parametrisation" if suf == "t" else "proportional to arclength"
    comments = [f"kvor knot data {key}: knot {table_name(base)}; {SUFFIX_TEXT[suf]}",
                (f"{len(A)} harmonics, parameter {param}; length {g['L']:.6f}, "
                 f"thickness {g['D']:.6f}, L/D {g['L'] / g['D']:.6f}"),
                "columns: a_x(j) b_x(j) a_y(j) b_y(j) a_z(j) b_z(j), j = 1..n",
                label]
    return textfmt.fseries_text(comments, A, B)


def crossings_of(base):
    if base in ("15331", "12a_1202"):
        return 15 if base == "15331" else 12
    return int(re.match(r"\d+", base).group())


def write_key(key, shorter_than=None):
    """Write one .fseries file (both copies), type-check the written curve and return its
    manifest row; with `shorter_than` (a ropelength), write nothing and return None unless
    the new curve is shorter."""
    base, suf, A, B = build(key)
    A = np.round(A, 6) + 0.0
    B = np.round(B, 6) + 0.0
    g = thickness.fourier_geometry([(np.zeros(3), A, B)])
    if shorter_than is not None and g["L"] / g["D"] >= shorter_than:
        print(key, len(A), f"{g['L'] / g['D']:.3f}", f"not shorter than the committed {shorter_than:.3f}", flush=True)
        return None
    text = fseries_text(key, base, suf, A, B, g)
    manifest.write_text(manifest.resource(manifest.fseries_file(key)), text)
    manifest.write_text(os.path.join(manifest.SRC_FSERIES, f"knot.{key}.fseries"), text)
    # type check of the written curve
    rows6 = textfmt.parse_fseries(text)[0][1]
    Aw, Bw = rows6[:, [0, 2, 4]], rows6[:, [1, 3, 5]]
    m = max(600, int(12 * g["L"]))
    s = geom.fourier_eval(np.zeros(3), Aw, Bw, np.linspace(0, 2 * np.pi, m, endpoint=False))
    if base == "1_1":
        ok, method = True, "circle"
    else:
        ok, method, _ = verify.verify([s], table_name(base))
    chir = ""
    if suf.startswith("z") and base != "1_1":
        # the mirror file must carry the opposite chirality of the compact file (same
        # for amphichiral knots, where the polynomial cannot tell)
        plain = build(base)[2:]
        sp = geom.fourier_eval(np.zeros(3), plain[0], plain[1], np.linspace(0, 2 * np.pi, m, endpoint=False))
        hp = verify.homfly_of_pd(verify.curve_pd([sp]))
        hz = verify.homfly_of_pd(verify.curve_pd([s]))
        chir = "mirror-same-polynomial" if hp == hz else "mirror-polynomial-differs"
    c = crossings_of(base)
    e = {"name": table_name(base), "crossings": c, "kind": "knot"}
    res = {"ncomp": 1, "verified": ok, "method": method + ("/" + chir if chir else ""),
           "ropelength": g["L"] / g["D"], "D": g["D"], "L": g["L"], "beads": ""}
    row = manifest.row(key, manifest.fseries_file(key), key, e, res, g, harmonics=str(len(A)), dev="")
    if suf in ("p", "u", "s", "t") or c > 11 or c < 3:
        row["envelope_ratio"] = ""
    print(key, len(A), f"{g['L'] / g['D']:.3f}", ok, method, chir, len(text), flush=True)
    return row


def write(only, improve_only=False):
    """Write the keys `only` (in KEYS order) and put their rows into the manifest (a
    rewritten row keeps its place); with `improve_only`, only the keys whose new curve is
    shorter than the committed one (the tight keys of an improved knot: a fit of the new
    tight curve at the same rule can still come out longer); every other file and row stays
    as it is."""
    os.makedirs(store.FSERIES_RUNS, exist_ok=True)
    print("writing:", " ".join(k for k in KEYS if k in only), flush=True)
    committed = manifest.committed_rows()
    old = {r["key"]: float(r["ropelength"]) for r in committed if r["file"] == manifest.fseries_file(r["key"])}
    rows = [write_key(key, old.get(key) if improve_only else None) for key in KEYS if key in only]
    manifest.write(manifest.merge_fseries(committed, [r for r in rows if r is not None]))
