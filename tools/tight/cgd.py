"""Constrained gradient descent on the ropelength of closed polygons (the scheme of Ashton,
Cantarella, Piatek and Rawdon, "Knot tightening by constrained gradient descent", Exp. Math.
20 (2011) 57-90).

The polygon is kept at thickness 1 (Rawdon's polygonal thickness, tight.thickness) while its
length goes down.  What holds it are the constraints within a relative tolerance of the
thickness D:
- struts: doubly critical pairs of points (vertex-vertex, vertex-edge, edge-edge) at
  distance |x - y| <= D (1 + tol), the constraint c = |x - y| >= 1;
- kinks: vertices with 2 MinRad <= D (1 + tol), the constraint
  c = min(|e_{k-1}|, |e_k|) cot(theta_k / 2) >= 1 (theta_k the turning angle); the minimum
  is two constraints, l cot(theta_k / 2) >= 1 for l each of the two edges, each active on
  its own (both where the edges are equal, as on an evenly spaced polygon).
The variations that keep them all form the cone {v : grad c_i . v >= 0}.  The projection of
-grad L onto it is -(grad L - sum_i lambda_i grad c_i), lambda >= 0 the non-negative
least-squares solution of min |grad L - sum_i lambda_i grad c_i|; its size over |grad L| is
the residual, zero at a critical point (the KKT conditions).  Any lambda >= 0 bounds the
least residual from above, so a residual with its lambda is a certificate of criticality.

A step moves the vertices along the projected direction, slides them a little along the
polygon towards equal spacing (length does not see that to first order), takes Newton
steps back to the constraints it broke (the least move that restores them to first order)
and rescales the polygon by its new thickness; the step is kept if the ropelength went
down, its length grows after a success and shrinks after a failure.

With a `window` the step is instead the nearest move to -tau grad L that keeps, to first
order, every constraint within that fraction of the thickness at or above 1 (`qp_step`),
and the correction keeps the active ones at or above 1 as well.  Near a critical polygon
the projected steps wander: from a descended 9_35 (40.2143, residual 8.7e-3) 600 of them
gave 40.2092 with the residual between 4e-3 and 6e-2, 110 of these 40.1925 with the
residual going down steadily to 9e-3.  No slide towards equal spacing then: it would move
the constraints at first order too.
"""
import time
from dataclasses import dataclass

import numpy as np

from . import thickness

TOL = 1e-3  # a constraint within this fraction of the thickness is active
SPACING = 0.05  # fraction of the way to equal spacing taken at each step
CORRECTIONS = 6  # Newton steps back to the constraints after each move (fewer where none is broken)
NNLS_ITERS = 60  # interior-point iterations
NNLS_TOL = 1e-14  # mean complementarity over |grad L|^2 at which they stop


@dataclass
class State:
    """A polygon with its thickness and active constraints."""
    comps: list
    T: thickness.Topology
    D: float  # Rawdon's thickness
    L: float  # length
    struts: dict  # thickness.critical_pairs within D (1 + tol)
    kinks: np.ndarray  # (m, 2): vertex, edge (0 the one before it, 1 the one after) of
    # the active kinks, l cot(theta / 2) within D (1 + tol)

    @property
    def ropelength(self):
        return self.L / self.D


def measure(comps, tol=TOL):
    """Thickness and active constraints of a polygon (State).  The pairs are looked for among
    vertices within twice MinRad (1 + tol) plus two edges of each other: the thickness is at
    most twice MinRad, so every doubly critical pair that sets it or is active is among them."""
    from scipy.spatial import cKDTree
    T = thickness.Topology(comps)
    r = thickness.vertex_radii(T)
    bound = 2 * float(r.min()) * (1 + tol)
    cand = cKDTree(T.x).query_pairs(bound + 2 * float(T.len.max()), output_type="ndarray")
    pairs = thickness.critical_pairs(T, bound, cand.reshape(-1, 2))
    D = min(2 * float(r.min()), float(pairs["d"].min()) if len(pairs["d"]) else np.inf)
    keep = pairs["d"] <= D * (1 + tol)
    struts = {f: v[keep] for f, v in pairs.items()}
    kinks = np.argwhere(kink_values(T) <= D * (1 + tol))
    return State(comps, T, D, float(T.len.sum()), struts, kinks)


