"""Curves whose tight shape is known exactly.

The tight Hopf link is two round circles, each through the other's centre (Cantarella,
Kusner and Sullivan, "On the minimum ropelength of knots and links", Invent. Math. 150 (2002)
257-286): at thickness 1 each has radius 1, so L/D = 4 pi.  As Fourier curves they are one
harmonic each and are written with no rounding error.  A result is stored like one of
tools/improve.py (store.CONTINUED), so the writers take it where it is better than the
committed entry (policy.better) and its type is verified.
"""
import math
import os

import numpy as np

from . import committed, geom, improve, policy, store, thickness

SAMPLES = 400  # points per component of the polygon stored with the result (for the type check)


def hopf():
    """[(A0, A, B)] of the tight Hopf link: a unit circle in the xy-plane centred at
    (-1/2, 0, 0), one in the xz-plane centred at (1/2, 0, 0)."""
    c1 = (np.array([-0.5, 0.0, 0.0]), np.array([[1.0, 0.0, 0.0]]), np.array([[0.0, 1.0, 0.0]]))
    c2 = (np.array([0.5, 0.0, 0.0]), np.array([[1.0, 0.0, 0.0]]), np.array([[0.0, 0.0, 1.0]]))
    return [c1, c2]


CURVES = {"L2a1": hopf}  # manifest key -> the exact curve


def polygon(coefs, n=SAMPLES):
    s = np.linspace(0, 2 * np.pi, n, endpoint=False)
    return [geom.fourier_eval(A0, A, B, s) for A0, A, B in coefs]


def store_exact(set_name, key, log=print):
    """Measure, verify and store the exact curve of `key` for the database `set_name` if it
    is better than the committed entry; returns the result."""
    coefs = CURVES[key]()
    g = thickness.fourier_geometry(coefs)
    comps = polygon(coefs)
    row = committed.row(set_name, key)
    old = policy.of_row(row)
    res = {"key": key, "name": key, "ncomp": len(coefs), "L": g["L"], "Ls": g["Ls"], "D": g["D"],
           "rho_min": g["rho_min"], "dcsd": g["dcsd"], "ropelength": g["L"] / g["D"],
           "poly_ropelength": thickness.polygon_thickness(comps).ropelength, "beads": "",
           "harmonics": [len(A) for _, A, _ in coefs], "fit_dev": [0.0] * len(coefs), "final": True,
           "exact": True, "committed_ropelength": old["ropelength"], "committed_fit_dev": old["fit_dev"]}
    better = policy.better(policy.of_result(res), old, None)
    ok, method, detail, methodp = improve.check(coefs, comps, key, g)
    res.update(verified=bool(ok), method=method, detail=detail, poly_method=methodp)
    if better and ok:
        d = os.path.join(store.CONTINUED, set_name)
        store.save_curves(d, key, comps, coefs)
        store.save_json(d, key, res)
    if log:
        log(f"{set_name} {key} {old['ropelength']:.6f} -> {res['ropelength']:.6f} (4 pi = {4 * math.pi:.6f}) "
            f"{'kept' if better and ok else ('NOT VERIFIED' if better else 'not better')}")
    return res
