"""Per-entry generator results: the result folders, saving and loading one result, and the
best stored result of an entry.

A result is <folder>/<set>/<key>.json (what was measured) with <key>.npz (the polygon `poly`
with component offsets `off`, and the Fourier coefficients A0_i, A_i, B_i of component i), or
<key>.npy for a point list.  The folder names on disk are historical and stay as they are so
that existing result trees load.
"""
import json
import os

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


def save_curves(out_dir, key, comps, coefs):
    """The polygon (components `comps`) and the Fourier coefficients of a result."""
    os.makedirs(out_dir, exist_ok=True)
    np.savez(path(out_dir, key, ".npz"),
             poly=np.concatenate(comps), off=np.cumsum([0] + [len(c) for c in comps]),
             **{f"A0_{i}": c[0] for i, c in enumerate(coefs)},
             **{f"A_{i}": c[1] for i, c in enumerate(coefs)},
             **{f"B_{i}": c[2] for i, c in enumerate(coefs)})


def save_points(out_dir, key, pts):
    os.makedirs(out_dir, exist_ok=True)
    np.save(path(out_dir, key, ".npy"), pts)


def save_json(out_dir, key, res):
    os.makedirs(out_dir, exist_ok=True)
    with open(path(out_dir, key, ".json"), "w") as f:
        json.dump(res, f)


def load_json(out_dir, key):
    """The measured values of a result (no curves), or None."""
    p = path(out_dir, key, ".json")
    if not os.path.exists(p):
        return None
    with open(p) as f:
        return json.load(f)


def load(out_dir, key):
    """A result with its polygon (`poly`, a list of components) and Fourier coefficients
    (`coefs`, [(A0, A, B)] per component), or None."""
    res = load_json(out_dir, key)
    if res is None:
        return None
    z = np.load(path(out_dir, key, ".npz"))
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
    res = load_json(out_dir, key)
    if res is None:
        return None
    pts = np.load(path(out_dir, key, ".npy"))
    g = thickness.polygon_geometry([pts])
    res.update(L=g["L"], D=g["D"], ropelength=g["L"] / g["D"], beads=len(pts))
    return res


def best_points(set_name, key, env=None):
    """The best stored point-list result of an entry (load_points; the points are
    <folder>/<key>.npy); returns (result, folder) or (None, None)."""
    found = [(load_points(d, key), d) for d in (os.path.join(w, set_name) for w in POINT_FOLDERS)]
    return _best(found, env)
