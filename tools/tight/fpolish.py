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
import itertools

import numpy as np
from scipy.optimize import minimize
from scipy.spatial import cKDTree

from . import geom

KMAX = 1.95  # curvature bound of the penalty: a little under 2 leaves room between samples


class _Basis:
    """A Fourier series of nh harmonics, its coefficients stacked as vstack([A, B]) (2 nh, 3),
    sampled at m > 2 nh equally spaced parameters 2 pi j / m by FFT: the curve and its first
    two derivatives (`samples`), and the gradient with respect to the coefficients of a
    function of those samples (`adjoint`)."""

    def __init__(self, nh, m):
        if m <= 2 * nh:
            raise ValueError(f"{m} samples cannot carry {nh} harmonics")
        self.nh, self.m = nh, m
        self.ik = 1j * np.arange(1, nh + 1)[:, None]

    def samples(self, Cf, orders=3):
        """[x, x', x''][:orders], each (m, 3): x(s) = sum A_k cos ks + B_k sin ks, the
        half spectrum (m / 2) (A_k - i B_k) (ik)^p of the p-th derivative transformed back."""
        c = (Cf[:self.nh] - 1j * Cf[self.nh:]) * (self.m / 2)
        Y = np.zeros((self.m // 2 + 1, 3 * orders), complex)
        for p in range(orders):
            Y[1:self.nh + 1, 3 * p:3 * p + 3] = c * self.ik ** p
        y = np.fft.irfft(Y, n=self.m, axis=0)
        return [y[:, 3 * p:3 * p + 3] for p in range(orders)]

    def adjoint(self, *g):
        """The gradient (2 nh, 3) of sum_p g[p] . (p-th derivative samples) with respect to
        the coefficients: with F the transform of g[p], A gets Re and B Im of
        sum_p (ik)^p conj(F_k)."""
        F = np.fft.rfft(np.hstack(g), axis=0)[1:self.nh + 1]
        H = sum(self.ik ** p * np.conj(F[:, 3 * p:3 * p + 3]) for p in range(len(g)))
        return np.vstack([H.real, H.imag])


def _objective(bases, A0s, anchors=None, kmax=KMAX):
    """The penalised length of `polish` of a Fourier link as a function of the coefficients of
    all its components stacked (with its gradient), for the candidate sample pairs (ci, cj)
    (indices into the samples of all components, `_candidates`) and penalty weight mu.
    bases: the `_Basis` of every component; A0s: their constant terms (held);
    anchors: per component (Pa, ca, ta), the basis at the beads' parameters, the beads (less
    A0) and the distance beyond which a bead pulls the curve back, or None."""
    wv = 10.0  # weight of the even-speed term
    vcut = np.cumsum([0] + [6 * b.nh for b in bases])
    xcut = np.cumsum([0] + [b.m for b in bases])

    def f(v, ci, cj, mu):
        Cfs = _unstack(v, vcut)
        smp = [b.samples(Cf) for b, Cf in zip(bases, Cfs)]
        x = np.vstack([x0 + A0 for (x0, _, _), A0 in zip(smp, A0s)])
        E = 0.0
        gx = np.zeros_like(x)
        if len(ci):  # pairs closer than 1, within a component or between two
            dv = x[ci] - x[cj]
            d = np.linalg.norm(dv, axis=1)
            w = np.maximum(1.0 - d, 0)
            E += mu * (w ** 2).sum()
            gg = (-2 * mu * w / d)[:, None] * dv
            for k in range(3):
                gx[:, k] = (np.bincount(ci, gg[:, k], minlength=len(x))
                            - np.bincount(cj, gg[:, k], minlength=len(x)))
        G = np.empty_like(v)
        for i, (b, Cf, (_, d1, d2)) in enumerate(zip(bases, Cfs, smp)):
            m = b.m
            ds = 2 * np.pi / m
            sp = np.linalg.norm(d1, axis=1)
            t = d1 / sp[:, None]
            vm = sp.mean()
            E += sp.sum() * ds + wv * ((sp - vm) ** 2).sum() * ds
            gsp = ds + wv * 2 * (sp - vm) * ds  # the mean's own term sums to zero
            gd1 = t * gsp[:, None]
            # curvature, the speed taken as the mean speed: |x''_perp| / v^2 <= kmax; the
            # gradient through the tangent and the mean speed too (without them the line
            # search fails where the penalty is large, as on a fit that overshoots)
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
            Gi = b.adjoint(gx[xcut[i]:xcut[i + 1]], gd1, gd2)
            if anchors is not None:  # beads farther than ta from the curve
                Pa, ca, ta = anchors[i]
                r = Pa @ Cf - ca
                dn = np.linalg.norm(r, axis=1)
                w = np.maximum(dn - ta, 0)
                E += mu * (w ** 2).sum()
                Gi += Pa.T @ ((2 * mu * w / np.maximum(dn, 1e-300))[:, None] * r)
            G[vcut[i]:vcut[i + 1]] = Gi.ravel()
        return E, G

    return f


def _candidates(bases, A0s, Cfs, mseps):
    """Sample pairs within reach of the distance penalty: every pair of two components, and
    the pairs of one component more than its msep samples apart along it; refreshed between
    chunks of iterations (the curve moves much less meanwhile)."""
    sizes = np.array([b.m for b in bases])
    x = np.vstack([b.samples(Cf, 1)[0] + A0 for b, Cf, A0 in zip(bases, Cfs, A0s)])
    comp = np.repeat(np.arange(len(bases)), sizes)
    loc = np.arange(len(x)) - np.concatenate([[0], np.cumsum(sizes)[:-1]])[comp]
    pr = cKDTree(x).query_pairs(1.15, output_type="ndarray").reshape(-1, 2)
    a, b = pr[:, 0], pr[:, 1]
    sep = np.abs(loc[a] - loc[b])
    sep = np.minimum(sep, sizes[comp[a]] - sep)
    keep = (comp[a] != comp[b]) | (sep > np.asarray(mseps)[comp[a]])
    return a[keep], b[keep]


def _chunks(mus, iters):
    """The penalty weight of every chunk of at most 200 iterations: iters // 200 per weight."""
    return [mu for mu in mus for _ in range(max(1, iters // 200))]


def _minimise(f, bases, A0s, Cfs, mseps, mu):
    """One chunk: L-BFGS on the objective f from the stacked coefficients Cfs (vstack([A, B])
    of every component), its candidate pairs taken afresh.  Returns (Cfs, iterations)."""
    ci, cj = _candidates(bases, A0s, Cfs, mseps)
    r = minimize(f, np.concatenate([Cf.ravel() for Cf in Cfs]), args=(ci, cj, mu), jac=True,
                 method="L-BFGS-B", options={"maxiter": 200})
    return _unstack(r.x, np.cumsum([0] + [Cf.size for Cf in Cfs])), r.nit


def _unstack(v, cut):
    """The (2 nh, 3) coefficients of every component from their stacked vector (cut: the
    offsets where each begins, and the total)."""
    return [v[a:b].reshape(-1, 3) for a, b in itertools.pairwise(cut)]


def _setup(lengths, nhs, per_unit, sep):
    """Bases of every component (per_unit samples per unit of length) and their separations
    along the curve, in samples, below which pairs are not penalised."""
    ms = [int(per_unit * L) for L in lengths]
    return [_Basis(nh, m) for nh, m in zip(nhs, ms)], [int(np.ceil(sep / (L / m))) for L, m in zip(lengths, ms)]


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
    bases, mseps = _setup([best[0]], [nh], per_unit, sep)
    A0s = [np.zeros(3)]
    f = _objective(bases, A0s)
    chunks = _chunks(mus, iters)
    for si, mu in enumerate(chunks):
        (Cf,), nit = _minimise(f, bases, A0s, [np.vstack([A, B])], mseps, mu)
        An, Bn = Cf[:nh], Cf[nh:]
        g = geom.curve_geometry([(np.zeros(3), An, Bn)])
        R = g["L"] / g["D"]
        if log and (si + 1 == len(chunks) or chunks[si + 1] != mu):
            log(f"polish mu={mu:g} nit={nit} R={R:.4f} (rho {g['rho_min']:.3f}, dcsd {g['dcsd']:.4f})")
        if R < best[0]:
            best = (R, An / g["D"], Bn / g["D"], best[3] * g["D"])
        A, B = An, Bn  # continue from where the optimiser ended (the best is kept aside)
    return best[1], best[2], best[0], best[3]


def anchored(comps, fits, tol, iters=800, mus=(1e4, 1e5), sep=2.0, per_unit=50, margin=0.8, kmax=KMAX,
             log=None):
    """The fits [(A0, A, B), ...] of a tight polygon (thickness 1; comps, one polygon per
    component) polished together as in `polish`, in the polygon's own scale, with every bead
    held within `margin` tol of the curve point nearest to it on the fit
    (geom.nearest_points; the parameters stay those of the fit): the shortest curve near the
    polygon, not the shortest curve.  A fit of a polygon with kinks a bead spacing apart
    overshoots in curvature between them, and its thickness is set there.  Returns
    ([(A, B), ...], ropelength, dev) of the curve of least ropelength (geom.curve_geometry)
    whose beads are all within tol of it (dev: the largest geom.bead_distance of a
    component), the fits themselves if none is."""
    A0s = [A0 for A0, _, _ in fits]
    nhs = [len(A) for _, A, _ in fits]

    def measure(AB):
        g = geom.curve_geometry([(A0, A, B) for A0, (A, B) in zip(A0s, AB)])
        return g, max(geom.bead_distance(c, A0, A, B) for c, A0, (A, B) in zip(comps, A0s, AB))

    AB = [(A, B) for _, A, B in fits]
    g0, d0 = measure(AB)
    best = (g0["L"] / g0["D"], AB, d0)
    bases, mseps = _setup([geom.polygon_length(c) for c in comps], nhs, per_unit, sep)
    anchors = []
    for c, (A0, A, B) in zip(comps, fits):
        s = geom.nearest_points(c, A0, A, B)[0]
        anchors.append((np.hstack(_basis_at(len(A), s)), c - A0, margin * tol))
    f = _objective(bases, A0s, anchors=anchors, kmax=kmax)
    Cfs = [np.vstack([A, B]) for A, B in AB]
    for mu in _chunks(mus, iters):
        Cfs, nit = _minimise(f, bases, A0s, Cfs, mseps, mu)
        AB = [(Cf[:nh], Cf[nh:]) for Cf, nh in zip(Cfs, nhs)]
        g, dev = measure(AB)
        R = g["L"] / g["D"]
        if log:
            log(f"anchored polish mu={mu:g} nit={nit} R={R:.4f} dev={dev:.2e} "
                f"(rho {g['rho_min']:.3f}, dcsd {g['dcsd']:.4f})")
        if dev <= tol and R < best[0]:
            best = (R, AB, dev)
    return best[1], best[0], best[2]


def _basis_at(nh, s):
    """cos and sin of every harmonic at the parameters s: (len(s), nh) each."""
    ks = np.outer(s, np.arange(1, nh + 1))
    return np.cos(ks), np.sin(ks)
