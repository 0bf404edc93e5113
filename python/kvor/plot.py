"""Pictures of knots, vortex evolutions, Biot–Savart fields and the compiled-in tables.

Every function returns a matplotlib ``Figure`` and draws off screen; pass ``show=True`` to
open a window. matplotlib is imported only when a function runs (``pip install kvor-core[plot]``).

Curves are given as an (N,3) array, a list of (N,3) arrays (one per component), or an object
with ``.points`` (an array, or a method returning one) or ``.components`` (a link).
"""

from __future__ import annotations

import math
import re
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any, Literal

import numpy as np
from numpy.typing import ArrayLike, NDArray

import _bindings

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

__all__ = [
    "knot",
    "evolution",
    "animation",
    "field_slice",
    "particle_masses",
    "ropelength_table",
    "tube_mesh",
    "components",
    "ENVELOPE",
]

FloatArray = NDArray[np.float64]

#: Ropelength envelope of the compiled-in tight knots: L/D = 4.25 + 4.20 * crossings.
ENVELOPE: tuple[float, float] = (4.25, 4.20)

# Component colours (colour-blind safe qualitative set).
_PALETTE: tuple[str, ...] = ("#1f6fb4", "#e8743b", "#2aa876", "#c2449f", "#8c6d31", "#5b5ea6")


def _rgb(colour: str) -> FloatArray:
    from matplotlib.colors import to_rgb

    return np.array(to_rgb(colour), dtype=np.float64)


def _as_points(value: Any) -> FloatArray:
    if isinstance(value, str):
        raise TypeError(f"a curve is an (N,3) array or a curve object, not the string {value!r} "
                        f"(load a compiled-in knot with kvor.knot({value!r}))")
    pts = getattr(value, "points", value)
    if callable(pts):
        pts = pts()
    arr = np.asarray(pts, dtype=np.float64)
    if arr.ndim != 2 or arr.shape[1] != 3:
        raise ValueError(f"a curve must be an (N,3) array of points, got shape {arr.shape}")
    if arr.shape[0] < 3:
        raise ValueError(f"a closed curve needs at least 3 points, got {arr.shape[0]}")
    if not np.all(np.isfinite(arr)):
        raise ValueError("curve points must be finite")
    return np.ascontiguousarray(arr)


def components(curve: Any) -> list[FloatArray]:
    """The components of a knot or link as a list of (N,3) float64 arrays."""
    comps = getattr(curve, "components", None)
    if comps is not None and not callable(comps):
        return [_as_points(c) for c in comps]
    if isinstance(curve, np.ndarray) and curve.ndim == 3:
        return [_as_points(c) for c in curve]
    if isinstance(curve, (list, tuple)) and curve and not _is_point(curve[0]):
        return [_as_points(c) for c in curve]
    return [_as_points(curve)]


def _is_point(item: Any) -> bool:
    try:
        return bool(np.ndim(item) == 1 and len(item) == 3)
    except TypeError:
        return False


def _diameter(curve: Any, diameter: float | None) -> float:
    if diameter is not None:
        d = float(diameter)
    else:
        thickness = getattr(curve, "thickness", None)
        if thickness is None:
            raise TypeError(
                f"a {type(curve).__name__} carries no tube diameter: pass diameter= (the "
                "compiled-in tight knots and links have diameter 1), or a kvor.Curve or "
                "kvor.FourierCurve, whose thickness() is used"
            )
        d = float(thickness() if callable(thickness) else thickness)
    if not (math.isfinite(d) and d > 0.0):
        raise ValueError(f"tube diameter must be positive and finite, got {d}")
    return d


def _resample(points: FloatArray, n: int) -> FloatArray:
    """n points equally spaced in arc length along the closed polygon."""
    closed = np.vstack([points, points[:1]])
    seg = np.linalg.norm(np.diff(closed, axis=0), axis=1)
    s = np.concatenate([[0.0], np.cumsum(seg)])
    if s[-1] <= 0.0:
        raise ValueError("curve has zero length")
    t = np.linspace(0.0, s[-1], n, endpoint=False)
    return np.column_stack([np.interp(t, s, closed[:, k]) for k in range(3)])


