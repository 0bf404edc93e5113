"""Further tightening of committed database entries from their stored curves (the work of
tools/improve.py).

For every chosen entry the stored Fourier curve (the committed text) is sampled into a
polygon, or the polygon of the result stored by an earlier run is taken, tightened further
with the stages given, fitted with as many harmonics as it takes to stay within policy.TOL
of the polygon (pipeline.fit_tolerance), polished where the fit is still above the envelope
(fpolish), scaled to D = 1, put in standard position and rounded to the six written
decimals; L and D are measured on the rounded curve.  A result is stored under
store.CONTINUED only if it is better (policy.better) than both the committed entry and any
result stored before, and verified (the rounded Fourier curve along three projections and
the polygon), so every run can only improve the data.
"""
import functools
import os
import time

import numpy as np

from . import (
    cgd,
    committed,
    diagram,
    entries,
    fpolish,
    geom,
    manifest,
    pipeline,
    policy,
    store,
    textfmt,
    thickness,
    verify,
)

POLISH_MAX_H = 200  # harmonics of a polished curve: the fit's count plus a third, at most this
# fit tolerances tried on a polygon tightened by constrained gradient descent (the shortest
# written curve is kept), and the spacing its beads are splined to first: such a polygon is
# critical, and a fit within 1e-3 of it loses more ropelength than the descent gained
CGD_FIT_TOLS = (policy.TOL, 5e-4, 3e-4, 2e-4)
CGD_FIT_H_UP = 0.02
POLISH_POLY_H = 0.05  # bead spacing of the polygon stored with a polished curve
ANCHOR_COUNTS = (150, 180, 200)  # harmonic counts of the anchored polish of a descended polygon


def stored(set_name, key):
    """The result stored for an entry by an earlier run (store.CONTINUED), or None."""
    return store.load(os.path.join(store.CONTINUED, set_name), key)


def final_coefs(fits, measure=None):
    """Scale to D = 1, standard position, round to the written decimals, measure again.  D is
    measured by `measure` (default thickness.fourier_geometry, the point-tangent check
    included; geom.curve_geometry where only fits are compared)."""
    measure = measure or thickness.fourier_geometry
    coefs = [(A0, A, B) for A0, A, B, _ in fits]
    D = geom.curve_geometry(coefs)["D"]
    coefs = pipeline.standard_link([(A0 / D, A / D, B / D) for A0, A, B in coefs])
    D0 = measure(coefs)["D"]
    coefs = textfmt.round6([(A0 / D0, A / D0, B / D0) for A0, A, B in coefs])
    g = measure(coefs)
    return coefs, g


def shortest_fit(comps, tols, nh_cap, env, h_up):
    """Of the fits within each tolerance of `tols` (pipeline.fit_tolerance), the one whose
    written curve (final_coefs) is shortest: (fits, tried)."""
    best = None
    for tol in tols:
        fits, tried = pipeline.fit_tolerance(comps, tol, nh_cap, envelope=env, h_up=h_up)
        g = final_coefs(fits, geom.curve_geometry)[1]
        if best is None or g["L"] / g["D"] < best[0]:
            best = (g["L"] / g["D"], fits, tried)
    return best[1], best[2]


