"""Closed curves as objects: polygons (:class:`Curve`), Fourier curves (:class:`FourierCurve`)
and links (:class:`Link`).

Every geometric and topological number is computed by the compiled core; this module turns
arrays into the core's inputs and its results back into arrays.

Conventions
-----------
* A curve is closed: point ``N-1`` joins point ``0``; the first point is not repeated.
* Lengths are in the units of the coordinates; curvature and torsion are per unit length.
* ``writhe()`` is the writhe of the closed curve (the closing edge included), so it does not
  depend on which point comes first.
* PD codes: ``pd()`` is in the knot-table layout (arcs counter-clockwise from the incoming
  under-arc, chirality kept); ``pd_library()`` is the core's layout [incoming under, incoming
  over, outgoing under, outgoing over], which fixes the knot only up to mirror image.
* Thickness ``D`` is the tube diameter: the lesser of twice the least radius of curvature and
  the least distance between points more than half a turn of the tightest bend apart along the
  curve (the doubly-critical self-distance for evenly spaced samples). Ropelength is ``L/D``.
"""

from __future__ import annotations

import importlib
import math
import os
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

import _bindings as _b  # type: ignore[import-not-found, unused-ignore]

if TYPE_CHECKING:
    from kvor.dynamics import Helicity

__all__ = ["Curve", "FourierCurve", "Link", "PolygonThickness", "polygon_thickness"]

FloatArray = NDArray[np.float64]
IntArray = NDArray[np.int64]

TWO_PI = 2.0 * math.pi


def as_points(points: ArrayLike, what: str = "points", min_points: int = 3) -> FloatArray:
    """Validate and convert to a new C-contiguous (N, 3) float64 array of finite values."""
    if isinstance(points, (Curve, FourierCurve)):
        points = points.points if isinstance(points, Curve) else points.points(1000)
    try:
        arr = np.array(points, dtype=np.float64, order="C", copy=True)
    except (TypeError, ValueError) as exc:
        raise ValueError(f"{what}: expected an (N, 3) array of numbers ({exc})") from None
    if arr.ndim != 2 or arr.shape[1] != 3:
        raise ValueError(f"{what}: expected an (N, 3) array, got shape {arr.shape}")
    if not np.isfinite(arr).all():
        raise ValueError(f"{what}: coordinates must be finite (found NaN or infinity)")
    if arr.shape[0] < min_points:
        raise ValueError(f"{what}: a closed curve needs at least {min_points} points, got {arr.shape[0]}")
    return arr


def as_curve_points(points: ArrayLike, what: str, min_points: int = 3) -> FloatArray:
    """As :func:`as_points`, also refusing point sets that all coincide (no curve at all)."""
    arr = as_points(points, what, min_points)
    if not np.ptp(arr, axis=0).any():
        raise ValueError(f"{what}: all points coincide")
    return arr


def _check_count(n: int, what: str, minimum: int = 4, maximum: int = 2_000_000) -> int:
    if isinstance(n, bool) or not isinstance(n, (int, np.integer)):
        raise TypeError(f"{what} must be an int, got {type(n).__name__}")
    if not minimum <= int(n) <= maximum:
        raise ValueError(f"{what} must be between {minimum} and {maximum}, got {n}")
    return int(n)


def _closed_list(points: FloatArray) -> list[list[float]]:
    """Point list with the first point repeated at the end (the core's open polylines)."""
    out: list[list[float]] = points.tolist()
    out.append(out[0])
    return out


def _readonly(arr: FloatArray) -> FloatArray:
    arr.setflags(write=False)
    return arr


@dataclass(frozen=True)
class PolygonThickness:
    """Thickness of a closed polygon as a polygon (see :func:`polygon_thickness`)."""

    thickness: float  #: min(2 min_rad, dcsd)
    min_rad: float  #: least vertex radius min(|e_{k-1}|, |e_k|) / (2 tan(theta_k / 2))
    dcsd: float  #: least doubly critical self-distance (inf without such a pair)
    length: float  #: total length
    kind: str  #: the active constraint: curvature, vertex-vertex, vertex-edge or edge-edge
    where: tuple[int, int]  #: its vertex or edge indices, numbered through the components
    chord: FloatArray  #: its two ends, (2, 3) (the vertex twice for curvature)

    @property
    def ropelength(self) -> float:
        """L/D of the polygon."""
        return self.length / self.thickness