def _tube_frames(p: FloatArray) -> tuple[FloatArray, FloatArray]:
    """Rotation-minimising normal frames (U, V) along a closed polygon, closed up by
    spreading the holonomy angle evenly along the curve."""
    tan = np.roll(p, -1, axis=0) - np.roll(p, 1, axis=0)
    tan /= np.linalg.norm(tan, axis=1)[:, None]
    n = len(p)
    u = np.empty_like(p)
    seed = np.eye(3)[int(np.argmin(np.abs(tan[0])))]
    u0 = seed - seed.dot(tan[0]) * tan[0]
    u[0] = u0 / np.linalg.norm(u0)
    for i in range(1, n):
        w = u[i - 1] - u[i - 1].dot(tan[i]) * tan[i]
        u[i] = w / np.linalg.norm(w)
    back = u[-1] - u[-1].dot(tan[0]) * tan[0]
    back /= np.linalg.norm(back)
    angle = math.atan2(float(np.cross(back, u[0]).dot(tan[0])), float(back.dot(u[0])))
    v = np.cross(tan, u)
    phi = angle * np.arange(n) / n
    c, s = np.cos(phi)[:, None], np.sin(phi)[:, None]
    return c * u + s * v, -s * u + c * v


def _ring_mesh(p: FloatArray, radius: float, sides: int) -> tuple[FloatArray, NDArray[np.intp], FloatArray]:
    """Tube of the given radius around the closed polygon p: vertices (N*sides, 3), quads of
    vertex indices (N*sides, 4) and outward unit vertex normals (N*sides, 3)."""
    u, v = _tube_frames(p)
    phi = 2.0 * np.pi * np.arange(sides) / sides
    radial = np.cos(phi)[None, :, None] * u[:, None, :] + np.sin(phi)[None, :, None] * v[:, None, :]
    index = np.arange(len(p) * sides).reshape(len(p), sides)
    i1, j1 = np.roll(np.arange(len(p)), -1), np.roll(np.arange(sides), -1)
    quads = np.stack([index, index[i1], index[i1][:, j1], index[:, j1]], axis=2).reshape(-1, 4)
    vertices = (p[:, None, :] + radius * radial).reshape(-1, 3)
    return vertices, quads, radial.reshape(-1, 3)


def tube_mesh(
    curve: Any, *, diameter: float | None = None, sides: int = 16, max_points: int = 600
) -> list[tuple[FloatArray, NDArray[np.intp], FloatArray]]:
    """Quad meshes of the tubes around a knot's or link's components, one per component:
    (vertices (M,3), quads (F,4) of vertex indices, unit vertex normals (M,3)). Each centreline
    is resampled evenly to at most ``max_points`` points; the tube frames are rotation-minimising
    and close up without a seam. For other renderers, e.g. pyvista::

        for v, q, _ in kvor.plot.tube_mesh(k, diameter=1.0):
            plotter.add_mesh(pyvista.PolyData(v, np.hstack([np.full((len(q), 1), 4), q])))
    """
    if sides < 3:
        raise ValueError("sides must be at least 3")
    if max_points < 8:
        raise ValueError("max_points must be at least 8")
    radius = _diameter(curve, diameter) / 2.0
    return [
        _ring_mesh(_resample(pts, min(max_points, max(len(pts), 3 * sides))), radius, sides)
        for pts in components(curve)
    ]


def _view_direction(elev: float, azim: float) -> FloatArray:
    e, a = math.radians(elev), math.radians(azim)
    return np.array([math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e)], dtype=np.float64)


def _shade(base: FloatArray, normals: FloatArray, eye: FloatArray) -> FloatArray:
    light = eye + np.array([0.3, -0.3, 0.6])
    light /= np.linalg.norm(light)
    diffuse = np.clip(normals @ light, 0.0, 1.0)
    half = light + eye
    half /= np.linalg.norm(half)
    specular = np.clip(normals @ half, 0.0, 1.0) ** 24
    rgb: FloatArray = base[None, :] * (0.35 + 0.65 * diffuse[:, None]) + 0.35 * specular[:, None]
    return np.clip(rgb, 0.0, 1.0, out=rgb)