def length_gradient(T):
    """d L / d p_k = e_{k-1} / |e_{k-1}| - e_k / |e_k|, (n, 3)."""
    u = T.e / T.len[:, None]
    return u[T.prev] - u


def strut_gradients(T, st):
    """Gradients of the strut lengths |x - y|: (vertices (m, 4), vectors (m, 4, 3)); x is the
    point s along edge a, y the point t along edge b."""
    a, b, s, t = st["a"], st["b"], st["s"], st["t"]
    w = T.point(a, s[:, None]) - T.point(b, t[:, None])
    w /= np.linalg.norm(w, axis=1, keepdims=True)
    verts = np.stack([a, T.next[a], b, T.next[b]], axis=1)
    coef = np.stack([1 - s, s, t - 1, -t], axis=1)
    return verts, coef[:, :, None] * w[:, None, :]


def kink_values(T):
    """(n, 2): l cot(theta_k / 2) at every vertex k, l the edge before it, then the edge after
    it (2 MinRad is the least of them)."""
    return np.stack([T.len[T.prev], T.len], axis=1) * thickness.half_turn_cot(T)[:, None]


def kink_gradients(T, kinks):
    """Gradients of c = l cot(theta / 2) at the kinks (m, 2) (vertex k, edge: 0 the one before
    it, 1 the one after), theta the turning angle: (vertices (m, 3), vectors (m, 3, 3)) for
    p_{k-1}, p_k, p_{k+1}."""
    k, after = kinks[:, 0], kinks[:, 1] == 1
    p = T.prev[k]
    l0, l1 = T.len[p], T.len[k]
    a, b = T.e[p] / l0[:, None], T.e[k] / l1[:, None]
    cos = np.sum(a * b, axis=1)
    sin = np.linalg.norm(np.cross(a, b), axis=1)
    half = np.linalg.norm(a - b, axis=1) / 2  # sin(theta / 2)
    cot = np.linalg.norm(a + b, axis=1) / (2 * half)
    dc_dtheta = -np.where(after, l1, l0) / (2 * half ** 2)
    # theta's derivatives along e_{k-1} and e_k
    dth0 = -(b - cos[:, None] * a) / (l0 * sin)[:, None]
    dth1 = -(a - cos[:, None] * b) / (l1 * sin)[:, None]
    g0 = dc_dtheta[:, None] * dth0 + np.where(after, 0, cot)[:, None] * a
    g1 = dc_dtheta[:, None] * dth1 + np.where(after, cot, 0)[:, None] * b
    verts = np.stack([p, k, T.next[k]], axis=1)
    return verts, np.stack([-g0, g0 - g1, g1], axis=1)


def constraint_matrix(s):
    """The gradients of the active struts, then kinks, as the columns of a sparse
    (3n, m) matrix."""
    import scipy.sparse as sp
    parts = [strut_gradients(s.T, s.struts), kink_gradients(s.T, s.kinks)]
    rows, cols, vals, m = [], [], [], 0
    for verts, vec in parts:
        q, w = verts.shape
        rows.append((3 * verts[:, :, None] + np.arange(3)).ravel())
        cols.append(np.repeat(m + np.arange(q), 3 * w))
        vals.append(vec.ravel())
        m += q
    return sp.csc_matrix((np.concatenate(vals), (np.concatenate(rows), np.concatenate(cols))),
                         shape=(3 * len(s.T.x), m))


def _largest(v, dv):
    """The longest step in (0, 1] that keeps v + a dv >= 0."""
    neg = dv < 0
    return min(1.0, float((-v[neg] / dv[neg]).min())) if neg.any() else 1.0


def _newton(lu, r, lam, y, target):
    """The interior-point step towards lambda_i y_i = target_i (lu: G + diag(y / lambda))."""
    dl = lu.solve(-r + (target - lam * y) / lam)
    return dl, (target - lam * y - y * dl) / lam