def anchored_fit(comps, nh_cap, log=None):
    """For a tight polygon (thickness 1, from the descent): its fit polished with every bead
    held near it (fpolish.anchored, all components together), which is shorter than the plain
    fit at its count.  A plain fit overshoots in curvature between the kinks of a polygon
    critical at beads 0.1 apart and loses a few per cent of ropelength there.  The counts
    tried are ANCHOR_COUNTS, shared among the components in proportion to their lengths (each
    at least its count within policy.TOL, at most POLISH_MAX_H), from the fewest, until the
    polish is within policy.TOL: more harmonics leave it more room near the kinks.  Returns
    (fits, tried) as pipeline.fit_tolerance does, or None if no count gets within it."""
    plain = pipeline.fit_tolerance(comps, policy.TOL, nh_cap, h_up=CGD_FIT_H_UP)[0]
    ups = [pipeline.upsample(c, CGD_FIT_H_UP) for c in comps]
    Ls = [geom.polygon_length(c) for c in comps]
    counts = sorted({tuple(min(max(round(k * L / sum(Ls)), len(A)), POLISH_MAX_H)
                           for L, (_, A, _, _) in zip(Ls, plain)) for k in ANCHOR_COUNTS})
    for nhs in counts:
        fits = [geom.fourier_fit(cu, nh) for cu, nh in zip(ups, nhs)]
        AB, R2, dev = fpolish.anchored(comps, fits, policy.TOL, log=log)
        if log:
            log(f"anchored fit at {nhs}: R={R2:.4f} dev={dev:.2e}")
        if dev <= policy.TOL and AB[0][0] is not fits[0][1]:
            devs = [geom.bead_distance(c, A0, A, B) for c, (A0, _, _), (A, B) in zip(comps, fits, AB)]
            return ([(A0, A, B, d) for (A0, _, _), (A, B), d in zip(fits, AB, devs)],
                    [[(nh, R2, d)] for nh, d in zip(nhs, devs)])
    return None


def _spacing(c):
    return float(np.linalg.norm(np.roll(c, -1, axis=0) - c, axis=1).mean())


def descend(comps, opts, deadline=None, log=None):
    """Constrained gradient descent (tight.cgd) from a polygon, resampled along its spline to
    beads opts["h"] apart (None: never; always with opts["resample"]) if its own are more
    than 1.5 times that or less than a quarter of it (a curve sampled densely, not a tight
    polygon): (tight polygon, its ropelength, the certificate fields of the result).  A
    tight polygon is kept as it is otherwise: resampling moves its beads off the kinks and
    struts that hold it, and loses more than a run gains (3.6 % on a tight Whitehead link at
    the same spacing)."""
    h = opts["h"]
    if h:  # None: the polygon as it is
        comps = [pipeline.spline_resample(c, h) if opts.get("resample") or _spacing(c) < h / 4
                 else pipeline.upsample(c, h) for c in comps]
    s, cert, info = cgd.tighten(comps, steps=opts["steps"], target=opts["target"], log=log,
                                deadline=deadline, window=opts.get("window"),
                                newton=opts.get("newton", False))
    fields = {"residual": cert.residual, "struts": cert.struts, "kinks": cert.kinks,
              "cert_tol": cgd.TOL, "cgd_steps": info["steps"], "cgd_start": info["start_ropelength"],
              "cgd_window": opts.get("window"), "cgd_newton": opts.get("newton", False)}
    return s.comps, s.ropelength, fields


def check(coefs, comps, name, g, seeds=(11, 12, 13)):
    """Type check of the rounded Fourier curve along several projections and of the polygon."""
    samp = [geom.fourier_eval(A0, A, B, np.linspace(0, 2 * np.pi, max(300, int(12 * L)), endpoint=False))
            for (A0, A, B), L in zip(coefs, g["Ls"])]
    method = detail = ""
    for sd in seeds:
        ok, method, detail = verify.verify(samp, name, seed=sd)
        if not ok:
            return False, method, detail, ""
    okp, methodp, _ = verify.verify(comps, name, seed=seeds[0] + 100)
    return okp, method, detail, methodp


def retighten(c, stages, rlim):
    """Tighten a loosened curve again from coarse beads, then finish with the stages given."""
    c, _ = geom.run_tightening(c, h_final=0.25, h_start=0.25, coarse_rounds=40, rlim=rlim)
    return geom.run_tightening(c, stages=[(0.1, 2e-4, 30, 1e-4)] + stages, rlim=rlim)


def best_of(starts, stages, rlim, what, log=None):
    """The best (comps, R) over the (tag, start curve) pairs, each retightened."""
    best = None
    for tag, c in starts:
        c, R = retighten(c, stages, rlim)
        if log:
            log(f"{what} {tag}: R={R:.4f}")
        if best is None or R < best[1]:
            best = (c, R)
    return best


