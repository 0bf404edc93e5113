"""Tightening of the 12-crossing point lists as polygons (the work of tools/tighten_points.py).

A point list is a closed polygon and is measured as one: Rawdon's polygonal thickness
(tight.thickness), vertex-edge and edge-edge pairs and the kink bound included.  A list is
tightened in two steps:
1. the bead tightener (geom.run_tightening), from the committed list or, where one is
   stored, not at all;
2. the polygon of POINTS vertices, evenly spaced along the beads' polygon, tightened by
   constrained gradient descent (tight.cgd) against its own polygonal thickness: the bead
   tightener only keeps beads apart, and a polygon through its beads has a thickness a few
   per cent below theirs.
Where that is not shorter than the committed list (a list tight already as beads, whose bead
stage ends in another local minimum), the committed polygon itself, at its own point count,
is tightened by the descent alone, which only ever shortens it.
The written list is centred, scaled to polygonal thickness 1 and rounded to the written
digits, then scaled and rounded once more (the rounding moves the thickness by about 1e-7).
It is stored under store.CONTINUED only if it is better (policy.better) than the committed
list and any list stored before, and its type is verified; the certificate (KKT residual,
active struts and kinks) is that of the written polygon.
"""
import os
import time

import numpy as np

from . import cgd, entries, geom, manifest, policy, store, textfmt, thickness, verify

POINTS = 160  # vertices of a written list: the most the lists may have, the least error
BEAD_H = 0.15  # bead spacing of the bead tightener's last stage, in diameters
BEAD_START = 0.25
BEAD_ROUNDS = 40
SETS = {"12a": "a", "12n": "n"}


def written(comps):
    """The polygon as written: centred, scaled to polygonal thickness 1, rounded; twice,
    so that the rounded polygon itself has thickness 1 to the written digits."""
    pts = np.concatenate(comps)
    for _ in range(2):
        pts = pts - pts.mean(axis=0)
        pts = textfmt.round_points(pts / thickness.polygon_thickness([pts]).thickness)
    return pts


def bead_stage(comps, log=None):
    """The bead tightener from a loose start: beads BEAD_START, then BEAD_H apart."""
    return geom.run_tightening(comps, h_final=BEAD_H, h_start=BEAD_START, coarse_rounds=BEAD_ROUNDS, log=log)[0]


def tighten(pts, steps, budget=None, prev=False, n=POINTS, log=None):
    """(written points, certificate fields) of a list of n points tightened from `pts`;
    `prev`: pts is a stored result, tight already as beads, so the bead stage is left out."""
    t0 = time.time()
    comps = [np.asarray(pts, dtype=np.float64)]
    if not prev:
        comps = bead_stage(comps, log)
    if len(comps[0]) != n:
        comps = [geom.resample(comps[0], n)]
    t1 = time.time()
    deadline = t1 + budget if budget else None
    s, _, info = cgd.tighten(comps, steps=steps, target=1e-4, log=log, deadline=deadline)
    out = written(s.comps)
    fields = {**certificate_fields(out), "cert_tol": cgd.TOL, "cgd_steps": info["steps"],
              "cgd_start": info["start_ropelength"], "t_beads": t1 - t0, "t_cgd": time.time() - t1}
    return out, fields


def committed_points(e):
    return np.loadtxt(manifest.resource(manifest.POINTS_DIR + e["file"]))


def _reference(set_name, e):
    """(committed, reference, folder, stored result) of a list: what `policy.better` compares
    a new list with is the committed one, or the stored one where that is better."""
    row = manifest.by_file_key()[(manifest.POINTS_DIR + e["file"], e["key"])]
    old = policy.of_row(row)
    d = os.path.join(store.CONTINUED, set_name)
    prev = store.load_points(d, e["key"])
    ref = old
    if prev is not None and policy.better(policy.of_result(prev), old, None):
        ref = policy.of_result(prev)
    return old, ref, d, prev


def _finish(res, ref, e, d, t0):
    """Verify a new list if it is better than `ref`, store it if so; returns (result, status)."""
    accept = policy.better(policy.of_result(res), ref, None)
    ok = False
    if accept:
        ok, method, detail = verify.verify([res["pts"]], e["name"], seed=11)
        res.update(verified=bool(ok), method=method, detail=detail)
    res["t_total"] = time.time() - t0
    pts = res.pop("pts")
    if accept and ok:
        store.save_points(d, e["key"], pts)
        store.save_json(d, e["key"], res)
    return res, ("kept" if accept and ok else ("NOT VERIFIED" if accept else "not better"))


def run_entry(set_name, e, steps, budget=None, log=None):
    """Tighten one list; returns (result, status, committed ropelength)."""
    old, ref, d, prev = _reference(set_name, e)
    start = np.load(store.path(d, e["key"], ".npy")) if prev is not None else committed_points(e)
    t0 = time.time()
    res = _result(e["key"], e, old, *tighten(start, steps, budget, prev=prev is not None, log=log))
    if prev is None and not policy.better(policy.of_result(res), ref, None):
        # a list that was tight already as beads: descent from its own polygon, which only
        # ever shortens it
        res = _result(e["key"], e, old, *tighten(start, steps, budget, prev=True, n=len(start), log=log))
        res["route"] = "descent"
    return (*_finish(res, ref, e, d, t0), old["ropelength"])