def nnls(A, g, tol=NNLS_TOL, max_iter=NNLS_ITERS):
    """lambda >= 0 with |g - A lambda| least: a primal-dual interior-point method
    (Mehrotra's predictor-corrector) on the complementarity problem
        lambda >= 0,  y = G lambda - b >= 0,  lambda . y = 0,   G = A^T A, b = A^T g,
    the columns scaled to unit length.  Redundant struts (several on one contact) make G
    singular; the iterates stay inside and reach a minimiser all the same.  Stops when the
    mean complementarity is below tol |g|^2.  Returns lambda (every entry >= 0)."""
    import scipy.sparse as sp
    from scipy.sparse.linalg import splu
    m = A.shape[1]
    if m == 0:
        return np.zeros(0)
    norms = np.sqrt(np.asarray(A.multiply(A).sum(axis=0))).ravel()
    norms[norms == 0] = 1.0
    As = (A @ sp.diags(1 / norms)).tocsc()
    G = (As.T @ As).tocsc()
    b = As.T @ g
    scale = float(g @ g) or 1.0
    lam = np.full(m, np.sqrt(scale) / m)
    y = np.maximum(G @ lam - b, 0) + np.sqrt(scale) / m

    for _ in range(max_iter):
        r = G @ lam - b - y
        mu = float(lam @ y) / m
        if mu < tol * scale and np.linalg.norm(r) < 1e-3 * np.sqrt(tol) * np.sqrt(scale):
            break
        lu = splu((G + sp.diags(y / lam)).tocsc(), permc_spec="MMD_AT_PLUS_A")
        dl, dy = _newton(lu, r, lam, y, np.zeros(m))  # predictor (affine scaling)
        a = min(_largest(lam, dl), _largest(y, dy))
        mu_aff = float((lam + a * dl) @ (y + a * dy)) / m
        sigma = (mu_aff / mu) ** 3
        dl, dy = _newton(lu, r, lam, y, sigma * mu - dl * dy)  # corrector
        a = 0.99 * min(_largest(lam, dl), _largest(y, dy))
        lam, y = lam + a * dl, y + a * dy
    return lam / norms


def _qp_newton(state, rc):
    """The Newton step of qp_step whose complementarity rows ask for the change rc of
    mu_i s_i, from the factor `lu` of M + A diag(mu / s) A^T: (dv, dmu, ds)."""
    lu, A, At, rd, rp, mu, sl = state
    w = mu / sl
    dv = lu.solve(-rd - A @ (w * rp) + A @ (rc / sl))
    dmu = w * (-rp - At @ dv) + rc / sl
    return dv, dmu, (rc - sl * dmu) / mu


def qp_step(A, q, beta, M=None, tol=1e-10, max_iter=60):
    """The move v nearest to q with A^T v >= beta (A: the constraint gradients as columns,
    beta = 1 - their values), nearest in the metric M (sparse, positive definite; None: the
    identity): min (v - q)^T M (v - q) / 2, a primal-dual interior-point method (Mehrotra's
    predictor-corrector) whose Newton systems are solved in the vertices' coordinates,
    (M + A diag(mu / s) A^T) dv = ..., one sparse factor per iteration (the constraints,
    several per contact, are many more than the coordinates).  Stops when the mean
    complementarity is below tol |q|_max^2 |M| and both residuals below 1e-9 |q|_max |M|.
    Returns (v, mu, iterations)."""
    import scipy.sparse as sp
    from scipy.sparse.linalg import splu
    n, m = A.shape
    if m == 0:
        return q.copy(), np.zeros(0), 0
    M = sp.identity(n, format="csc") if M is None else sp.csc_matrix(M)
    Mq = M @ q
    At = A.T.tocsr()
    # the size of the move: that of q, or with q = 0 (a correction) what beta asks for
    scale = float(np.abs(q).max()) or max(float(beta.max()), 1e-300)
    mnorm = float(abs(M).sum(axis=1).max())  # the scale of M (its largest row sum)
    v = q.copy()
    sl = np.maximum(At @ v - beta, 0) + scale
    mu = np.full(m, scale * mnorm)
    it = 0
    for it in range(1, max_iter + 1):
        rd = M @ v - Mq - A @ mu
        rp = At @ v - beta - sl
        gap = float(mu @ sl) / m
        if (gap < tol * scale ** 2 * mnorm and np.linalg.norm(rp) < 1e-9 * scale * np.sqrt(m)
                and np.linalg.norm(rd) < 1e-9 * scale * mnorm * np.sqrt(n)):
            break
        try:
            lu = splu((M + A @ sp.diags(mu / sl) @ At).tocsc(), permc_spec="MMD_AT_PLUS_A")
        except RuntimeError as e:  # a factor of an overflowed system
            raise ValueError(f"qp_step: {e}") from e
        state = (lu, A, At, rd, rp, mu, sl)
        with np.errstate(all="ignore"):  # checked below
            dv, dmu, ds = _qp_newton(state, -mu * sl)  # predictor (affine scaling)
            a = min(_largest(mu, dmu), _largest(sl, ds))
            sigma = (float((mu + a * dmu) @ (sl + a * ds)) / m / gap) ** 3
            dv, dmu, ds = _qp_newton(state, sigma * gap - mu * sl - dmu * ds)  # corrector
            a = 0.99 * min(_largest(mu, dmu), _largest(sl, ds))
            v, mu, sl = v + a * dv, mu + a * dmu, sl + a * ds
        if not (np.isfinite(v).all() and np.isfinite(mu).all() and np.isfinite(sl).all()):
            raise ValueError("qp_step: the iterates left the finite numbers")
    return v, mu, it