def respread(start, stages, rlim, tries, log=None):
    """Basin hopping for curves jammed in a poor local minimum: inflate the polygon at fixed
    length by the repulsive energy (small steps, no strand passes another) and retighten it;
    `tries` runs with different bead counts for the spread."""
    starts = ((k, geom.spread([c.copy() for c in start], beads_total=300 + 100 * k, iters=400))
              for k in range(tries))
    return best_of(starts, stages, rlim, "respread", log)


def other_diagram_curve(name, seed):
    """The table diagram changed by random Reidemeister moves and simplified again (another
    diagram of the same knot), lifted and spread."""
    import random
    random.seed(seed)
    L = verify.table_link(name).copy()
    L.backtrack(steps=30, prob_type_1=0.3, prob_type_2=0.3)
    L.simplify("global")
    return geom.spread(diagram.curve_from_link(L), beads_total=200, iters=1000)


def outer_faces(name, n):
    """The first n faces of the table diagram, largest first, other than the one the table
    start draws outside (the first largest): indices into its faces()."""
    if n <= 0:
        return []
    sizes = [len(f) for f in verify.table_link(name).faces()]
    order = sorted(range(len(sizes)), key=lambda k: (-sizes[k], k))
    return order[1:1 + n]


def face_curve(name, k):
    """The table diagram drawn with its face k outside (another planar picture of the same
    diagram on the sphere), lifted and spread."""
    c = diagram.curve_from_link(verify.table_link(name), outer=k)
    return geom.spread(c, beads_total=200, iters=1000)


def fresh_starts(name, seeds, faces):
    """The fresh starts of a knot: (kind, value, curve) with curve() the start, for every seed
    (other_diagram_curve) and then every face index (face_curve)."""
    return ([("seed", sd, functools.partial(other_diagram_curve, name, sd)) for sd in seeds]
            + [("face", k, functools.partial(face_curve, name, k)) for k in faces])


def restarts(name, stages, rlim, seeds, log=None):
    """Fresh starts for knots whose diagram start ended far from tight: other diagrams of
    the same knot (one per seed), retightened."""
    return best_of(((sd, other_diagram_curve(name, sd)) for sd in seeds), stages, rlim,
                   "restart", log)


def descent_restarts(name, seeds, opts, budget=0, log=None, faces=()):
    """Fresh starts as in `restarts` (one per seed) and from the table diagram drawn with
    each face of `faces` outside (`face_curve`), each through the bead stage of the point
    lists and then constrained gradient descent (`descend`): the (comps, ropelength,
    certificate fields) of the shortest polygon by polygonal thickness."""
    from . import points
    best = None
    for kind, v, start in fresh_starts(name, seeds, faces):
        deadline = time.time() + budget if budget else None
        c, R, fields = descend(points.bead_stage(start()), opts, deadline, log)
        if log:
            log(f"{kind} {v}: polygon R={R:.4f} residual={fields['residual']:.2e}")
        if best is None or R < best[1]:
            best = (c, R, fields)
    return best


def twin(set_name, e):
    """The committed curve of the same link in ideal.txt (its seven links written with
    Component elements, entries.LINKS7) for an entry of another set, or None.  Both come from
    the same table diagram, so the components are in the same order."""
    if set_name == "ideal" or e.get("kind") != "link":
        return None
    eid = _ideal_ids().get(e["name"])
    return committed.entry_coefs("ideal", eid) if eid is not None else None


@functools.cache
def _ideal_ids():
    """Name -> Id of the entries of ideal.txt (read once)."""
    return {x["name"]: x["id"] for x in entries.entry_list("ideal")}


