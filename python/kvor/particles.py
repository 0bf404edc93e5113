"""Particle masses of the KVOR model as records.

* :func:`particle` / :func:`mass`: the ab initio mass of a knot or link from the length of its
  relaxed filaments (every metre of filament carries 14.5267535 J; the rings are scaled so that
  the farthest point lies 2 r_c = 2.81794034e-15 m from their centroid). Works from any working
  directory: when no ideal database file is found, the compiled-in database is written once to
  a user cache file (``$XDG_CACHE_HOME/kvor``, else ``~/.cache/kvor``) and named through
  ``KVOR_IDEAL_DATABASE`` for the duration of the call only. A database the user names in
  ``KVOR_IDEAL_DATABASE`` is always used as it is and never written to.
* :func:`zoo`: the closed-form Golden-NLS masses of the 32 entries of the master dictionary.
  This is a different mass scale from :func:`mass` (about 1e-25 MeV against tens of MeV).
"""

from __future__ import annotations

import contextlib
import hashlib
import os
import tempfile
import threading
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from typing import Any, Literal, cast

import numpy as np
from numpy.typing import ArrayLike

import _bindings as _b  # type: ignore[import-not-found, unused-ignore]
from kvor.curve import Curve, FourierCurve, Link, _check_count, as_curve_points

__all__ = ["Particle", "ZooEntry", "ideal_database", "mass", "particle", "particle_evaluator", "zoo", "zoo_mass"]

ENV = "KVOR_IDEAL_DATABASE"
# Places the core looks for the database, relative to the working directory, in its order.
_SEARCH = (
    "ideal_database.txt",
    "Front-End/knot_fseries/ideal_database.txt",
    "../Front-End/knot_fseries/ideal_database.txt",
    "../../Front-End/knot_fseries/ideal_database.txt",
)
_env_lock = threading.Lock()


@dataclass(frozen=True)
class Particle:
    """Ab initio mass of a knotted vortex particle.

    Attributes
    ----------
    identifier : str
        The name asked for ("" for curves given directly).
    entry_id : str
        The ideal database Id that was read ("" for curves).
    components : int
        Number of vortex rings.
    resolution : int
        Points per ring.
    relaxed : bool
        Whether the rings were relaxed and scaled to the KVOR ring size (otherwise lengths are in
        the source's units read as metres).
    dimless_ropelength : float
        Total length / 2 r_c.
    physical_length_m : float
        Total filament length in metres.
    core_energy_J : float
        Core energy, joules.
    tail_energy_J : float
        Tail (surrounding flow) energy, joules; 0 unless asked for and enabled.
    mass_mev : float
        (core + tail energy) in MeV.
    """

    identifier: str
    entry_id: str
    components: int
    resolution: int
    relaxed: bool
    dimless_ropelength: float
    physical_length_m: float
    core_energy_J: float
    tail_energy_J: float
    mass_mev: float


@dataclass(frozen=True)
class ZooEntry:
    """One row of the master dictionary: Golden-NLS mass (MeV), bridge number, genus."""

    identifier: str
    mass_mev: float
    bridge_b: int
    genus_g: int


def _opens(path: str) -> bool:
    try:
        with open(path, "rb"):
            return True
    except OSError:
        return False


def _cache_dir() -> str:
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kvor")


_cached_path: str | None = None


def _cached_database() -> str:
    """Path of a cache file holding the compiled-in database text (written once, atomically)."""
    global _cached_path
    if _cached_path is not None and os.path.isfile(_cached_path):
        return _cached_path
    text = str(_b.load_embedded_ideal_text("ideal_database.txt")).encode("ascii")
    digest = hashlib.sha256(text).hexdigest()[:16]
    user_id = os.getuid() if hasattr(os, "getuid") else 0
    for directory in (_cache_dir(), os.path.join(tempfile.gettempdir(), f"kvor-{user_id}")):
        path = os.path.join(directory, f"ideal_database-{digest}.txt")
        try:
            with open(path, "rb") as fh:
                if hashlib.sha256(fh.read()).hexdigest()[:16] == digest:
                    _cached_path = path
                    return path
        except OSError:
            pass
        try:
            os.makedirs(directory, exist_ok=True)
            fd, tmp = tempfile.mkstemp(dir=directory, prefix=".ideal_database-")
            with os.fdopen(fd, "wb") as fh:
                fh.write(text)
            os.replace(tmp, path)
        except OSError:
            continue
        _cached_path = path
        return path
    raise OSError("kvor: no writable cache directory for the ideal database "
                  f"(tried {_cache_dir()!r}); set {ENV} to a copy of the database")


@contextlib.contextmanager
def ideal_database() -> Iterator[str]:
    """Context in which the core finds an ideal database; yields the path it will read.

    Uses, in this order: the file named by ``KVOR_IDEAL_DATABASE`` if it opens, a database in
    the places the core searches relative to the working directory, else the compiled-in text
    from the user cache, named through ``KVOR_IDEAL_DATABASE`` until the context ends (the
    previous value, or its absence, is restored).
    """
    with _env_lock:
        user = os.environ.get(ENV)
        if user and _opens(user):
            yield user
            return
        for candidate in _SEARCH:
            if _opens(candidate):
                yield candidate
                return
        path = _cached_database()
        os.environ[ENV] = path
        try:
            yield path
        finally:
            if user is None:
                os.environ.pop(ENV, None)
            else:
                os.environ[ENV] = user