def polygon_thickness(shape: Curve | Link | Sequence[ArrayLike], n: int = 1000) -> PolygonThickness:
    """Thickness of a closed polygon, or of several (a link), as polygons: Rawdon's
    ``min(2 MinRad, dcsd)`` with ``MinRad`` the least ``min(|e_{k-1}|, |e_k|) / (2 tan(theta_k / 2))``
    over the vertices (``theta_k`` the turning angle) and ``dcsd`` the least distance between
    points of two non-adjacent edges that are each critical for the distance to the other
    (vertex-vertex, vertex-edge and edge-edge pairs, found exactly). This is the thickness of
    the polygon itself, not an estimate for a smooth curve through its vertices.

    ``shape``: a :class:`Curve`, a :class:`Link` (Fourier components sampled at ``n`` points) or
    a sequence of (N, 3) arrays, one per component.
    """
    if isinstance(shape, Curve):
        comps: list[FloatArray] = [shape.points]
    elif isinstance(shape, Link):
        comps = shape.points(n)
    elif isinstance(shape, (FourierCurve, np.ndarray)):
        raise TypeError("polygon_thickness: pass a Curve, a Link or a sequence of (N, 3) arrays "
                        "(FourierCurve.to_curve(n) gives a polygon)")
    else:
        comps = [as_curve_points(c, f"polygon_thickness component {i}") for i, c in enumerate(shape)]
    if not comps:
        raise ValueError("polygon_thickness: at least one component is needed")
    from kvor import _native

    t = _native.polygon_thickness(comps)
    return PolygonThickness(float(t["thickness"]), float(t["min_rad"]), float(t["dcsd"]), float(t["length"]),
                            str(t["kind"]), (int(t["where"][0]), int(t["where"][1])), _readonly(t["chord"]))


class _Shape:
    """Shared behaviour of the curve objects: a label, value equality over the state, pickling
    through the state (arrays come back read-only)."""

    __slots__ = ()
    name: str

    def _summary(self) -> str:
        raise NotImplementedError

    def __getstate__(self) -> dict[str, Any]:
        raise NotImplementedError

    def __setstate__(self, state: dict[str, Any]) -> None:
        for key, value in state.items():
            if isinstance(value, np.ndarray):
                value = _readonly(np.array(value, dtype=np.float64))
            object.__setattr__(self, key, value)

    def __repr__(self) -> str:
        label = f" {self.name!r}" if self.name else ""
        return f"<kvor.{type(self).__name__}{label}: {self._summary()}>"

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        mine, theirs = self.__getstate__(), other.__getstate__()
        return all(
            np.array_equal(v, theirs[k]) if isinstance(v, np.ndarray) else v == theirs[k]
            for k, v in mine.items()
        )

    __hash__ = None  # type: ignore[assignment]