def _new_axes3d(ax: Axes | None, figsize: tuple[float, float], show: bool) -> tuple[Figure, Any]:
    if ax is not None:
        fig = ax.get_figure()
        if fig is None or getattr(ax, "name", "") != "3d":
            raise ValueError("ax must be a 3D axes (projection='3d') on a figure")
        return fig, ax  # type: ignore[return-value]
    fig = _figure(figsize, show)
    return fig, fig.add_subplot(projection="3d")


def _equal_axes(ax: Any, pts: FloatArray, pad: float) -> None:
    lo, hi = pts.min(axis=0) - pad, pts.max(axis=0) + pad
    centre, half = (lo + hi) / 2.0, float(np.max(hi - lo)) / 2.0
    ax.set_xlim(centre[0] - half, centre[0] + half)
    ax.set_ylim(centre[1] - half, centre[1] + half)
    ax.set_zlim(centre[2] - half, centre[2] + half)
    ax.set_box_aspect((1.0, 1.0, 1.0), zoom=1.3)


def _draw_knot(
    ax: Any,
    comps: list[FloatArray],
    diameter: float,
    *,
    colors: Sequence[str] | None,
    color_by: Literal["component", "curvature"],
    sides: int,
    max_points: int,
    elev: float,
    azim: float,
) -> Any:
    """Draw the components into ax; returns the artist (for animations) and sets limits."""
    from matplotlib import colormaps
    from mpl_toolkits.mplot3d.art3d import (  # type: ignore[import-untyped,unused-ignore]
        Line3DCollection,
        Poly3DCollection,
    )

    ax.view_init(elev=elev, azim=azim)
    ax.set_proj_type("ortho")  # true widths: no perspective shrinking of far parts
    palette = tuple(colors) if colors else _PALETTE
    everything = np.vstack(comps)
    artist: Any
    if color_by == "curvature":
        segs, values = [], []
        for pts in comps:
            kappa = np.asarray(_bindings.compute_curvature(pts))
            closed = np.vstack([pts, pts[:1]])
            segs.append(np.stack([closed[:-1], closed[1:]], axis=1))
            values.append(0.5 * (kappa + np.roll(kappa, -1)))
        artist = Line3DCollection(np.concatenate(segs), cmap=colormaps["viridis"], linewidths=2.5)
        artist.set_array(np.concatenate(values))
        ax.add_collection3d(artist)
        ax.get_figure().colorbar(artist, ax=ax, shrink=0.6, label="curvature (1/length)")
    elif color_by == "component":
        eye = _view_direction(elev, azim)
        all_faces, all_colours = [], []
        for k, (vertices, quads, vertex_normals) in enumerate(
            tube_mesh(comps, diameter=diameter, sides=sides, max_points=max_points)
        ):
            normals = vertex_normals[quads].sum(axis=1)
            normals /= np.linalg.norm(normals, axis=1)[:, None]
            all_faces.append(vertices[quads])
            all_colours.append(_shade(_rgb(palette[k % len(palette)]), normals, eye))
        # One collection for every component, so faces are depth-sorted against each other.
        colours = np.concatenate(all_colours)
        artist = Poly3DCollection(
            np.concatenate(all_faces), facecolors=colours, edgecolors=colours, linewidths=0.2
        )
        ax.add_collection3d(artist)
    else:
        raise ValueError(f"color_by must be 'component' or 'curvature', got {color_by!r}")
    _equal_axes(ax, everything, diameter)
    return artist


def _figure(figsize: tuple[float, float], show: bool) -> Figure:
    """A figure off screen, or a pyplot-managed one when it is to be shown."""
    if show:
        import matplotlib.pyplot as plt

        return plt.figure(figsize=figsize, layout="constrained")
    import matplotlib.figure

    return matplotlib.figure.Figure(figsize=figsize, layout="constrained")


def _axes2d(ax: Axes | None, figsize: tuple[float, float], show: bool) -> tuple[Figure, Any]:
    if ax is None:
        fig = _figure(figsize, show)
        return fig, fig.add_subplot()
    fig_or_none = ax.get_figure()
    if fig_or_none is None:
        raise ValueError("ax must belong to a figure")
    return fig_or_none, ax  # type: ignore[return-value]