def length_hessian(T):
    """The Hessian of the length of a polygon, sparse (3n, 3n): every edge e from p_a to
    p_b adds (I - u u^T) / |e| (u its direction) to the blocks aa and bb and its negative
    to ab and ba."""
    import scipy.sparse as sp
    u = T.e / T.len[:, None]
    blk = (np.eye(3)[None] - u[:, :, None] * u[:, None, :]) / T.len[:, None, None]
    a, b = np.arange(len(T.x)), T.next
    rows, cols, vals = [], [], []
    for i, j, sgn in ((a, a, 1), (b, b, 1), (a, b, -1), (b, a, -1)):
        rows.append(np.repeat(3 * i[:, None] + np.arange(3), 3, axis=1).ravel())
        cols.append(np.tile(3 * j[:, None] + np.arange(3), (1, 3)).ravel())
        vals.append(sgn * blk.ravel())
    n = 3 * len(T.x)
    return sp.csc_matrix((np.concatenate(vals), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n))


@dataclass
class Certificate:
    residual: float  # |grad L - A lambda| / |grad L|
    struts: int  # active struts
    kinks: int  # vertices with an active kink
    loaded_struts: int  # struts with lambda > 0
    loaded_kinks: int
    direction: np.ndarray  # -(grad L - A lambda), (n, 3)
    lam: np.ndarray


def certificate(s):
    """The KKT residual of a measured polygon (State) and the projected descent direction."""
    g = length_gradient(s.T).ravel()
    A = constraint_matrix(s)
    lam = nnls(A, g)
    r = g - A @ lam
    ns = len(s.struts["d"])
    loaded = lam > 1e-12 * (np.abs(lam).max() if len(lam) else 1)
    return Certificate(float(np.linalg.norm(r) / np.linalg.norm(g)), ns, len(np.unique(s.kinks[:, 0])),
                       int(loaded[:ns].sum()), int(loaded[ns:].sum()), -r.reshape(-1, 3), lam)


def even_spacing(comps, frac):
    """Every vertex moved `frac` of the way to the point of its polygon at equal arclength
    spacing (the polygon's first vertex stays)."""
    out = []
    for c in comps:
        seg = np.linalg.norm(np.roll(c, -1, axis=0) - c, axis=1)
        s = np.concatenate([[0.0], np.cumsum(seg)])
        t = np.arange(len(c)) * (s[-1] / len(c))
        cc = np.vstack([c, c[:1]])
        even = np.stack([np.interp(t, s, cc[:, q]) for q in range(3)], axis=1)
        out.append(c + frac * (even - c))
    return out


def _split(x, comps):
    out, i = [], 0
    for c in comps:
        out.append(x[i:i + len(c)])
        i += len(c)
    return out


def constraint_values(s):
    """The values of the active struts, then kinks (the columns of constraint_matrix)."""
    return np.concatenate([s.struts["d"], kink_values(s.T)[s.kinks[:, 0], s.kinks[:, 1]]])