class Curve(_Shape):
    """A closed polygon in 3D.

    Parameters
    ----------
    points : array_like, shape (N, 3)
        Vertices in order; point ``N-1`` joins point 0. A last point equal to the first is
        dropped (so arrays that repeat their start are accepted). At least 3 distinct points.
    name : str, optional
        A label (for example the knot's table name); kept by copies and pickles.

    Examples
    --------
    >>> import numpy as np, kvor
    >>> t = np.linspace(0, 2 * np.pi, 300, endpoint=False)
    >>> c = kvor.Curve(np.c_[(2 + np.cos(3 * t)) * np.cos(2 * t),
    ...                      (2 + np.cos(3 * t)) * np.sin(2 * t), np.sin(3 * t)])
    >>> round(c.writhe(), 1) != 0.0
    True
    """

    __slots__ = ("_points", "name")

    def __init__(self, points: ArrayLike, *, name: str = "") -> None:
        arr = as_curve_points(points, "Curve")
        if arr.shape[0] > 3 and np.array_equal(arr[0], arr[-1]):
            arr = arr[:-1].copy()
        if arr.shape[0] < 3:
            raise ValueError("Curve: a closed curve needs at least 3 distinct points")
        self._points: FloatArray = _readonly(arr)
        self.name: str = str(name)

    # --- array behaviour -------------------------------------------------------------
    @property
    def points(self) -> FloatArray:
        """The vertices, a read-only (N, 3) float64 array."""
        return self._points

    def __len__(self) -> int:
        return int(self._points.shape[0])

    def __iter__(self) -> Iterator[FloatArray]:
        return iter(self._points)

    def __array__(self, dtype: Any = None, copy: bool | None = None) -> FloatArray:
        if copy is False and dtype not in (None, np.float64):
            raise ValueError("Curve.__array__: cannot convert without a copy")
        arr = self._points if dtype is None else self._points.astype(dtype)
        return arr.copy() if copy else arr

    def _summary(self) -> str:
        return f"{len(self)} points, length {self.length:.6g}"

    def __getstate__(self) -> dict[str, Any]:
        return {"_points": self._points, "name": self.name}

    # --- geometry -----------------------------------------------------------------------
    @property
    def length(self) -> float:
        """Length of the closed polygon (closing edge included), in coordinate units."""
        return float(_b.calculate_length(self._points))

    @property
    def curvature(self) -> FloatArray:
        """Curvature at each vertex, per unit length, shape (N,).

        ``|r' x r''| / |r'|^3`` with central differences of the closed polygon
        (``r' = (P[i+1] - P[i-1]) / 2``, ``r'' = P[i+1] - 2 P[i] + P[i-1]``). A circle of radius
        R sampled evenly gives 1/R up to O(1/N^2).
        """
        return np.asarray(_b.compute_curvature(self._points, 1e-300), dtype=np.float64)

    @property
    def torsion(self) -> FloatArray:
        """Torsion at each vertex, per unit length, shape (N,); positive for right-handed
        twisting (a right-handed helix), zero for a planar curve.

        From the discrete Frenet frame of the closed polygon, divided by the local sample spacing
        ``|P[i+1] - P[i-1]| / 2``. Undefined (NaN) where three consecutive points are collinear.
        """
        p = self._points
        n = len(p)
        padded = np.concatenate([p[-2:], p, p[:2]])
        t_vec, n_vec, _ = _b.compute_frenet_frames(padded.tolist())
        _, tau = _b.compute_curvature_torsion(t_vec, n_vec)
        tau_arr = np.asarray(tau[2 : n + 2], dtype=np.float64)
        ds = 0.5 * np.linalg.norm(np.roll(p, -1, axis=0) - np.roll(p, 1, axis=0), axis=1)
        with np.errstate(divide="ignore", invalid="ignore"):
            return tau_arr / ds

    def writhe(self) -> float:
        """Writhe of the closed polygon (Gauss double integral, closing edge included)."""
        return float(_b.compute_writhe(_closed_list(self._points)))

    def crossing_number(self, directions: int = 24, seed: int = 12345) -> int:
        """Crossing-number estimate: the fewest crossings over ``directions`` random projections
        (reproducible from ``seed``). An upper bound of the knot's crossing number."""
        _check_count(directions, "directions", 1, 100_000)
        return int(_b.estimate_crossing_number(self._points.tolist(), directions, int(seed)))

    def thickness(self) -> float:
        """Tube diameter D of the polygon (coordinate units): its thickness as a polygon (see
        :func:`polygon_thickness`, which also says which constraint is active). For a fine
        polygon through a smooth curve it tends to the curve's thickness (a regular n-gon in a
        circle of radius R: ``2 R cos(pi / n)``)."""
        return polygon_thickness(self).thickness

    def ropelength(self) -> float:
        """Ropelength L/D (dimensionless)."""
        return self.length / self.thickness()

    # --- topology -----------------------------------------------------------------------
    def pd(self, tries: int = 40, seed: int = 12345) -> IntArray:
        """PD code in the knot-table layout, shape (K, 4), chirality kept (mirror image gives
        the mirror code): the projection with the most crossings of ``tries`` random ones whose
        every crossing is transverse (see :func:`kvor.pd.curve_pd`). Read by SnapPy, spherogram
        and Regina."""
        _check_count(tries, "tries", 1, 100_000)
        code = importlib.import_module("kvor.pd").curve_pd(self._points, tries, seed)
        return np.asarray(code, dtype=np.int64).reshape(-1, 4)

    def pd_library(self, tries: int = 40, seed: int = 12345) -> IntArray:
        """PD code in the core's layout [in-under, in-over, out-under, out-over], shape (K, 4):
        the projection with the most crossings of ``tries`` random ones (reproducible from
        ``seed``). Fixes the knot only up to mirror image."""
        _check_count(tries, "tries", 1, 100_000)
        code = _b.pd_from_curve(self._points, tries, int(seed))
        return np.asarray(code, dtype=np.int64).reshape(-1, 4)

    def hyperbolic_volume(self) -> float:
        """Hyperbolic volume of the knot's complement (0 for non-hyperbolic knots)."""
        return float(_b.hyperbolic_volume_from_pd(self.pd_library().tolist()))

    def identify(self) -> Any:
        """The knot type of this curve (see :func:`kvor.identify`)."""
        return importlib.import_module("kvor.identification").identify(self)

    def to_spherogram(self) -> Any:
        """A ``spherogram.Link`` built from :meth:`pd` (needs spherogram)."""
        return importlib.import_module("spherogram").Link(self.pd().tolist())

    def to_snappy(self) -> Any:
        """A ``snappy.Link`` built from :meth:`pd` (needs SnapPy)."""
        return importlib.import_module("snappy").Link(self.pd().tolist())

    def helicity(self, grid_size: int = 32, spacing: float = 0.1, interior_margin: int = 8,
                 center: bool = True) -> Helicity:
        """Grid helicity invariants of the polygon as a vortex filament (see
        :func:`kvor.helicity`)."""
        from kvor.dynamics import helicity

        return helicity(self, grid_size=grid_size, spacing=spacing, interior_margin=interior_margin,
                        center=center)

    # --- new curves ---------------------------------------------------------------------
    def resample(self, n: int) -> Curve:
        """``n`` points evenly spaced in arc length along the polygon, starting at point 0."""
        n = _check_count(n, "n", 3)
        p = self._points
        closed = np.concatenate([p, p[:1]])
        seg = np.linalg.norm(np.diff(closed, axis=0), axis=1)
        s = np.concatenate([[0.0], np.cumsum(seg)])
        if not s[-1] > 0.0:
            raise ValueError("Curve.resample: the curve has zero length")
        targets = np.arange(n) * (s[-1] / n)
        out = np.column_stack([np.interp(targets, s, closed[:, k]) for k in range(3)])
        return Curve(out, name=self.name)

    def centered(self) -> Curve:
        """The curve translated so that the mean of its vertices is the origin."""
        return Curve(self._points - self._points.mean(axis=0), name=self.name)

    def mirrored(self) -> Curve:
        """Mirror image in the xy-plane (z -> -z)."""
        return Curve(self._points * np.array([1.0, 1.0, -1.0]), name=self.name)

    # --- files --------------------------------------------------------------------------
    def save(self, path: str | os.PathLike[str]) -> None:
        """Write the (N, 3) points: ``.npy`` binary, anything else as text (one point a line,
        17 significant digits, so a text file reads back bit for bit)."""
        path = os.fspath(path)
        if path.endswith(".npy"):
            np.save(path, np.asarray(self._points))
        else:
            np.savetxt(path, self._points, fmt="%.17g")

    @classmethod
    def load(cls, path: str | os.PathLike[str], *, name: str = "") -> Curve:
        """Read a curve written by :meth:`save` (``.npy`` or text of three columns)."""
        path = os.fspath(path)
        data = np.load(path, allow_pickle=False) if path.endswith(".npy") else np.loadtxt(path, ndmin=2)
        return cls(data, name=name)


