"""Records: pickling, ``asdict`` and readable descriptions of the core's result records.

Importing :mod:`kvor` registers a :mod:`copyreg` reducer for every record class of the compiled
core, so records travel through :mod:`pickle`, :func:`copy.deepcopy`, process pools and Dask.

* Records the core can build from Python (``FourierBlock``, ``IdealABBlock``,
  ``IdealABComponent``, ``HelicityResult``, ``FilamentEnergyParams``, ``FilamentEnergyResult``,
  ``CanonicalizeResult``, ``TailApproxConfig``, ``RelativisticMetrics`` and the knot object
  ``fourier_knot``) unpickle to the same class with every field equal.
* ``ZooResult`` rows come from a constant compiled-in table; they unpickle to the core's own row
  of the same identifier (checked field by field).
* ``GeometricDescriptors``, ``FourierResult`` and ``LoadedKnot`` are read-only and have no
  constructor, so no Python code can rebuild one; they unpickle to the frozen look-alikes
  :class:`GeometricDescriptorsRecord`, :class:`FourierResultRecord` and
  :class:`LoadedKnotRecord`, with the same fields (and methods) and comparing equal to the
  original.

The core's records compare by identity; compare values with ``asdict(a) == asdict(b)``.

Functions
---------
asdict(record)
    The fields of a core record or a kvor dataclass as a plain ``dict`` (nested records too).
describe(record)
    A readable multi-line description.
"""

from __future__ import annotations

import copyreg
import dataclasses
from collections.abc import Callable
from typing import Any

import numpy as np
from numpy.typing import NDArray

import _bindings as _b  # type: ignore[import-not-found, unused-ignore]

__all__ = [
    "FourierResultRecord",
    "GeometricDescriptorsRecord",
    "LoadedKnotRecord",
    "asdict",
    "describe",
    "fields_of",
    "is_record",
    "register",
]

# Record classes the core lets Python construct and fill field by field.
_WRITABLE: tuple[type, ...] = (
    _b.FourierBlock,
    _b.IdealABComponent,
    _b.IdealABBlock,
    _b.HelicityResult,
    _b.FilamentEnergyParams,
    _b.FilamentEnergyResult,
    _b.CanonicalizeResult,
    _b.TailApproxConfig,
    _b.RelativisticMetrics,
    _b.fourier_knot,
)
_READ_ONLY: tuple[type, ...] = (_b.GeometricDescriptors, _b.FourierResult, _b.LoadedKnot, _b.ZooResult)
RECORD_CLASSES: tuple[type, ...] = _WRITABLE + _READ_ONLY


def fields_of(cls: type) -> tuple[str, ...]:
    """Field names of a core record class, in the core's declaration order."""
    return tuple(k for k, v in vars(cls).items() if isinstance(v, property))


def is_record(obj: object) -> bool:
    """True for an instance of a core record class or of a kvor dataclass record."""
    return isinstance(obj, RECORD_CLASSES) or (
        dataclasses.is_dataclass(obj) and not isinstance(obj, type)
    )


def _plain(value: Any) -> Any:
    if is_record(value):
        return asdict(value)
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, np.ndarray):
        return value.tolist()
    return value


def asdict(record: Any) -> dict[str, Any]:
    """Fields of ``record`` as a dict of plain Python values.

    Parameters
    ----------
    record
        An instance of a core record class (``FourierBlock``, ``HelicityResult``, ...) or of a
        kvor dataclass (``kvor.Helicity``, ``kvor.records.GeometricDescriptorsRecord``, ...).

    Returns
    -------
    dict
        Field name to value, in declaration order; nested records become dicts, arrays and
        tuples become lists.
    """
    if isinstance(record, RECORD_CLASSES):
        return {name: _plain(getattr(record, name)) for name in fields_of(type(record))}
    if dataclasses.is_dataclass(record) and not isinstance(record, type):
        return {f.name: _plain(getattr(record, f.name)) for f in dataclasses.fields(record)}
    raise TypeError(f"asdict: expected a kvor or _bindings record, got {type(record).__name__}")


def _short(value: Any, width: int = 72) -> str:
    if isinstance(value, dict):
        return "{...}"
    if isinstance(value, list):
        head = ", ".join(_short(v, 16) for v in value[:4])
        more = f", ... ({len(value)} items)" if len(value) > 4 else ""
        return f"[{head}{more}]"
    if isinstance(value, float):
        return f"{value:.10g}"
    text = repr(value)
    return text if len(text) <= width else text[: width - 3] + "..."