def _finish(fig: Figure, show: bool) -> Figure:
    if show:
        import matplotlib.pyplot as plt

        plt.show()
    return fig


def knot(
    curve: Any,
    *,
    diameter: float | None = None,
    color_by: Literal["component", "curvature"] = "component",
    colors: Sequence[str] | None = None,
    sides: int = 16,
    max_points: int = 600,
    elev: float = 28.0,
    azim: float = -60.0,
    axes: bool = False,
    title: str | None = None,
    ax: Axes | None = None,
    figsize: tuple[float, float] = (6.0, 6.0),
    show: bool = False,
) -> Figure:
    """A knot or link as a shaded tube of its true diameter, or its curvature-coloured centreline.

    Parameters
    ----------
    curve
        (N,3) array, list of (N,3) arrays, or an object with ``.points`` / ``.components``.
    diameter
        Tube diameter in the curve's length unit. Default: the object's ``thickness()``
        (``kvor.Curve``); plain arrays need it (the compiled-in tight curves have diameter 1).
    color_by
        ``"component"``: shaded tubes, one colour per component, faces depth-sorted together;
        ``"curvature"``: the centreline coloured by ``_bindings.compute_curvature``
        (curvature per unit length of the closed polygon), with a colour bar.
    """
    comps = components(curve)
    d = _diameter(curve, diameter) if color_by == "component" else (diameter or 0.0)
    fig, ax3 = _new_axes3d(ax, figsize, show)
    _draw_knot(
        ax3, comps, d, colors=colors, color_by=color_by, sides=sides,
        max_points=max_points, elev=elev, azim=azim,
    )
    if not axes:
        ax3.set_axis_off()
    if title:
        ax3.set_title(title)
    return _finish(fig, show)


def _trajectory(trajectory: ArrayLike) -> FloatArray:
    traj = np.asarray(getattr(trajectory, "trajectory", trajectory), dtype=np.float64)
    if traj.ndim != 3 or traj.shape[2] != 3 or traj.shape[0] < 1 or traj.shape[1] < 3:
        raise ValueError(f"a trajectory must have shape (T,N,3) with N >= 3, got {traj.shape}")
    if not np.all(np.isfinite(traj)):
        raise ValueError("trajectory contains non-finite points")
    return traj


def _times(times: ArrayLike | None, frames: int) -> FloatArray | None:
    if times is None:
        return None
    t = np.asarray(times, dtype=np.float64)
    if t.shape != (frames,):
        raise ValueError(f"times must have shape ({frames},), got {t.shape}")
    return t


def evolution(
    trajectory: ArrayLike,
    *,
    frames: int | Sequence[int] = 4,
    times: ArrayLike | None = None,
    diameter: float = 0.1,
    sides: int = 10,
    max_points: int = 300,
    elev: float = 28.0,
    azim: float = -60.0,
    figsize: tuple[float, float] | None = None,
    show: bool = False,
) -> Figure:
    """Frames of a vortex evolution (a (T,N,3) trajectory, e.g. ``kvor.evolve``) side by side,
    drawn as tubes on common axes so that the drift of the filament shows."""
    traj = _trajectory(trajectory)
    if isinstance(frames, int):
        if frames < 1:
            raise ValueError("frames must be at least 1")
        idx = np.unique(np.linspace(0, len(traj) - 1, min(frames, len(traj))).round().astype(int))
    else:
        idx = np.asarray(list(frames), dtype=int)
        if idx.size == 0 or idx.min() < -len(traj) or idx.max() >= len(traj):
            raise ValueError(f"frame indices must lie in [0, {len(traj)})")
        idx = idx % len(traj)
    t = _times(times, len(traj))
    size = figsize or (3.2 * len(idx), 3.6)
    fig = _figure(size, show)
    for k, i in enumerate(idx):
        ax = fig.add_subplot(1, len(idx), k + 1, projection="3d")
        _draw_knot(
            ax, [traj[i]], diameter, colors=None, color_by="component", sides=sides,
            max_points=max_points, elev=elev, azim=azim,
        )
        _equal_axes(ax, traj.reshape(-1, 3), diameter)
        ax.set_axis_off()
        ax.set_title(f"t = {t[i]:.3g}" if t is not None else f"frame {int(i)}")
    return _finish(fig, show)