class FourierCurve(_Shape):
    """A closed curve given by a truncated Fourier series (one block of a ``.fseries`` file or
    one component of an ideal database entry).

    ``r(s) = offset + sum_j a[j-1] cos(j s) + b[j-1] sin(j s)``, ``j = 1..n``, ``s`` in
    ``[0, 2 pi)``.

    Parameters
    ----------
    a, b : array_like, shape (n, 3)
        Cosine and sine coefficients, row ``j-1`` for harmonic ``j``, columns x, y, z.
        Alternatively pass a ``_bindings.FourierBlock`` as ``a`` and leave ``b`` out.
    offset : array_like, shape (3,), optional
        Constant term (the centre of the curve).
    header : str, optional
        Header text (the ``.fseries`` block comment).
    name : str, optional
        A label, e.g. the knot's table name.
    """

    __slots__ = ("_a", "_b", "_offset", "header", "name")

    def __init__(
        self,
        a: ArrayLike | _b.FourierBlock,
        b: ArrayLike | None = None,
        *,
        offset: ArrayLike = (0.0, 0.0, 0.0),
        header: str = "",
        name: str = "",
    ) -> None:
        if isinstance(a, _b.FourierBlock):
            if b is not None:
                raise TypeError("FourierCurve: pass either a FourierBlock or the arrays a and b")
            block = a
            lists = [block.a_x, block.a_y, block.a_z, block.b_x, block.b_y, block.b_z]
            if len({len(x) for x in lists}) != 1:
                raise ValueError("FourierCurve: the six coefficient lists of the block differ in length")
            if not lists[0]:
                raise ValueError("FourierCurve: the block has no harmonics")
            a = np.column_stack(lists[:3])
            b = np.column_stack(lists[3:])
            header = header or block.header
        elif b is None:
            raise TypeError("FourierCurve: the sine coefficients b are missing")
        a_arr = as_points(a, "FourierCurve a", 1)
        b_arr = as_points(b, "FourierCurve b", 1)
        if a_arr.shape != b_arr.shape:
            raise ValueError(f"FourierCurve: a and b differ in shape ({a_arr.shape} vs {b_arr.shape})")
        off = np.array(offset, dtype=np.float64)
        if off.shape != (3,) or not np.isfinite(off).all():
            raise ValueError("FourierCurve: offset must be three finite numbers")
        self._a = _readonly(a_arr)
        self._b = _readonly(b_arr)
        self._offset = _readonly(off)
        self.header = str(header)
        self.name = str(name)

    @classmethod
    def from_block(cls, block: _b.FourierBlock, *, name: str = "") -> FourierCurve:
        """From a core ``FourierBlock``."""
        return cls(block, name=name)

    @classmethod
    def from_component(cls, component: _b.IdealABComponent, *, name: str = "") -> FourierCurve:
        """From an ``IdealABComponent`` of an ideal database entry (its A0 + B0 is the offset)."""
        off = np.add(component.A0, component.B0)
        return cls(component.fourier, offset=off, name=name)

    # --- data -----------------------------------------------------------------------------
    @property
    def a(self) -> FloatArray:
        """Cosine coefficients, read-only (n, 3)."""
        return self._a

    @property
    def b(self) -> FloatArray:
        """Sine coefficients, read-only (n, 3)."""
        return self._b

    @property
    def offset(self) -> FloatArray:
        """Constant term, read-only (3,)."""
        return self._offset

    @property
    def harmonics(self) -> int:
        """Number of harmonics n."""
        return int(self._a.shape[0])

    @property
    def block(self) -> _b.FourierBlock:
        """A new core ``FourierBlock`` holding the harmonics (without the offset)."""
        blk = _b.FourierBlock()
        blk.header = self.header
        blk.a_x, blk.a_y, blk.a_z = (self._a[:, k].tolist() for k in range(3))
        blk.b_x, blk.b_y, blk.b_z = (self._b[:, k].tolist() for k in range(3))
        return blk

    def _summary(self) -> str:
        return f"{self.harmonics} harmonics, length {self.length:.6g}"

    def __getstate__(self) -> dict[str, Any]:
        return {"_a": self._a, "_b": self._b, "_offset": self._offset, "header": self.header, "name": self.name}

    # --- sampling ---------------------------------------------------------------------------
    @staticmethod
    def parameters(n: int) -> FloatArray:
        """The ``n`` curve parameters ``s_i = 2 pi i / n`` used by :meth:`points`."""
        n = _check_count(n, "n", 1)
        return np.arange(n, dtype=np.float64) * (TWO_PI / n)

    def points(self, n: int = 1000) -> FloatArray:
        """``n`` points at evenly spaced parameters ``s_i = 2 pi i / n``, shape (n, 3): a fast
        transform on the uniform grid, within 1e-13 of the direct sum relative to the curve's
        scale (the sum of the coefficients' magnitudes)."""
        from kvor import _native  # loaded on first use, not when kvor is imported

        pts = _native.fourier_points(self._a, self._b, _check_count(n, "n", 1))
        if np.any(self._offset):
            pts += self._offset
        return pts

    def to_curve(self, n: int = 1000) -> Curve:
        """The polygon of :meth:`points` (``n`` vertices)."""
        return Curve(self.points(n), name=self.name)

    def __array__(self, dtype: Any = None, copy: bool | None = None) -> FloatArray:
        arr = self.points()
        return arr if dtype is None else arr.astype(dtype)

    # --- geometry from the coefficients ---------------------------------------------------
    @property
    def length(self) -> float:
        """Length of the curve (4096-point quadrature of |r'|; spectrally accurate)."""
        return float(_b.length_exact(self.block, 4096))

    def curvature(self, n: int = 1000) -> FloatArray:
        """Exact curvature ``|r' x r''| / |r'|^3`` at the ``n`` parameters of :meth:`points`,
        per unit length, shape (n,)."""
        return np.asarray(_b.curvature_exact(self.block, self.parameters(n).tolist()), dtype=np.float64)

    def torsion(self, n: int = 1000) -> FloatArray:
        """Torsion per unit length at the ``n`` sample points (discrete, see
        :attr:`Curve.torsion`)."""
        return self.to_curve(n).torsion

    def writhe(self, n: int = 2048) -> float:
        """Writhe of the closed curve sampled at ``n`` points."""
        return self.to_curve(n).writhe()

    def describe(self, n: int = 2048) -> Any:
        """Geometric descriptors: ``L``, ``bending_energy`` (∫κ² ds, 1/length),
        ``min_self_distance``, ``writhe`` (of the closed curve) and per-harmonic
        ``mode_energy``, as a :class:`kvor.records.GeometricDescriptorsRecord`."""
        from kvor.records import GeometricDescriptorsRecord

        n = _check_count(n, "n", 64)
        core = _b.describe_fourier_block(self.block, n)
        return GeometricDescriptorsRecord(
            L=core.L,
            bending_energy=core.bending_energy,
            min_self_distance=core.min_self_distance,
            writhe=self.writhe(n),
            mode_energy=list(core.mode_energy),
        )

    def max_curvature(self, n: int = 2048) -> float:
        """Largest curvature (per unit length): ``n`` samples, then the highest peaks resolved
        on a fine grid (tight curves have curvature peaks narrower than the sample step)."""
        s = self.parameters(n)
        kappa = self.curvature(n)
        peaks = np.flatnonzero((kappa >= np.roll(kappa, 1)) & (kappa >= np.roll(kappa, -1)))
        top = peaks[np.argsort(kappa[peaks])[::-1][:8]]
        fine = (s[top, None] + np.linspace(-1.0, 1.0, 81) * (TWO_PI / n)).ravel()
        refined = np.asarray(_b.curvature_exact(self.block, fine.tolist()), dtype=np.float64)
        return float(max(kappa.max(), refined.max()))

    def thickness(self, n: int = 2048) -> float:
        """Tube diameter D of the smooth curve: ``min(2 R_min, d)`` with ``R_min`` the least
        radius of curvature (exact, :meth:`max_curvature`) and ``d`` the least distance between
        two of ``n`` samples more than half a turn of the tightest bend (``pi R_min``) apart
        along the curve, which leaves out exactly the pairs that cannot be doubly critical."""
        kappa_max = self.max_curvature(n)
        if not kappa_max > 0.0:
            raise ValueError("FourierCurve.thickness: the curve has no curvature")
        r_min = 1.0 / kappa_max
        step = float(np.max(np.linalg.norm(np.diff(self.points(n), axis=0, append=self.points(1)), axis=1)))
        window = max(1, int(math.floor(math.pi * r_min / step)))
        if 2 * window + 1 >= n:
            return 2.0 * r_min
        d = float(_b.min_self_distance_exactish(self.block, n, window))
        return min(2.0 * r_min, d)

    def ropelength(self, n: int = 2048) -> float:
        """Ropelength L/D (dimensionless)."""
        return self.length / self.thickness(n)

    def crossing_number(self, n: int = 1000, directions: int = 24, seed: int = 12345) -> int:
        """Crossing-number estimate of the ``n``-point polygon (see :meth:`Curve.crossing_number`)."""
        return self.to_curve(n).crossing_number(directions, seed)

    def pd(self, n: int = 1000, tries: int = 40, seed: int = 12345) -> IntArray:
        """Knot-table PD code of the ``n``-point polygon (see :meth:`Curve.pd`)."""
        return self.to_curve(n).pd(tries, seed)

    def pd_library(self, n: int = 1000, tries: int = 40, seed: int = 12345) -> IntArray:
        """Core-layout PD code of the ``n``-point polygon (see :meth:`Curve.pd_library`)."""
        return self.to_curve(n).pd_library(tries, seed)

    def hyperbolic_volume(self, n: int = 1000) -> float:
        """Hyperbolic volume of the knot's complement."""
        return self.to_curve(n).hyperbolic_volume()

    def identify(self, n: int = 1000) -> Any:
        """The knot type (see :func:`kvor.identify`)."""
        return self.to_curve(n).identify()

    def to_spherogram(self, n: int = 1000) -> Any:
        """A ``spherogram.Link`` from the table-layout PD code."""
        return self.to_curve(n).to_spherogram()

    def to_snappy(self, n: int = 1000) -> Any:
        """A ``snappy.Link`` from the table-layout PD code."""
        return self.to_curve(n).to_snappy()

    def helicity(self, grid_size: int = 32, spacing: float = 0.1, interior_margin: int = 8,
                 nsamples: int = 1000) -> Helicity:
        """Grid helicity invariants of the curve as a vortex filament (see
        :func:`kvor.helicity`)."""
        from kvor.dynamics import helicity

        return helicity(self, grid_size=grid_size, spacing=spacing,
                        interior_margin=interior_margin, nsamples=nsamples)

    def centered(self) -> FourierCurve:
        """The same harmonics without offset: the curve moved so that its centroid (the mean
        over a period) is the origin."""
        return FourierCurve(self._a, self._b, header=self.header, name=self.name)

    def save(self, path: str | os.PathLike[str], n: int = 1000) -> None:
        """Write ``n`` sample points as ``.npy`` or text (see :meth:`Curve.save`)."""
        self.to_curve(n).save(path)

    def save_fseries(self, path: str | os.PathLike[str]) -> None:
        """Write a ``.fseries`` file (one block, 17 significant digits: reads back bit for bit
        with :func:`kvor.read_fseries`). The format has no constant term: a curve with a
        non-zero offset must be :meth:`centered` first."""
        from kvor.data import write_fseries

        write_fseries(path, [self])


