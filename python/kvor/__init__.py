"""kvor: knotted vortex filaments and the KVOR particle model, for NumPy users.

Every computation runs in the compiled core (`_bindings`); this package gives it objects,
arrays in and out, picklable records and the compiled-in knot tables by their usual names.
Plots, scale-out and interop with other knot tools load only when used.

Quick start::

    import kvor
    k = kvor.knot("7_4")                      # tight 7_4 as a FourierCurve (tube diameter 1)
    k.length, k.ropelength(), k.writhe()      # L, L/D, writhe of the closed curve
    c = k.to_curve(800)                       # (800, 3) polygon; np.asarray(c) is its points
    c.curvature, c.torsion                    # per unit length, shape (800,)
    c.crossing_number(), c.hyperbolic_volume()
    kvor.link("L6a4").linking_matrix()        # Borromean rings: all zeros
    traj = kvor.evolve("3_1", dt=0.01, steps=100, every=10)   # (11, 400, 3) trajectory
    kvor.helicity("3_1p")                     # Helicity(H_charge, H_mass, a_mu)
    kvor.particle("3_1", resolution=1000).mass_mev            # ab initio mass, MeV

Core records (``FourierBlock``, ``HelicityResult``, ...) pickle once ``kvor`` is imported;
``kvor.asdict`` and ``kvor.describe`` show their fields.
"""

from __future__ import annotations

import importlib
from importlib import metadata as _metadata
from typing import Any

try:
    __version__: str = _metadata.version("kvor-core")
except _metadata.PackageNotFoundError:  # running from a source tree
    __version__ = "0+unknown"

from kvor import records  # registers the pickle reducers of the core's records
from kvor.runtime import settings
from kvor.curve import Curve, FourierCurve, Link, PolygonThickness, polygon_thickness
from kvor.data import (
    fseries_keys,
    ideal_entry,
    knot,
    knot_names,
    link,
    link_names,
    read_fseries,
    read_fseries_blocks,
    write_fseries,
)
from kvor.dynamics import Helicity, evolve, helicity
from kvor.particles import Particle, ZooEntry, mass, particle, particle_evaluator, zoo, zoo_mass
from kvor.records import asdict, describe

__all__ = [
    "Curve", "FourierCurve", "Helicity", "Link", "Particle", "PolygonThickness", "ZooEntry",
    "__version__", "asdict", "describe", "evolve", "fseries_keys", "helicity", "ideal_entry",
    "knot", "knot_names", "link", "link_names", "mass", "particle", "particle_evaluator",
    "polygon_thickness", "read_fseries", "read_fseries_blocks", "records", "settings",
    "write_fseries", "zoo", "zoo_mass",
]



# Names that load their module on first use (optional extras stay unimported until then).
_LAZY: dict[str, tuple[str, str | None]] = {
    "plot": ("kvor.plot", None),
    "batch": ("kvor.batch", None),
    "identify": ("kvor.identification", "identify"),
    "to_standard_pd": ("kvor.pd", "to_standard_pd"),
}


def __getattr__(name: str) -> Any:
    try:
        module_name, attr = _LAZY[name]
    except KeyError:
        raise AttributeError(f"module 'kvor' has no attribute {name!r}") from None
    module = importlib.import_module(module_name)
    value = module if attr is None else getattr(module, attr)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_LAZY))
