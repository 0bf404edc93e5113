"""Tightening in the space of Fourier coefficients (the last step after the fit).

The fit of a tight polygon inherits the bead-scale ripple of the polygon, and a Fourier curve
through slightly rippled beads is a little longer and a little thinner than the polygon.
Here the length of the Fourier curve itself is minimised with the harmonic count fixed,
subject to penalties (raised step by step) on sample pairs closer than 1 that lie more than
`sep` apart along the curve, on curvature above 2 (radius below 1/2) and on uneven speed
(the parameter stays proportional to arclength).  Each stage starts from the best curve so
far and the result is judged by the true thickness (geom.curve_geometry), so the polish can
only lower the ropelength it reports.
"""
import numpy as np
from scipy.optimize import minimize
from scipy.spatial import cKDTree

from . import geom

KMAX = 1.95  # curvature bound of the penalty: a little under 2 leaves room between samples


def _basis(nh, m):
    s = np.linspace(0, 2 * np.pi, m, endpoint=False)
    k = np.arange(1, nh + 1)
    ks = np.outer(s, k)
    C, S = np.cos(ks), np.sin(ks)
    P0 = np.hstack([C, S])
    P1 = np.hstack([-S * k, C * k])
    P2 = np.hstack([-C * k ** 2, -S * k ** 2])
    return P0, P1, P2


def _objective(P0, P1, P2, ds, anchor=None, kmax=KMAX):
    """The penalised length of `polish` as a function of the stacked coefficients (with its
    gradient), for the candidate pairs (ci, cj) and penalty weight mu.  `anchor`: (Pa, ca,
    ta), the basis at the beads' parameters, the beads (less A0) and the distance beyond
    which a bead pulls the curve back."""
    m = P0.shape[0]
    wv = 10.0  # weight of the even-speed term

    def f(v, ci, cj, mu):
        Cf = v.reshape(P0.shape[1], 3)
        x, d1, d2 = P0 @ Cf, P1 @ Cf, P2 @ Cf
        sp = np.linalg.norm(d1, axis=1)
        t = d1 / sp[:, None]
        vm = sp.mean()
        E = sp.sum() * ds + wv * ((sp - vm) ** 2).sum() * ds
        gsp = ds + wv * 2 * (sp - vm) * ds  # the mean's own term sums to zero
        gd1 = t * gsp[:, None]
        gx = np.zeros_like(x)
        if len(ci):  # pairs closer than 1
            dv = x[ci] - x[cj]
            d = np.linalg.norm(dv, axis=1)
            w = np.maximum(1.0 - d, 0)
            E += mu * (w ** 2).sum()
            gg = (-2 * mu * w / d)[:, None] * dv
            for k in range(3):
                gx[:, k] = (np.bincount(ci, gg[:, k], minlength=m)
                            - np.bincount(cj, gg[:, k], minlength=m))
        # curvature, the speed taken as the mean speed: |x''_perp| / v^2 <= KMAX; the
        # gradient through the tangent and the mean speed too (without them the line search
        # fails where the penalty is large, as on a fit that overshoots)
        dt = (d2 * t).sum(axis=1)
        d2p = d2 - dt[:, None] * t
        n2 = np.linalg.norm(d2p, axis=1)
        over = np.maximum(n2 / vm ** 2 - kmax, 0)
        gd2 = np.zeros_like(d2)
        nz = over > 0
        if nz.any():
            E += mu * (over ** 2).sum()
            w = 2 * mu * over[nz] / (n2[nz] * vm ** 2)
            gd2[nz] = w[:, None] * d2p[nz]
            gd1[nz] -= (w * dt[nz] / sp[nz])[:, None] * d2p[nz]
            gd1 += (-2 * (2 * mu * over[nz] * n2[nz]).sum() / vm ** 3 / m) * t
        G = P0.T @ gx + P1.T @ gd1 + P2.T @ gd2
        if anchor is not None:  # beads farther than ta from the curve
            Pa, ca, ta = anchor
            r = Pa @ Cf - ca
            dn = np.linalg.norm(r, axis=1)
            w = np.maximum(dn - ta, 0)
            E += mu * (w ** 2).sum()
            G += Pa.T @ ((2 * mu * w / np.maximum(dn, 1e-300))[:, None] * r)
        return E, G.ravel()

    return f


def _candidates(P0, Cf, msep):
    """Sample pairs within reach of the distance penalty and far apart along the curve,
    refreshed between chunks of iterations (the curve moves much less meanwhile)."""
    m = P0.shape[0]
    x = P0 @ Cf
    pr = cKDTree(x).query_pairs(1.15, output_type="ndarray").reshape(-1, 2)
    sepij = np.abs(pr[:, 0] - pr[:, 1])
    sepij = np.minimum(sepij, m - sepij)
    pr = pr[sepij > msep]
    return pr[:, 0], pr[:, 1]