def polish_entry(set_name, e, extra=0, log=None):
    """The committed curve of a knot polished in the space of its Fourier coefficients
    (fpolish) at its harmonic count plus `extra`, with no polygon in between; the fit
    deviation is the largest distance from the committed curve (sampled with beads
    POLISH_POLY_H apart, the polygon it stands for) to the polished one, and where that is
    more than the committed entry's deviation or policy.TOL allows, the curve goes only that
    part of the way.  Stored under store.CONTINUED like a tightened result (with its own
    polygon at the same spacing) where it is better than the committed entry and any result
    stored before, and verified.  Returns (result, status, committed ropelength)."""
    row = committed.row(set_name, e["key"])
    old = policy.of_row(row)
    ref = old
    prev = stored(set_name, e["key"])
    if prev is not None and policy.better(policy.of_result(prev), old, policy.entry_envelope(e)):
        ref = policy.of_result(prev)
    coefs = committed.entry_coefs(set_name, e["id"])
    if len(coefs) != 1:
        raise ValueError("polish_entry: knots only")
    A0, A, B = coefs[0]
    t0 = time.time()
    Ap, Bp, _, f = fpolish.polish(A, B, extra=extra, log=log)
    Ap, Bp = Ap * f, Bp * f
    poly = committed.sample_polygon(coefs, h=POLISH_POLY_H)
    dev = geom.bead_distance(poly[0], A0, Ap, Bp)
    env = policy.entry_envelope(e)
    limit = max(old["fit_dev"], policy.TOL)
    A1 = np.vstack([A, np.zeros((extra, 3))]) if extra else A
    B1 = np.vstack([B, np.zeros((extra, 3))]) if extra else B
    a, dA, dB = 1.0, Ap - A1, Bp - B1
    for _ in range(8):
        if dev <= limit:
            break
        # only part of the way from the committed curve, to stay within the deviation
        # allowed (it grows about in proportion)
        a *= 0.98 * limit / dev
        Ap, Bp = A1 + a * dA, B1 + a * dB
        dev = geom.bead_distance(poly[0], A0, Ap, Bp)
    out, g = final_coefs([(A0, Ap, Bp, dev)])
    new = {"ropelength": g["L"] / g["D"], "fit_dev": dev}
    res = {"key": e["key"], "name": e["name"], "ncomp": 1, "L": g["L"], "Ls": g["Ls"], "D": g["D"],
           "rho_min": g["rho_min"], "dcsd": g["dcsd"], "ropelength": new["ropelength"], "beads": row["beads"],
           "harmonics": [len(out[0][1])], "fit_dev": [dev], "final": True, "polished": True,
           "committed_ropelength": old["ropelength"], "committed_fit_dev": old["fit_dev"]}
    if row["residual"]:  # the certificate of the polygon the committed curve was fitted to
        res.update(residual=float(row["residual"]), struts=int(row["struts"]), kinks=int(row["kinks"]))
    status = "not better"
    if policy.better(new, ref, env):
        samp = [geom.fourier_eval(*c, np.linspace(0, 2 * np.pi, 40 * len(poly[0]), endpoint=False)) for c in out]
        ok, method, detail, methodp = check(out, samp, e["name"], g)
        res.update(verified=bool(ok), method=method, detail=detail, poly_method=methodp)
        status = "kept" if ok else "NOT VERIFIED"
        if ok:
            d = os.path.join(store.CONTINUED, set_name)
            # the polished curve's own polygon, with beads as far apart as a tightening run's
            store.save_curves(d, e["key"], committed.sample_polygon(out, h=POLISH_POLY_H), out)
            store.save_json(d, e["key"], res)
    res["t_polish"] = time.time() - t0
    return res, status, old["ropelength"]