def describe(record: Any) -> str:
    """A readable multi-line description of a record: its class and one line per field.

    Long lists are shortened to their first items and their length; nested records are
    indented under their field.
    """
    lines = [type(record).__name__]
    for name, value in asdict(record).items():
        if isinstance(value, dict):
            lines.append(f"  {name}:")
            lines.extend("    " + line for line in _describe_dict(value))
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            lines.append(f"  {name}: {len(value)} records")
        else:
            lines.append(f"  {name} = {_short(value)}")
    return "\n".join(lines)


def _describe_dict(d: dict[str, Any]) -> list[str]:
    return [f"{k} = {_short(v)}" for k, v in d.items()]


class _LookAlike:
    """Equality with the core record it stands for (and with its own kind) by field values."""

    _core: type = object

    def __eq__(self, other: object) -> bool:
        if isinstance(other, (type(self), self._core)):
            return asdict(self) == asdict(other)
        return NotImplemented

    __hash__ = None  # type: ignore[assignment]


@dataclasses.dataclass(frozen=True, eq=False)
class GeometricDescriptorsRecord(_LookAlike):
    """Unpickled ``GeometricDescriptors``: length ``L``, ``bending_energy`` (∫κ² ds, 1/length),
    ``min_self_distance`` (length), ``writhe`` and per-harmonic ``mode_energy``."""

    L: float
    bending_energy: float
    min_self_distance: float
    writhe: float
    mode_energy: list[float]
    _core = _b.GeometricDescriptors


@dataclasses.dataclass(frozen=True, eq=False)
class FourierResultRecord(_LookAlike):
    """Unpickled ``FourierResult``: ``positions`` and ``tangents`` as lists of 3-float lists."""

    positions: list[list[float]]
    tangents: list[list[float]]
    _core = _b.FourierResult


@dataclasses.dataclass(frozen=True, eq=False)
class LoadedKnotRecord(_LookAlike):
    """Unpickled ``LoadedKnot``: ``name``, centred ``points`` and discrete ``curvature``."""

    name: str
    points: list[list[float]]
    curvature: list[float]
    _core = _b.LoadedKnot

    def get_points_array(self) -> NDArray[np.float64]:
        """Points as a new (N, 3) float64 array."""
        return np.array(self.points, dtype=np.float64).reshape(-1, 3)

    def get_curvature_array(self) -> NDArray[np.float64]:
        """Curvature as a new (N,) float64 array."""
        return np.array(self.curvature, dtype=np.float64)


_LOOK_ALIKES: dict[type, type[_LookAlike]] = {
    _b.GeometricDescriptors: GeometricDescriptorsRecord,
    _b.FourierResult: FourierResultRecord,
    _b.LoadedKnot: LoadedKnotRecord,
}


def _rebuild(class_name: str, state: dict[str, Any]) -> Any:
    """Unpickling hook: a fresh core record of ``class_name`` with the fields of ``state``."""
    cls = getattr(_b, class_name)
    if cls not in _WRITABLE:
        raise TypeError(f"kvor.records: {class_name} records cannot be rebuilt")
    obj = cls()
    for name, value in state.items():
        setattr(obj, name, value)
    return obj


def _rebuild_zoo(state: dict[str, Any]) -> Any:
    """Unpickling hook for ``ZooResult``: the core's own row of the master dictionary."""
    for row in _b.ZooEvaluator.evaluate_all_golden_nls():
        if row.identifier == state["identifier"]:
            if asdict(row) != state:
                raise ValueError(
                    f"ZooResult {state['identifier']!r} differs from this build's master dictionary"
                )
            return row
    raise ValueError(f"ZooResult {state['identifier']!r} is not in this build's master dictionary")


def _rebuild_look_alike(class_name: str, state: dict[str, Any]) -> Any:
    cls = _LOOK_ALIKES[getattr(_b, class_name)]
    return cls(**state)



def _state(obj: Any) -> dict[str, Any]:
    # Nested records stay objects: pickle reduces them through their own reducers.
    return {name: getattr(obj, name) for name in fields_of(type(obj))}


def _reduce_writable(obj: Any) -> tuple[Callable[..., Any], tuple[Any, ...]]:
    return _rebuild, (type(obj).__name__, _state(obj))


def _reduce_zoo(obj: Any) -> tuple[Callable[..., Any], tuple[Any, ...]]:
    return _rebuild_zoo, (_state(obj),)


def _reduce_look_alike(obj: Any) -> tuple[Callable[..., Any], tuple[Any, ...]]:
    return _rebuild_look_alike, (type(obj).__name__, _state(obj))


def register() -> None:
    """Register the reducers with :mod:`copyreg` (done once by ``import kvor``)."""
    for cls in _WRITABLE:
        copyreg.pickle(cls, _reduce_writable)
    copyreg.pickle(_b.ZooResult, _reduce_zoo)
    for cls in _LOOK_ALIKES:
        copyreg.pickle(cls, _reduce_look_alike)


register()
