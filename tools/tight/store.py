"""Per-entry generator results: the result folders, saving and loading one result, and the
best stored result of an entry.

A result is <folder>/<set>/<key>.json (what was measured) with <key>.npz (the polygon `poly`
with component offsets `off`, and the Fourier coefficients A0_i, A_i, B_i of component i), or
<key>.npy for a point list.  The folder names on disk are historical and stay as they are so
that existing result trees load.

Every file is written whole under another name and renamed into place, the curves before the
measurements, and the measurements record the curves' file they belong to (its modification
time, `curves_stamp`): a writer reading while a run stores a result never takes the new
curves with the old measurements (it waits for the pair, or says so).
"""
import json
import os
import time

import numpy as np

from . import policy, thickness

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# the first batch runs from the lifted planar diagram, and refine_batch.py's finer beads;
# also home of make_fseries.py's own runs (FSERIES_RUNS) and of the tightening kernel (build.sh)
FIRST_RUNS = os.path.join(TOOLS, "work")
BATCH_RUNS = os.path.join(TOOLS, "work2")  # run_batch.py: every set, spread start where asked
SECOND_PASS = os.path.join(TOOLS, "work3")  # run_batch.py --improve: knots above the envelope, finer beads
CONTINUED = os.path.join(TOOLS, "work4")  # improve.py, tighten_points.py: committed entries tightened further
FSERIES_RUNS = os.path.join(FIRST_RUNS, "fseries")  # make_fseries.py: curves no database run gives
# the folders the writers take results from, in order of preference between equal results
CURVE_FOLDERS = (CONTINUED, SECOND_PASS, BATCH_RUNS, FIRST_RUNS)
POINT_FOLDERS = (CONTINUED, BATCH_RUNS, FIRST_RUNS)


def path(out_dir, key, ext):
    return os.path.join(out_dir, key + ext)


def _write(p, save):
    """save(file) into a fresh file beside p, renamed to p once whole."""
    tmp = f"{p}.{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        save(f)
    os.replace(tmp, p)


def save_curves(out_dir, key, comps, coefs):
    """The polygon (components `comps`) and the Fourier coefficients of a result."""
    os.makedirs(out_dir, exist_ok=True)
    _write(path(out_dir, key, ".npz"), lambda f: np.savez(
        f, poly=np.concatenate(comps), off=np.cumsum([0] + [len(c) for c in comps]),
        **{f"A0_{i}": c[0] for i, c in enumerate(coefs)},
        **{f"A_{i}": c[1] for i, c in enumerate(coefs)},
        **{f"B_{i}": c[2] for i, c in enumerate(coefs)}))


def save_points(out_dir, key, pts):
    os.makedirs(out_dir, exist_ok=True)
    _write(path(out_dir, key, ".npy"), lambda f: np.save(f, pts))


def _curves_file(out_dir, key):
    for ext in (".npz", ".npy"):
        if os.path.exists(path(out_dir, key, ext)):
            return path(out_dir, key, ext)
    return None


def save_json(out_dir, key, res):
    """The measurements of a result, after its curves (save_curves, save_points)."""
    os.makedirs(out_dir, exist_ok=True)
    cf = _curves_file(out_dir, key)
    res = dict(res, curves_stamp=os.stat(cf).st_mtime_ns) if cf else res
    _write(path(out_dir, key, ".json"), lambda f: f.write(json.dumps(res).encode()))


def load_json(out_dir, key):
    """The measured values of a result (no curves), or None."""
    p = path(out_dir, key, ".json")
    if not os.path.exists(p):
        return None
    with open(p) as f:
        return json.load(f)


def _load_pair(out_dir, key, ext, read, tries=20, wait=0.5):
    """(measurements, curves) of one result, the curves those the measurements were stored
    with: read again while a run is between storing the two (a few seconds at most).  None if
    there are no measurements."""
    for _ in range(tries):
        res = load_json(out_dir, key)
        if res is None:
            return None
        p = path(out_dir, key, ext)
        stamp = os.stat(p).st_mtime_ns
        data = read(p)
        if res.get("curves_stamp", stamp) == stamp == os.stat(p).st_mtime_ns:
            return res, data
        time.sleep(wait)
    raise RuntimeError(f"{p}: the curves are not the ones {key}.json was stored with")


def load(out_dir, key):
    """A result with its polygon (`poly`, a list of components) and Fourier coefficients
    (`coefs`, [(A0, A, B)] per component), or None."""
    def read(p):
        with np.load(p) as z:
            return {f: z[f] for f in z.files}

    pair = _load_pair(out_dir, key, ".npz", read)
    if pair is None:
        return None
    res, z = pair
    off = z["off"]
    res["poly"] = [z["poly"][off[i]:off[i + 1]] for i in range(len(off) - 1)]
    res["coefs"] = [(z[f"A0_{i}"], z[f"A_{i}"], z[f"B_{i}"]) for i in range(res["ncomp"])]
    return res


def _best(found, env):
    r = policy.best([res for res, _ in found], env)
    return next(((res, d) for res, d in found if res is r), (None, None))


def curve_results(set_name, key):
    """[(result, folder)] of an entry's stored curve results, in the order of CURVE_FOLDERS
    (result None where a folder holds the curves but no measured values)."""
    found = []
    for w in CURVE_FOLDERS:
        d = os.path.join(w, set_name)
        if os.path.exists(path(d, key, ".npz")):
            found.append((load(d, key), d))
    return found


def best(set_name, key, env):
    """The best stored curve result of an entry (policy.best over CURVE_FOLDERS; env: the
    entry's envelope, policy.entry_envelope); returns (result, folder) or (None, None)."""
    return _best(curve_results(set_name, key), env)


def load_points(out_dir, key):
    """A stored point-list result with its length, thickness, ropelength and point count
    measured again on its points (<key>.npy) as the manifest gives them
    (thickness.polygon_geometry), or None."""
    pair = _load_pair(out_dir, key, ".npy", np.load)
    if pair is None:
        return None
    res, pts = pair
    g = thickness.polygon_geometry([pts])
    res.update(L=g["L"], D=g["D"], ropelength=g["L"] / g["D"], beads=len(pts))
    return res


def best_points(set_name, key, env=None):
    """The best stored point-list result of an entry (load_points; the points are
    <folder>/<key>.npy); returns (result, folder) or (None, None)."""
    found = [(load_points(d, key), d) for d in (os.path.join(w, set_name) for w in POINT_FOLDERS)]
    return _best(found, env)