def animation(
    trajectory: ArrayLike,
    path: str | None = None,
    *,
    fps: int = 10,
    times: ArrayLike | None = None,
    diameter: float = 0.1,
    sides: int = 10,
    max_points: int = 300,
    elev: float = 28.0,
    azim: float = -60.0,
    figsize: tuple[float, float] = (5.0, 5.0),
    show: bool = False,
) -> Figure:
    """A vortex evolution as a matplotlib ``FuncAnimation``, kept as ``fig.animation`` (keep
    the figure until the animation is saved or shown, e.g. ``fig.animation.to_jshtml()``).

    With ``path`` ending in ``.gif`` the animation is written with the pillow writer; with
    ``.mp4`` with ffmpeg (``RuntimeError`` if that writer is not installed).
    """
    import matplotlib.animation as mpl_animation
    traj = _trajectory(trajectory)
    if fps < 1:
        raise ValueError("fps must be at least 1")
    t = _times(times, len(traj))
    fig = _figure(figsize, show)
    ax = fig.add_subplot(projection="3d")
    ax.set_axis_off()
    state: dict[str, Any] = {}

    def draw(i: int) -> list[Any]:
        if "artist" in state:
            state["artist"].remove()
        state["artist"] = _draw_knot(
            ax, [traj[i]], diameter, colors=None, color_by="component", sides=sides,
            max_points=max_points, elev=elev, azim=azim,
        )
        _equal_axes(ax, traj.reshape(-1, 3), diameter)
        ax.set_title(f"t = {t[i]:.3g}" if t is not None else f"frame {i}")
        return [state["artist"]]

    writer: Any = None
    if path is not None:
        suffix = str(path).lower().rsplit(".", 1)[-1]
        if suffix == "gif":
            writer = mpl_animation.PillowWriter(fps=fps)
        elif suffix == "mp4":
            if not mpl_animation.writers.is_available("ffmpeg"):
                raise RuntimeError("writing .mp4 needs ffmpeg; write a .gif instead")
            writer = mpl_animation.FFMpegWriter(fps=fps)
        else:
            raise ValueError("path must end in .gif or .mp4")
    anim = mpl_animation.FuncAnimation(fig, draw, frames=len(traj), interval=1000 / fps, blit=False)
    fig.animation = anim  # type: ignore[attr-defined]
    if path is not None:
        anim.save(str(path), writer=writer)
    else:
        draw(0)
    return _finish(fig, show)


_PLANES: dict[str, tuple[int, int, int]] = {"xy": (0, 1, 2), "xz": (0, 2, 1), "yz": (1, 2, 0)}


def slice_grid(
    plane: str, extent: float, n: int, offset: float, layers: int = 1, h: float | None = None
) -> tuple[FloatArray, FloatArray, float]:
    """Grid points of a square slice (n x n nodes, half-width ``extent``) in ``plane`` at
    ``offset`` along the normal, with ``layers`` planes along the normal spaced like the
    in-plane nodes. Returns (points (n*n*layers, 3) in the core's grid order, in-plane
    axis values (n,), spacing)."""
    if plane not in _PLANES:
        raise ValueError(f"plane must be one of {sorted(_PLANES)}, got {plane!r}")
    a, b, c = _PLANES[plane]
    axis = np.linspace(-extent, extent, n)
    step = float(axis[1] - axis[0]) if h is None else h
    normal = offset + step * (np.arange(layers) - (layers - 1) / 2.0)
    grid = np.zeros((n, n, layers, 3))
    ia, ib, ic = np.meshgrid(axis, axis, normal, indexing="ij")
    grid[..., a], grid[..., b], grid[..., c] = ia, ib, ic
    return grid.reshape(-1, 3), axis, step