def _entry_id(name: str) -> str:
    from kvor.data import _IDEAL, _locate

    kinds: tuple[Literal["knot", "link"], ...] = ("knot", "link")
    for kind in kinds:
        try:
            db, entry_id, _ = _locate(name, kind, None)
        except KeyError as exc:
            last = exc
            continue
        if db != _IDEAL:
            raise ValueError(f"particle: {name!r} is not in the ideal database (knots and links up to 10 "
                             "crossings); pass the curve itself, e.g. kvor.particle(kvor.knot(name))")
        return entry_id
    raise last


def _filaments(obj: Curve | FourierCurve | Link | Sequence[ArrayLike], resolution: int) -> list[list[list[float]]]:
    if isinstance(obj, FourierCurve):
        return [obj.points(resolution).tolist()]
    if isinstance(obj, Curve):
        return [obj.points.tolist()]
    if isinstance(obj, Link):
        return [c.points(resolution).tolist() if isinstance(c, FourierCurve) else c.points.tolist()
                for c in obj.components]
    if len(obj) == 0:
        raise ValueError("particle: no rings given")
    if np.ndim(obj[0]) == 1:  # one ring given as its points
        return [as_curve_points(cast(ArrayLike, obj), "particle").tolist()]
    return [as_curve_points(c, f"particle ring {i}").tolist() for i, c in enumerate(obj)]


def particle_evaluator(knot: str | Curve | FourierCurve | Link | Sequence[ArrayLike], *,
                       resolution: int = 4000) -> Any:
    """The core's ``ParticleEvaluator`` for a database name or Id, or for curves (rings).

    Names are read from the ideal database (see :func:`ideal_database`); curves are used as
    they are (a Fourier curve is sampled at ``resolution`` points).
    """
    resolution = _check_count(resolution, "resolution", 0 if isinstance(knot, str) else 3, 1_000_000)
    if isinstance(knot, str):
        entry_id = _entry_id(knot)
        with ideal_database():
            return _b.ParticleEvaluator(entry_id, resolution)
    return _b.ParticleEvaluator(_filaments(knot, resolution))


def particle(knot: str | Curve | FourierCurve | Link | Sequence[ArrayLike], *, resolution: int = 4000,
             relax: bool = True, iterations: int = 1000, timestep: float = 0.01,
             include_tail: bool = False, tail_config: Any = None) -> Particle:
    """Ab initio mass and lengths of a knot or link as a :class:`Particle` record.

    Parameters
    ----------
    knot : str, Curve, FourierCurve, Link or sequence of (N, 3) arrays
        A name or Id of the ideal database (Rolfsen knots and links up to 10 crossings,
        ``"3:1:1"``), or the rings themselves.
    resolution : int
        Points per ring for names and Fourier curves (the relaxation costs O(resolution²) per
        iteration).
    relax : bool
        Relax the rings and scale them to the KVOR ring size first (the model's mass); without
        it the lengths are those of the source read as metres.
    iterations, timestep
        Relaxation settings.
    include_tail : bool
        Add the tail surrogate energy (``tail_config`` a ``_bindings.TailApproxConfig`` with
        ``enabled`` set; otherwise it is 0).
    """
    iterations = _check_count(iterations, "iterations", 0, 10_000_000)
    evaluator = particle_evaluator(knot, resolution=resolution)
    if tail_config is not None:
        evaluator.set_tail_approx_config(tail_config)
    if relax:
        evaluator.relax(iterations, float(timestep))
    identifier = knot if isinstance(knot, str) else getattr(knot, "name", "")
    return Particle(
        identifier=identifier,
        entry_id=_entry_id(knot) if isinstance(knot, str) else "",
        components=len(evaluator.get_filaments()),
        resolution=resolution,
        relaxed=bool(relax),
        dimless_ropelength=float(evaluator.get_dimless_ropelength()),
        physical_length_m=float(evaluator.get_physical_length_m()),
        core_energy_J=float(evaluator.compute_core_energy_J()),
        tail_energy_J=float(evaluator.compute_tail_energy_J(bool(include_tail))),
        mass_mev=float(evaluator.get_mass_mev_ab_initio(bool(include_tail))),
    )


def mass(knot: str | Curve | FourierCurve | Link | Sequence[ArrayLike], **kwargs: Any) -> float:
    """Ab initio mass in MeV (``particle(knot, **kwargs).mass_mev``)."""
    return particle(knot, **kwargs).mass_mev


def zoo() -> list[ZooEntry]:
    """The master dictionary's 32 Golden-NLS masses, in the core's order."""
    return [ZooEntry(r.identifier, float(r.mass_mev), int(r.bridge_b), int(r.genus_g))
            for r in _b.ZooEvaluator.evaluate_all_golden_nls()]


def zoo_mass(identifier: str) -> float:
    """Golden-NLS mass (MeV) of one master-dictionary entry, e.g. ``"Knot 3_1 (Trefoil)"``.

    Raises
    ------
    KeyError
        The identifier is not in the master dictionary.
    """
    value = float(_b.ZooEvaluator.get_entry_mass(identifier))
    if value == -1.0:
        names = [r.identifier for r in _b.ZooEvaluator.evaluate_all_golden_nls()]
        if identifier not in names:
            raise KeyError(f"{identifier!r} is not in the master dictionary; entries: {', '.join(names)}")
    return value