def restart_entry(set_name, e, steps, seeds, budget=None, log=None, faces=0):
    """Fresh starts for a list whose tight state is poor: other diagrams of the knot (one per
    seed, improve.other_diagram_curve) and the table diagram drawn with `faces` other faces
    outside (improve.face_curve), each tightened as in `tighten`; the shortest is stored
    where it is better than the committed list and any stored before, and verified.
    Returns (result, status, the ropelength it had to beat)."""
    from . import improve
    old, ref, d, _ = _reference(set_name, e)
    t0 = time.time()
    res = None
    for kind, v, start in improve.fresh_starts(e["name"], seeds, improve.outer_faces(e["name"], faces)):
        r = _result(e["key"], e, old, *tighten(np.concatenate(start()), steps, budget, log=log))
        r[kind] = v
        if res is None or r["ropelength"] < res["ropelength"]:
            res = r
    res["route"] = "restart"
    return (*_finish(res, ref, e, d, t0), ref["ropelength"])


def _result(key, e, old, pts, fields):
    g = thickness.polygon_geometry([pts])
    return {"key": key, "name": e["name"], "ncomp": 1, "points": len(pts), "L": g["L"], "D": g["D"],
            "ropelength": g["L"] / g["D"], "beads": len(pts), "committed_ropelength": old["ropelength"],
            "route": "beads", "pts": pts, **fields}


def choose(sets, order="worst", over=False):
    """(set, entry) of the lists of `sets` (with `over` only those above the envelope), the
    highest envelope ratio first (or in table order)."""
    rows = manifest.by_file_key()
    pick = []
    for s in sets:
        for e in entries.p12_entries(SETS[s]):
            r = rows[(manifest.POINTS_DIR + e["file"], e["key"])]
            if not over or float(r["envelope_ratio"]) > 1:
                pick.append((float(r["envelope_ratio"]), s, e))
    if order == "worst":
        pick.sort(key=lambda x: -x[0])
    return [(s, e) for _, s, e in pick]


def run(pick, steps, budget=None, shard=(0, 1), until="", skip_done=False, seeds=(), faces=0, log=None):
    """Tighten the chosen lists (every shard[1]-th from shard[0]) one by one, a line each
    (with `seeds` or `faces`, from fresh starts: restart_entry); an entry that fails stays as it is and
    the batch goes on."""
    for i, (s, e) in enumerate(pick):
        if i % shard[1] != shard[0]:
            continue
        if until and time.strftime("%H:%M", time.gmtime()) >= until:
            print("time limit reached", flush=True)
            break
        if skip_done and store.load_json(os.path.join(store.CONTINUED, s), e["key"]) is not None:
            continue
        try:
            if seeds or faces:
                res, status, old = restart_entry(s, e, steps, seeds, budget, log=log, faces=faces)
            else:
                res, status, old = run_entry(s, e, steps, budget, log=log)
        except Exception as ex:  # noqa: BLE001  (keep the batch going; the list stays as committed)
            print(f"{s} {e['key']} ERROR {ex!r}", flush=True)
            continue
        env = policy.envelope(12)
        print(f"{s} {e['key']} {old:.3f} -> {res['ropelength']:.3f} env={res['ropelength'] / env:.4f} "
              f"{status} residual={res['residual']:.2e} struts={res['struts']} kinks={res['kinks']} "
              f"steps={res['cgd_steps']} beads={res['t_beads']:.1f}s cgd={res['t_cgd']:.1f}s "
              f"total={res['t_total']:.1f}s", flush=True)


def certificate_fields(pts):
    """The manifest's certificate columns of a written list."""
    cert = cgd.certificate(cgd.measure([pts]))
    return {"residual": cert.residual, "struts": cert.struts, "kinks": cert.kinks}


def rescale_committed(sets, path=None, log=print):
    """Every committed list of `sets` not at polygonal thickness 1 (a list no run has replaced
    yet) written again as it is, centred and scaled to thickness 1 (`written`), with the
    certificate of the written polygon; its manifest row measured again.  The shape and the
    ropelength (to the written digits) stay.  Returns the number of lists rewritten."""
    path = path or manifest.PATH
    rows = manifest.committed_rows(path)
    ents = {manifest.POINTS_DIR + e["file"]: e for s in sets for e in entries.p12_entries(SETS[s])}
    n = 0
    for i, r in enumerate(rows):
        e = ents.get(r["file"])
        if e is None or abs(float(r["thickness"]) - 1) <= 2e-6:
            continue
        pts = written([committed_points(e)])
        g = thickness.polygon_geometry([pts])
        manifest.write_text(manifest.resource(r["file"]), textfmt.points_text(pts))
        res = {"ncomp": 1, "verified": r["verified"] == "yes", "method": r["method"], "beads": len(pts),
               **certificate_fields(pts)}
        rows[i] = manifest.row(r["key"], r["file"], r["entry"], e, res, g)
        n += 1
        if log and n % 100 == 0:
            log(f"{n} lists scaled to thickness 1")
    manifest.write(rows, path)
    return n