class Link(_Shape):
    """Several closed curves.

    Parameters
    ----------
    components : sequence of Curve, FourierCurve or (N, 3) arrays
        At least one component.
    name : str, optional
        A label, e.g. the link's table name.
    """

    __slots__ = ("_components", "name")

    def __init__(self, components: Sequence[Curve | FourierCurve | ArrayLike], *, name: str = "") -> None:
        if isinstance(components, (Curve, FourierCurve, np.ndarray)):
            raise TypeError("Link: pass a sequence of components (curves or (N, 3) arrays)")
        comps: list[Curve | FourierCurve] = []
        for i, c in enumerate(components):
            if isinstance(c, (Curve, FourierCurve)):
                comps.append(c)
            else:
                comps.append(Curve(as_curve_points(c, f"Link component {i}")))
        if not comps:
            raise ValueError("Link: at least one component is needed")
        self._components = tuple(comps)
        self.name = str(name)

    @property
    def components(self) -> tuple[Curve | FourierCurve, ...]:
        """The components, in order."""
        return self._components

    def __len__(self) -> int:
        return len(self._components)

    def __iter__(self) -> Iterator[Curve | FourierCurve]:
        return iter(self._components)

    def __getitem__(self, i: int) -> Curve | FourierCurve:
        return self._components[i]

    def _summary(self) -> str:
        return f"{len(self)} components"

    def __getstate__(self) -> dict[str, Any]:
        return {"_components": self._components, "name": self.name}

    def curves(self, n: int = 1000) -> list[Curve]:
        """Every component as a polygon (Fourier components sampled at ``n`` points)."""
        return [c if isinstance(c, Curve) else c.to_curve(n) for c in self._components]

    def points(self, n: int = 1000) -> list[FloatArray]:
        """The points of every component, a list of (N_i, 3) arrays."""
        return [c.points for c in self.curves(n)]

    @property
    def length(self) -> float:
        """Total length of all components."""
        return float(sum(c.length for c in self._components))

    def thickness(self, n: int = 1000) -> float:
        """Tube diameter D of the components as polygons (Fourier components sampled at ``n``
        points; see :func:`polygon_thickness`)."""
        return polygon_thickness(self, n).thickness

    def ropelength(self, n: int = 1000) -> float:
        """Ropelength L/D of the polygons (see :meth:`thickness`)."""
        return polygon_thickness(self, n).ropelength

    def identify(self) -> Any:
        """Components, linking numbers and the knot type of every component (see
        :func:`kvor.identify`)."""
        return importlib.import_module("kvor.identification").identify(self)

    def linking_matrix(self, n: int = 1000) -> IntArray:
        """Gauss linking numbers of every pair of components, a symmetric (k, k) int array
        with zero diagonal (component orientations as given)."""
        closed = [_closed_list(c.points) for c in self.curves(n)]
        k = len(closed)
        out = np.zeros((k, k), dtype=np.int64)
        for i in range(k):
            for j in range(i + 1, k):
                out[i, j] = out[j, i] = int(_b.compute_linking_number(closed[i], closed[j]))
        return out

    def save(self, path: str | os.PathLike[str], n: int = 1000) -> None:
        """Write the components: ``.npz`` (arrays ``arr_0``, ``arr_1``, ... in order) or text
        (one point a line, components separated by a blank line)."""
        path = os.fspath(path)
        arrays = self.points(n)
        if path.endswith(".npz"):
            np.savez(path, *arrays)
            return
        with open(path, "w", encoding="ascii") as fh:
            for i, a in enumerate(arrays):
                if i:
                    fh.write("\n")
                np.savetxt(fh, a, fmt="%.17g")

    @classmethod
    def load(cls, path: str | os.PathLike[str], *, name: str = "") -> Link:
        """Read a link written by :meth:`save`."""
        path = os.fspath(path)
        if path.endswith(".npz"):
            with np.load(path, allow_pickle=False) as data:
                keys = sorted(data.files, key=lambda k: int(k.removeprefix("arr_")))
                return cls([data[k] for k in keys], name=name)
        with open(path, encoding="ascii") as fh:
            chunks = [c for c in fh.read().split("\n\n") if c.strip()]
        return cls([np.loadtxt(c.splitlines(), ndmin=2) for c in chunks], name=name)
