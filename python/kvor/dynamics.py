"""Vortex filament dynamics: trajectories of a knotted vortex and its helicity invariants.

:func:`evolve` moves a closed vortex filament with its own Biot–Savart velocity (explicit Euler
steps, circulation ``circulation`` in coordinate units squared per time unit) and returns the
trajectory as one (T, N, 3) array. :func:`helicity` gives the grid helicity invariants of a
curve (Fourier curve or polygon, e.g. a frame of a trajectory) as a :class:`Helicity` record.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Literal

import numpy as np
from numpy.typing import ArrayLike, NDArray

import _bindings as _b  # type: ignore[import-not-found, unused-ignore]
from kvor.curve import Curve, FourierCurve, _check_count, as_curve_points

__all__ = ["Helicity", "evolve", "helicity"]

_TORUS_FORMS = ("trefoil", "figure8")


@dataclass(frozen=True)
class Helicity:
    """Grid helicity invariants of a vortex filament.

    Attributes
    ----------
    H_charge : float
        Sum of velocity · vorticity over the interior grid nodes.
    H_mass : float
        Sum of |vorticity|² · r² over the interior grid nodes.
    a_mu : float
        ``(H_charge / H_mass - 1) / 2``.

    Both sums are over grid nodes, without the cell volume: they depend on the grid size and
    spacing.
    """

    H_charge: float
    H_mass: float
    a_mu: float


def _positive_float(x: float, what: str) -> float:
    value = float(x)
    if not (math.isfinite(value) and value > 0.0):
        raise ValueError(f"{what} must be a finite positive number, got {x!r}")
    return value


def helicity(curve: FourierCurve | Curve | str, *, grid_size: int = 32, spacing: float = 0.1,
             interior_margin: int = 8, nsamples: int = 1000, center: bool = True) -> Helicity:
    """Helicity invariants of a closed curve as a unit-circulation vortex filament.

    The curve is centred on the origin, its Biot–Savart velocity is evaluated on a cubic grid of
    ``grid_size`` nodes per axis and ``spacing`` apart around the origin, the vorticity is taken
    by central differences, and the sums run over the nodes at least ``interior_margin`` nodes
    from the faces. A Fourier curve is sampled at ``nsamples`` points by the core's pipeline; a
    polygon (for example a frame of :func:`evolve`) is used with its own vertices.

    Parameters
    ----------
    curve : FourierCurve, Curve or str
        A curve, or a name for :func:`kvor.knot`.
    grid_size, spacing, interior_margin, nsamples
        Grid nodes per axis (3..160), node spacing (coordinate units), margin in nodes
        (0 <= margin < grid_size / 2) and samples of a Fourier curve (4..200000).
    center : bool
        Move a polygon's vertex mean to the origin first (Fourier curves are always centred).

    Returns
    -------
    Helicity

    Notes
    -----
    The sums are dominated by the nodes next to the filament, so the numbers depend strongly on
    the grid (size, spacing) and on where the curve's samples fall between the nodes; compare
    values computed on the same grid only.
    """
    if isinstance(curve, str):
        from kvor.data import knot

        curve = knot(curve)
    g = _check_count(grid_size, "grid_size", 3, 160)
    m = _check_count(interior_margin, "interior_margin", 0, 10_000)
    if 2 * m >= g:
        raise ValueError(f"interior_margin {m} leaves no interior in a grid of {g} nodes per axis")
    ns = _check_count(nsamples, "nsamples", 4, 200_000)
    h = _positive_float(spacing, "spacing")
    if isinstance(curve, FourierCurve):
        hc, hm, a_mu = _b.compute_helicity_from_fourier_block(curve.block, g, h, m, ns)
    elif isinstance(curve, Curve):
        hc, hm, a_mu = _polygon_helicity(curve.centered() if center else curve, g, h, m)
    else:
        raise TypeError(f"helicity: expected a Curve, FourierCurve or knot name, got {type(curve).__name__}")
    return Helicity(H_charge=float(hc), H_mass=float(hm), a_mu=float(a_mu))


def _polygon_helicity(curve: Curve, g: int, h: float, m: int) -> tuple[float, float, float]:
    """The core's grid pipeline on a polygon: the same grid, fields and sums as for a Fourier
    block, with the polygon in place of the sampled series."""
    axis = (-(g // 2) + np.arange(g)) * h
    x, y, z = np.meshgrid(axis, axis, axis, indexing="ij")  # k (z) fastest, as the core's grids
    grid = np.column_stack([x.ravel(), y.ravel(), z.ravel()])
    shape = (g, g, g)
    velocity = _b.compute_biot_savart_velocity_grid(curve.points, grid)
    vorticity = _b.compute_vorticity_grid(velocity, shape, h)
    v_sub = _b.extract_interior_field(velocity, shape, m)
    w_sub = _b.extract_interior_field(vorticity, shape, m)
    inner = slice(m, g - m)
    xi, yi, zi = x[inner, inner, inner].ravel(), y[inner, inner, inner].ravel(), z[inner, inner, inner].ravel()
    r_sq = zi * zi + (yi * yi + xi * xi)
    hc, hm, a_mu = _b.compute_helicity_invariants(v_sub, w_sub, r_sq)
    return float(hc), float(hm), float(a_mu)


def evolve(knot: str | Curve | FourierCurve | ArrayLike, dt: float, steps: int, *, every: int = 1,
           circulation: float = 1.0, resolution: int = 400,
           method: Literal["auto", "system", "segments"] = "auto") -> NDArray[np.float64]:
    """Trajectory of a closed vortex filament moving with its own Biot–Savart velocity.

    Parameters
    ----------
    knot : str, Curve, FourierCurve or array (N, 3)
        A key of the compiled-in ``.fseries`` files (``"3_1"``, ``"4_1z"``, ...), ``"trefoil"`` or
        ``"figure8"`` (torus-knot forms), any other knot name of :func:`kvor.knot`, or a curve.
    dt : float
        Time step (time units of ``circulation``).
    steps : int
        Number of steps (0 gives the initial frame only).
    every : int
        Keep every ``every``-th frame.
    circulation : float
        Circulation Γ of the filament.
    resolution : int
        Number of filament points for names and Fourier curves (a Curve keeps its own points).
    method : {"auto", "system", "segments"}
        ``"system"``: the core's vortex knot system (point kernel with periodic central-difference
        line elements; names of ``.fseries`` files and the torus forms only). ``"segments"``: the
        velocity of the closed polygon's straight segments at each vertex (the two edges at a
        vertex add nothing), then an explicit Euler step. ``"auto"`` uses the system where it
        can, segments otherwise.

    Returns
    -------
    ndarray, shape (steps // every + 1, N, 3)
        Frame 0 is the initial curve; frame k the curve after ``k * every`` steps.
    """
    dt = float(dt)
    if not math.isfinite(dt):
        raise ValueError(f"dt must be finite, got {dt!r}")
    steps = _check_count(steps, "steps", 0, 100_000_000)
    every = _check_count(every, "every", 1, 100_000_000)
    gamma = float(circulation)
    if not math.isfinite(gamma):
        raise ValueError(f"circulation must be finite, got {circulation!r}")
    resolution = _check_count(resolution, "resolution", 4, 200_000)
    if method not in ("auto", "system", "segments"):
        raise ValueError(f"method must be 'auto', 'system' or 'segments', got {method!r}")
    frames = steps // every + 1
    if isinstance(knot, str):
        from kvor.data import fseries_keys, knot as load

        if method != "segments" and (knot in _TORUS_FORMS or knot in fseries_keys()):
            _check_frames(frames, resolution)
            return _evolve_system(knot, dt, steps, every, gamma, resolution, frames)
        if method == "system":
            raise ValueError(f"method 'system' takes .fseries keys or {_TORUS_FORMS}, not {knot!r}")
        knot = load(knot)
    elif method == "system":
        raise ValueError("method 'system' takes a knot name; pass curves with method 'segments' or 'auto'")
    if isinstance(knot, FourierCurve):
        points = knot.points(resolution)
    else:
        points = as_curve_points(knot.points if isinstance(knot, Curve) else knot, "evolve", 4)
    _check_frames(frames, len(points))
    return _evolve_segments(points, dt, steps, every, gamma, frames)


_MAX_TRAJECTORY_BYTES = 2 << 30


def _check_frames(frames: int, points: int) -> None:
    size = frames * points * 3 * 8
    if size > _MAX_TRAJECTORY_BYTES:
        raise ValueError(f"evolve: {frames} frames of {points} points would take {size / 2**30:.1f} GiB; "
                         "keep fewer frames (every=...)")


def _evolve_system(name: str, dt: float, steps: int, every: int, gamma: float, resolution: int,
                   frames: int) -> NDArray[np.float64]:
    system = _b.VortexKnotSystem(gamma)
    if name == "trefoil":
        system.initialize_trefoil_knot(resolution)
    elif name == "figure8":
        system.initialize_figure8_knot(resolution)
    else:
        # samples at 2 pi i / resolution plus the end point 2 pi, which repeats the first and is
        # left out of the frames (it moves with it)
        system.initialize_knot_from_name(name, resolution + 1)
    n = resolution
    out = np.empty((frames, n, 3), dtype=np.float64)
    out[0] = np.asarray(system.get_positions(), dtype=np.float64)[:n]
    for k in range(1, frames):
        system.evolve(dt, every)
        out[k] = np.asarray(system.get_positions(), dtype=np.float64)[:n]
    return out


def _evolve_segments(points: NDArray[np.float64], dt: float, steps: int, every: int, gamma: float,
                     frames: int) -> NDArray[np.float64]:
    out = np.empty((frames, *points.shape), dtype=np.float64)
    out[0] = points
    current = points.tolist()
    for k in range(1, frames):
        for _ in range(every):
            arr = np.asarray(current, dtype=np.float64)
            velocity = _b.biot_savart_velocity_grid(arr, arr, gamma)
            current = _b.evolve_vortex_knot(current, velocity.tolist(), dt, 1.0)
        out[k] = np.asarray(current, dtype=np.float64)
    return out