def share_twins(log=print):
    """Every link written in both ideal.txt and a TL file gets the tighter of its two committed
    curves in both: both come from the same table diagram, so the components are in the same
    order.  The curve is measured again (thickness.fourier_geometry), type-checked under the
    other file's name and stored under store.CONTINUED like a tightened result (its fit
    deviation and certificate those of the entry it comes from) where it is better than the
    committed entry and any result stored before."""
    rows = {(r["file"], r["key"]): r for r in manifest.committed_rows()}
    ids = {s: {e["key"]: e for e in entries.entry_list(s)} for s in ("ideal", "links")}
    out = []
    for key, _ in entries.LINKS7:
        have = {s: rows[(manifest.DATABASES[s][0], key)] for s in ("ideal", "links")}
        src = min(have, key=lambda s: float(have[s]["ropelength"]))
        dst = "links" if src == "ideal" else "ideal"
        coefs = committed.entry_coefs(src, ids[src][key]["id"])
        g = thickness.fourier_geometry(coefs)
        new = {"ropelength": g["L"] / g["D"], "fit_dev": float(have[src]["fit_dev"])}
        ref = policy.of_row(have[dst])
        prev = stored(dst, key)
        if prev is not None and policy.better(policy.of_result(prev), ref, None):
            ref = policy.of_result(prev)
        status = "not better"
        if policy.better(new, ref, None):
            comps = committed.sample_polygon(coefs, h=0.05)
            ok, method, detail, methodp = check(coefs, comps, key, g)
            status = "kept" if ok else "NOT VERIFIED"
            if ok:
                res = {"key": key, "name": key, "ncomp": len(coefs), "L": g["L"], "Ls": g["Ls"], "D": g["D"],
                       "rho_min": g["rho_min"], "dcsd": g["dcsd"], "ropelength": new["ropelength"],
                       "beads": have[src]["beads"], "harmonics": [len(A) for _, A, _ in coefs],
                       "fit_dev": [new["fit_dev"]], "final": True, "twin_of": src, "verified": True,
                       "method": method, "detail": detail, "poly_method": methodp,
                       "committed_ropelength": float(have[dst]["ropelength"])}
                if have[src]["residual"]:
                    res.update(residual=float(have[src]["residual"]), struts=int(have[src]["struts"]),
                               kinks=int(have[src]["kinks"]))
                d = os.path.join(store.CONTINUED, dst)
                store.save_curves(d, key, comps, coefs)
                store.save_json(d, key, res)
        if log:
            log(f"{key}: {src} {new['ropelength']:.6f} -> {dst} (was {ref['ropelength']:.6f}) {status}")
        out.append((key, src, dst, status))
    return out