def corrected(comps, tol=TOL, rounds=CORRECTIONS, qp=False):
    """Newton steps from a polygon near thickness 1 back to its constraints: the least move
    (minimum norm, sparse least squares) that brings every active constraint below 1 to 1
    at first order, `rounds` times or until none is below 1.  With `qp` the least move that
    keeps every active constraint at or above 1 (qp_step): the least-squares move, blind to
    the constraints at 1, pushes some of them below it, and the next round pulls back."""
    from scipy.sparse.linalg import lsqr
    for _ in range(rounds):
        s = measure(comps, tol)
        c = constraint_values(s)
        low = c < 1 - 1e-13  # below that, rounding
        if not low.any():
            break
        if qp:  # the least move that keeps every active constraint at or above 1 to first order
            move = qp_step(constraint_matrix(s), np.zeros(3 * len(s.T.x)), 1 - c)[0]
        else:
            move = lsqr(constraint_matrix(s)[:, low].T, 1 - c[low], atol=1e-12, btol=1e-12)[0]
        comps = _split(np.concatenate(comps) + move.reshape(-1, 3), comps)
    return comps


def rescaled(comps, tol=TOL):
    """The polygon scaled about its centroid to thickness 1, measured (State)."""
    s = measure(comps, tol)
    c0 = np.concatenate(comps).mean(axis=0)
    return measure([(c - c0) / s.D for c in comps], tol)


def _qp_move(s, window, tau, newton):
    """The polygon of State s moved by the qp step of length tau over the constraints within
    `window` (with `newton` in the metric of the length's Hessian plus 1 / tau)."""
    w = measure(s.comps, window)
    g = length_gradient(w.T).ravel()
    M = None
    if newton:
        import scipy.sparse as sp
        from scipy.sparse.linalg import spsolve
        M = (length_hessian(w.T) + sp.identity(len(g)) / tau).tocsc()
        q = -spsolve(M, g)
    else:
        q = -tau * g
    v = qp_step(constraint_matrix(w), q, 1 - constraint_values(w), M=M)[0]
    return _split(np.concatenate(s.comps) + v.reshape(-1, 3), s.comps)


def tighten(comps, steps=2000, target=1e-4, tol=TOL, spacing=SPACING, max_move=0.02,
            min_move=1e-7, log=None, every=100, deadline=None, window=None, newton=False):
    """Lower the ropelength of a polygon (list of components) by constrained gradient
    descent, from its own shape scaled to thickness 1.  Stops after `steps` steps, when the
    residual is below `target`, when the step has shrunk below `min_move` (largest vertex
    move, in diameters) or at `deadline` (time.time()).  With `window` every step is a
    `qp_step` over the constraints within that fraction of the thickness (the same length
    tau as the projected step would have); with `newton` too, nearest in the metric of the
    length's Hessian plus 1 / tau, from the Newton step on the length.  Returns (State,
    Certificate, info) of the last polygon kept, the shortest met (a step is kept only if it
    is shorter)."""
    s = rescaled([np.array(c, dtype=np.float64) for c in comps], tol)
    cert = certificate(s)
    move = max_move / 10
    info = {"steps": 0, "accepted": 0, "start_ropelength": s.ropelength, "t": time.time()}
    for it in range(steps):
        if cert.residual < target or move < min_move or (deadline and time.time() > deadline):
            break
        d = cert.direction
        tau = move / np.abs(d).max()
        try:
            if window:
                trial = _qp_move(s, window, tau, newton)
            else:
                # the slide towards even spacing shrinks with the step, so that a short
                # enough step always lowers the ropelength
                trial = _split(np.concatenate(s.comps) + tau * d, s.comps)
                if spacing:
                    trial = even_spacing(trial, spacing * move / max_move)
            t = rescaled(corrected(trial, tol, qp=bool(window)), tol)
        except ValueError:  # two vertices met, or a qp step failed
            t = None
        info["steps"] = it + 1
        if t is not None and t.ropelength < s.ropelength:
            s = t
            cert = certificate(s)
            info["accepted"] += 1
            move = min(max_move, move * 1.5)
        else:
            move /= 3
        if log and (it % every == 0):
            log(f"step {it}: R={s.ropelength:.6f} residual={cert.residual:.3e} struts={cert.struts} "
                f"kinks={cert.kinks} move={move:.1e}")
    info["t"] = time.time() - info["t"]
    return s, cert, info