def _chunks(mus, iters):
    """The penalty weight of every chunk of at most 200 iterations: iters // 200 per weight."""
    return [mu for mu in mus for _ in range(max(1, iters // 200))]


def _minimise(f, P0, A, B, msep, mu):
    """One chunk: L-BFGS on the objective f from (A, B), its candidate pairs taken afresh.
    Returns (A, B, iterations)."""
    nh = len(A)
    ci, cj = _candidates(P0, np.vstack([A, B]), msep)
    r = minimize(f, np.vstack([A, B]).ravel(), args=(ci, cj, mu), jac=True, method="L-BFGS-B",
                 options={"maxiter": 200})
    Cf = r.x.reshape(2 * nh, 3)
    return Cf[:nh], Cf[nh:], r.nit


def polish(A, B, iters=1000, mus=(1e4, 1e5), sep=2.0, per_unit=50, extra=0, log=None):
    """Returns (A, B, ropelength, f) of the best curve found (the input if nothing
    better), scaled to thickness 1; f times that curve is the curve in the input's scale.
    `extra` harmonics (zero to start with) are added to the ones of the fit."""
    if extra:
        A = np.vstack([A, np.zeros((extra, 3))])
        B = np.vstack([B, np.zeros((extra, 3))])
    nh = len(A)
    g0 = geom.curve_geometry([(np.zeros(3), A, B)])
    best = (g0["L"] / g0["D"], A / g0["D"], B / g0["D"], g0["D"])
    A, B = best[1], best[2]
    L0 = best[0]
    m = int(per_unit * L0)
    P0, P1, P2 = _basis(nh, m)
    msep = int(np.ceil(sep / (L0 / m)))
    f = _objective(P0, P1, P2, 2 * np.pi / m)
    chunks = _chunks(mus, iters)
    for si, mu in enumerate(chunks):
        An, Bn, nit = _minimise(f, P0, A, B, msep, mu)
        g = geom.curve_geometry([(np.zeros(3), An, Bn)])
        R = g["L"] / g["D"]
        if log and (si + 1 == len(chunks) or chunks[si + 1] != mu):
            log(f"polish mu={mu:g} nit={nit} R={R:.4f} (rho {g['rho_min']:.3f}, dcsd {g['dcsd']:.4f})")
        if R < best[0]:
            best = (R, An / g["D"], Bn / g["D"], best[3] * g["D"])
        A, B = An, Bn  # continue from where the optimiser ended (the best is kept aside)
    return best[1], best[2], best[0], best[3]


def anchored(c, A0, A, B, tol, iters=800, mus=(1e4, 1e5), sep=2.0, per_unit=50, margin=0.8, kmax=KMAX,
             log=None):
    """The fit (A0, A, B) of a tight polygon c (one component, thickness 1) polished as in
    `polish`, in the polygon's own scale, with every bead held within `margin` tol of the
    curve point nearest to it on the fit (geom.nearest_points; the parameters stay those of
    the fit): the shortest curve near the polygon, not the shortest curve.  A fit of a
    polygon with kinks a bead spacing apart overshoots in curvature between them, and its
    thickness is set there.  Returns (A, B, ropelength, dev) of the curve of least
    ropelength (geom.curve_geometry) whose beads are all within tol of it
    (geom.bead_distance), the fit itself if none is."""
    nh = len(A)
    L = geom.polygon_length(c)
    g0 = geom.curve_geometry([(A0, A, B)])
    s, d0 = geom.nearest_points(c, A0, A, B)
    best = (g0["L"] / g0["D"], A, B, float(d0.max()))
    m = int(per_unit * L)
    P0, P1, P2 = _basis(nh, m)
    Pa = np.hstack(_basis_at(nh, s))
    f = _objective(P0, P1, P2, 2 * np.pi / m, anchor=(Pa, c - A0, margin * tol), kmax=kmax)
    msep = int(np.ceil(sep / (L / m)))
    for mu in _chunks(mus, iters):
        A, B, nit = _minimise(f, P0, A, B, msep, mu)
        g = geom.curve_geometry([(A0, A, B)])
        R, dev = g["L"] / g["D"], geom.bead_distance(c, A0, A, B)
        if log:
            log(f"anchored polish mu={mu:g} nit={nit} R={R:.4f} dev={dev:.2e} "
                f"(rho {g['rho_min']:.3f}, dcsd {g['dcsd']:.4f})")
        if dev <= tol and R < best[0]:
            best = (R, A, B, dev)
    return best[1], best[2], best[0], best[3]


def _basis_at(nh, s):
    """cos and sin of every harmonic at the parameters s: (len(s), nh) each."""
    ks = np.outer(s, np.arange(1, nh + 1))
    return np.cos(ks), np.sin(ks)