def run_entry(set_name, e, stages, rlim, budget, log=None, polish=True, polish_near=None,
              tries=0, seeds=(), descent=None, from_twin=False, faces=0):
    key = e["key"]
    row = committed.row(set_name, key)
    env = policy.entry_envelope(e)
    old = policy.of_row(row)
    prev = stored(set_name, key)
    t0 = time.time()
    if prev is not None:
        comps = prev["poly"]  # continue from the best polygon so far
    else:
        coefs = twin(set_name, e) if from_twin else committed.entry_coefs(set_name, e["id"])
        comps = committed.sample_polygon(coefs, h=descent["h"] if descent else stages[0][0])
    start = comps  # run_tightening works on copies
    deadline = t0 + budget if budget else None
    certificate = {}
    if descent:
        comps, Rpoly, certificate = descend(comps, descent, deadline, log)
    else:
        comps, Rpoly = geom.run_tightening(comps, stages=stages, rlim=rlim, log=log, deadline=deadline)
    if (seeds or faces) and descent:
        # polygons by polygonal thickness on both sides, each with its certificate
        c3, R3, cert3 = descent_restarts(e["name"], seeds, descent, budget, log,
                                         faces=outer_faces(e["name"], faces))
        if R3 < Rpoly:
            comps, Rpoly, certificate = c3, R3, cert3
    hops = ([respread(start, stages, rlim, tries, log=log)] if tries else []) + \
           ([restarts(e["name"], stages, rlim, seeds, log=log)] if seeds and not descent else [])
    for c3, R3 in hops:
        if R3 < Rpoly:
            comps, Rpoly = c3, R3
    t1 = time.time()
    nh_cap = e.get("nh_cap", 150)
    if descent:
        fits, tried = anchored_fit(comps, nh_cap, log) or shortest_fit(comps, CGD_FIT_TOLS, nh_cap, env, CGD_FIT_H_UP)
    else:
        fits, tried = pipeline.fit_tolerance(comps, policy.TOL, nh_cap, envelope=env)
    polished = None
    if polish and len(comps) == 1 and env is not None:
        # polish (it gains a few 0.1 % and moves the curve off the polygon by a few 1e-3)
        # only a fit that is not under the envelope, and with polish_near only one that is
        # above it by less than that fraction
        rmin = min(r for _, r, _ in tried[0])
        polish = rmin >= env * policy.ENVELOPE_SLACK and (polish_near is None or rmin < env * (1 + polish_near))
    if polish and len(comps) == 1:
        A0, A, B, _dev = fits[0]
        g_in = geom.curve_geometry([(A0, A, B)])
        extra = max(0, min(len(A) // 3, POLISH_MAX_H - len(A)))
        Ap, Bp, Rp, f = fpolish.polish(A, B, extra=extra, log=log)
        if Rp < g_in["L"] / g_in["D"]:
            # distance of the polygon's beads from the polished curve, in the polygon's scale
            polished = (Rp, geom.bead_distance(comps[0], A0, Ap * f, Bp * f))
            fits = [(A0, Ap * f, Bp * f, polished[1])]
    coefs, g = final_coefs(fits)
    t2 = time.time()
    new = {"ropelength": g["L"] / g["D"], "fit_dev": max(f[3] for f in fits)}
    res = {"key": key, "name": e["name"], "ncomp": len(comps), "L": g["L"], "Ls": g["Ls"], "D": g["D"],
           "rho_min": g["rho_min"], "dcsd": g["dcsd"], "ropelength": new["ropelength"],
           "poly_ropelength": Rpoly, "beads": int(sum(len(c) for c in comps)),
           "harmonics": [len(A) for _, A, _ in coefs], "fit_dev": [float(f[3]) for f in fits],
           "tried": tried, "stages": stages, "rlim": rlim, "final": True,
           "polished": polished is not None,
           "committed_ropelength": old["ropelength"], "committed_fit_dev": old["fit_dev"], **certificate}
    ref = old
    if prev is not None:
        pv = policy.of_result(prev)
        if policy.better(pv, old, env):
            ref = pv
    accept = policy.better(new, ref, env)
    ok = False
    if accept:
        ok, method, detail, methodp = check(coefs, comps, e["name"], g)
        res.update(verified=bool(ok), method=method, detail=detail, poly_method=methodp)
    t3 = time.time()
    res.update(t_tighten=t1 - t0, t_fit=t2 - t1, t_verify=t3 - t2)
    if accept and ok:
        d = os.path.join(store.CONTINUED, set_name)
        store.save_curves(d, key, comps, coefs)
        store.save_json(d, key, res)
    status = "kept" if accept and ok else ("NOT VERIFIED" if accept else "not better")
    return res, status, old, env


def parse_stages(s):
    """Stages "h:slack:rounds[:gain],..." (see tools/improve.py) as tuples."""
    out = []
    for part in s.split(","):
        v = part.split(":")
        out.append((float(v[0]), float(v[1]), int(v[2])) + ((float(v[3]),) if len(v) > 3 else ()))
    return out


def choose(set_name, keys=(), over=False, fit=False, order="worst", every=False, curvature=None):
    """The entries of a database to continue, with their envelope ratio (0 where there is
    none): the `keys` named, with `over` the knots above the envelope, with `fit` the entries
    under it whose fit deviation is above policy.TOL, with `every` all of them, with
    `curvature` the knots whose committed curve is thicker by distances than by curvature
    by more than that fraction (`curvature_slack`, most first); `order` worst (highest
    ratio first) or table."""
    fname = manifest.DATABASES[set_name][0]
    rows = {r["key"]: r for r in manifest.committed_rows() if r["file"] == fname}
    pick = []
    for e in entries.entry_list(set_name):
        r = rows[e["key"]]
        ratio = float(r["envelope_ratio"]) if r["envelope_ratio"] else None
        if every or (keys and e["key"] in keys):
            pick.append((ratio or 0, e))
        elif over and ratio is not None and ratio > 1:
            pick.append((ratio, e))
        elif fit and (ratio is None or ratio <= 1) and float(r["fit_dev"]) > policy.TOL:
            pick.append((ratio or 0, e))
        elif curvature is not None and r["components"] == "1":
            slack = curvature_slack(committed.entry_coefs(set_name, e["id"]))
            if slack > curvature:
                pick.append((slack, e))
    if order == "worst" or curvature is not None:
        pick.sort(key=lambda x: -x[0])
    return pick


def curvature_slack(coefs):
    """How much thicker a Fourier curve is by its doubly critical self-distance than by twice
    its least radius of curvature (geom.curve_geometry), as a fraction: a fit whose thickness
    is set by an overshoot in curvature, and whose ropelength is that much above its
    polygon's."""
    g = geom.curve_geometry(coefs)
    return g["dcsd"] / (2 * g["rho_min"]) - 1


def run(set_name, pick, stages, rlim, budget=0, until="", skip_done=False, still_over=False,
        nh_cap=0, polish=True, polish_near=None, respread_tries=0, seeds=(), descent=None, from_twin=False,
        faces=0, refit=False, log=None):
    """Continue the chosen entries (`choose`) one by one and print a line for each; an entry
    that fails stays as it is and the batch goes on.  from_twin: start every link that has a
    twin in ideal.txt from the twin's curve (the others are skipped).  refit: only entries
    whose stored result holds a polygon of the descent (`descent_polygon`)."""
    for _, e in pick:
        if until and time.strftime("%H:%M", time.gmtime()) >= until:
            print("time limit reached", flush=True)
            break
        if skip_done and stored(set_name, e["key"]) is not None:
            continue
        if from_twin and twin(set_name, e) is None:
            continue
        if refit and not descent_polygon(stored(set_name, e["key"])):
            continue
        env = policy.entry_envelope(e)
        if still_over and env is not None:
            pv = stored(set_name, e["key"])
            if pv is not None and pv["ropelength"] < env:
                continue
        if nh_cap:
            e["nh_cap"] = nh_cap
        t = time.time()
        try:
            res, status, old, env = run_entry(set_name, e, stages, rlim, budget, log=log, polish=polish,
                                              polish_near=polish_near, tries=respread_tries, seeds=seeds,
                                              descent=descent, from_twin=from_twin, faces=faces)
        except Exception as ex:  # noqa: BLE001  (keep the batch going; the entry stays as committed)
            print(f"{set_name} {e['key']} ERROR {ex!r}", flush=True)
            continue
        envs = f" env={res['ropelength'] / env:.4f}" if env else ""
        tried = [(k, round(r, 3), float(f"{d:.2e}")) for k, r, d in res["tried"][0]]
        print(f"{set_name} {e['key']} {old['ropelength']:.3f} -> {res['ropelength']:.3f}{envs} "
              f"poly={res['poly_ropelength']:.3f} nh={res['harmonics']} dev={max(res['fit_dev']):.2e} "
              f"(was {old['fit_dev']:.2e}) {status} tight={res['t_tighten']:.0f}s "
              f"fit={res['t_fit']:.0f}s ver={res['t_verify']:.0f}s total={time.time() - t:.0f}s "
              f"polished={res['polished']} tried={tried}{certified(res)}", flush=True)


def descent_polygon(res):
    """True if a stored result's polygon is the one the descent left (tight, with its
    certificate), not a polished curve's sample."""
    return res is not None and "cgd_steps" in res and not res.get("polished")


def certified(res):
    """The certificate of a result tightened by constrained gradient descent, for the log."""
    if "residual" not in res:
        return ""
    return (f" residual={res['residual']:.2e} struts={res['struts']} kinks={res['kinks']} "
            f"steps={res['cgd_steps']} poly_start={res['cgd_start']:.4f}")