def field_slice(
    curve: Any,
    *,
    quantity: Literal["speed", "helicity"] = "speed",
    plane: Literal["xy", "xz", "yz"] = "xy",
    offset: float = 0.0,
    extent: float | None = None,
    n: int = 64,
    circulation: float = 1.0,
    streamlines: bool = True,
    ax: Axes | None = None,
    figsize: tuple[float, float] = (6.0, 5.2),
    show: bool = False,
) -> Figure:
    """A slice of the Biot–Savart field of the closed curve(s): the speed ``|v|`` or the helicity
    density v·(∇×v) on an n x n grid, with streamlines of the in-plane velocity.

    Velocities come from ``_bindings.biot_savart_velocity_grid`` (segment kernel, circulation
    ``circulation`` per component); the vorticity from ``_bindings.compute_vorticity_grid``
    on a three-layer slab, whose result is -(∇×v) in x, y, z order, so its sign is turned here.
    Both are in the curve's length and time units (v in length/time for circulation in
    length²/time). The outer ring of nodes of the helicity map, where the core's periodic
    differences wrap, is left blank.
    """
    from matplotlib.colors import LogNorm, Normalize, SymLogNorm

    if n < 8 or n > 512:
        raise ValueError("n must lie in [8, 512]")
    if quantity not in ("speed", "helicity"):
        raise ValueError(f"quantity must be 'speed' or 'helicity', got {quantity!r}")
    comps = components(curve)
    everything = np.vstack(comps)
    if extent is None:
        extent = 1.2 * float(np.max(np.abs(everything - everything.mean(axis=0))))
    if not (math.isfinite(extent) and extent > 0.0):
        raise ValueError("extent must be positive")
    layers = 3 if quantity == "helicity" else 1
    grid, axis, h = slice_grid(plane, extent, n, offset, layers)
    velocity = np.zeros_like(grid)
    for pts in comps:
        velocity += _bindings.biot_savart_velocity_grid(pts, grid, circulation)
    a, b, _ = _PLANES[plane]
    v3 = velocity.reshape(n, n, layers, 3)
    norm: Normalize
    if quantity == "speed":
        value = np.linalg.norm(v3[:, :, 0], axis=2)
        label, norm, cmap = "|v|", LogNorm(), "magma"
    else:
        # The core's axes (i, j, k) are the slice's (a, b, normal): put the vector components
        # in that order so its curl is taken in a right-handed frame of the slice.
        order = [a, b, 3 - a - b]
        parity = 1.0 if plane != "xz" else -1.0  # (x, z, y) is a left-handed frame
        w = _bindings.compute_vorticity_grid(velocity[:, order], (n, n, layers), h)
        curl = -parity * np.asarray(w).reshape(n, n, layers, 3)[:, :, 1]
        vmid = v3[:, :, 1][:, :, order]
        value = np.einsum("ijk,ijk->ij", vmid, curl)
        value[[0, -1], :] = np.nan
        value[:, [0, -1]] = np.nan
        scale = float(np.nanmax(np.abs(value))) or 1.0
        label, norm, cmap = "helicity density v·(∇×v)", SymLogNorm(1e-3 * scale), "RdBu_r"
    fig, ax2 = _axes2d(ax, figsize, show)
    positive = value if quantity == "helicity" else np.where(value > 0, value, np.nan)
    mesh = ax2.pcolormesh(axis, axis, positive.T, shading="auto", cmap=cmap, norm=norm)
    fig.colorbar(mesh, ax=ax2, label=label)
    if streamlines:
        va = v3[:, :, layers // 2, a].T
        vb = v3[:, :, layers // 2, b].T
        ax2.streamplot(axis, axis, va, vb, color="white" if quantity == "speed" else "0.35", linewidth=0.6, density=1.2, arrowsize=0.7)
    names = "xyz"
    ax2.set_xlabel(names[a])
    ax2.set_ylabel(names[b])
    ax2.set_aspect("equal")
    ax2.set_title(f"{'speed' if quantity == 'speed' else 'helicity density'}, "
                  f"{plane} plane at {names[3 - a - b]} = {offset:g}")
    return _finish(fig, show)


def particle_masses(
    records: Sequence[Any] | None = None,
    *,
    ax: Axes | None = None,
    figsize: tuple[float, float] = (7.0, 8.0),
    show: bool = False,
) -> Figure:
    """The particle mass table: one bar per knot or link (log scale, MeV), coloured by bridge
    number and labelled with the genus. Default: the compiled-in master dictionary
    (``_bindings.ZooEvaluator.evaluate_all_golden_nls``); any records with ``identifier``,
    ``mass_mev``, ``bridge_b`` and ``genus_g`` also do."""
    rows = list(_bindings.ZooEvaluator.evaluate_all_golden_nls() if records is None else records)
    if not rows:
        raise ValueError("no mass records to plot")
    names = [str(r.identifier) for r in rows]
    mass = np.array([float(r.mass_mev) for r in rows])
    if not np.all(np.isfinite(mass) & (mass > 0)):
        raise ValueError("masses must be positive and finite for a log scale")
    bridge = np.array([float(r.bridge_b) for r in rows])
    genus = [int(r.genus_g) for r in rows]
    fig, ax2 = _axes2d(ax, figsize, show)
    order = np.argsort(mass)
    y = np.arange(len(rows))
    palette = {b: _PALETTE[k % len(_PALETTE)] for k, b in enumerate(sorted(set(bridge)))}
    ax2.barh(y, mass[order], color=[palette[bridge[i]] for i in order], left=0)
    ax2.set_xscale("log")
    ax2.set_yticks(y, [names[i] for i in order], fontsize=7)
    for yy, i in zip(y, order):
        ax2.annotate(f"g={genus[i]}", (mass[i], yy), xytext=(3, 0), textcoords="offset points",
                     va="center", fontsize=6)
    from matplotlib.patches import Patch

    ax2.legend(handles=[Patch(color=c, label=f"bridge {b:g}") for b, c in palette.items()],
               loc="lower right", fontsize=8)
    ax2.set_xlabel("mass (MeV)")
    ax2.set_title("KVOR particle masses")
    return _finish(fig, show)


_ENTRY = re.compile(r'<(?:AB|HT)\s+Id="(\d+):1:\d+"[^>]*?\sL="\s*([-+.\deE]+)"\s+D="\s*([-+.\deE]+)"')


def _ideal_table() -> tuple[FloatArray, FloatArray]:
    """(crossings, L/D) of every knot entry of the compiled-in ideal databases (one-component
    AB and HT entries; the header attributes carry the length L and the thickness D)."""
    cross, ropelength = [], []
    for name in _bindings.get_embedded_ideal_files():
        if name == "ideal_database.txt" or "/" in name:
            continue
        for c, length, d in _ENTRY.findall(_bindings.load_embedded_ideal_text(name)):
            if float(d) > 0.0:
                cross.append(float(c))
                ropelength.append(float(length) / float(d))
    return np.array(cross), np.array(ropelength)


def ropelength_table(
    *,
    ax: Axes | None = None,
    figsize: tuple[float, float] = (7.0, 5.0),
    show: bool = False,
) -> Figure:
    """Ropelength L/D against crossing number for every knot of the compiled-in ideal
    databases, with the envelope L/D = 4.25 + 4.20·c and the spread per crossing number."""
    c, rl = _ideal_table()
    fig, ax2 = _axes2d(ax, figsize, show)
    rng = np.random.default_rng(0)
    ax2.scatter(c + rng.uniform(-0.18, 0.18, c.size), rl, s=9, alpha=0.6,
                color=_PALETTE[0], label=f"tight knots ({c.size})")
    cc = np.linspace(c.min() - 0.5, c.max() + 0.5, 2)
    ax2.plot(cc, ENVELOPE[0] + ENVELOPE[1] * cc, color=_PALETTE[1], lw=2,
             label=f"envelope L/D = {ENVELOPE[0]} + {ENVELOPE[1]}·c")
    ax2.set_xlabel("crossing number c")
    ax2.set_ylabel("ropelength L/D")
    ax2.legend()
    ax2.set_title("Ropelength of the compiled-in tight knots")
    return _finish(fig, show)

