"""Run one computation over many items and collect a table: one row per item.

Items are ``.fseries`` paths (:func:`files`), compiled-in knot names (:func:`knots`), rows of a
parameter grid (:func:`grid`), or anything a user function takes. Computations are the names
in :data:`COMPUTATIONS` or any picklable function of one item.

>>> import kvor.batch as kb
>>> table = kb.run("helicity", kb.files("data/", "*.fseries"), out="helicity.parquet")
>>> table = kb.run("ropelength", kb.knots(crossings=8), workers=2)     # new LocalCluster
>>> table = kb.run("energy", kb.grid(path=paths, s_cut_local=[0.0, 0.05]), executor=pool)

Every row holds the item (``item``; grid rows also one column per parameter), the results as
columns, ``seconds`` and ``error`` (None, or ``"Type: message"``: one bad item never stops the
run). With ``out`` the rows are written to a Parquet dataset (a directory of parts) as chunks
finish; ``resume=True`` skips the items already there, so a stopped run continues where it
stopped. Every worker runs the library on its share of the cores (``KVOR_NUM_THREADS``, so that
task slots x threads does not exceed the cores given), and an item's numbers do not depend on
the executor or the thread count.

pandas and pyarrow (tables and Parquet), dask[distributed] (clusters) and tqdm (progress) are
the ``scale`` extra; they are imported only when used.
"""

from __future__ import annotations

import concurrent.futures as cf
import glob as _glob
import itertools
import json
import math
import os
import sys
import threading
import time
import uuid
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from typing import Any

__all__ = ["COMPUTATIONS", "Computation", "distributed", "files", "grid", "item_key", "knots", "local_client", "read",
           "run"]


MAX_GRID_ROWS = 10_000_000

# --- items -----------------------------------------------------------------------------------

def files(root: str | os.PathLike[str], pattern: str = "*.fseries", *, recursive: bool = True) -> list[str]:
    """Paths under ``root`` whose names match ``pattern`` (a glob), the whole tree if
    ``recursive``, sorted. A path to a single file gives that file."""
    root = os.fspath(root)
    if os.path.isfile(root):
        return [root]
    if not os.path.isdir(root):
        raise FileNotFoundError(f"kvor.batch.files: no such directory: {root!r}")
    base = _glob.escape(root)
    where = os.path.join(base, "**", pattern) if recursive else os.path.join(base, pattern)
    return sorted(p for p in _glob.glob(where, recursive=recursive) if os.path.isfile(p))


def knots(crossings: int | None = None) -> list[str]:
    """Names of the compiled-in knots (table names, as :func:`kvor.knot_names`), all or those
    with ``crossings`` crossings."""
    import kvor

    if crossings is not None and (isinstance(crossings, bool) or not isinstance(crossings, int)):
        raise TypeError(f"kvor.batch.knots: crossings must be an int, got {type(crossings).__name__}")
    return list(kvor.knot_names(crossings))


def grid(spec: Mapping[str, Sequence[Any]] | None = None, /, **lists: Sequence[Any]) -> list[dict[str, Any]]:
    """Rows of a parameter grid: every combination of the given lists, the last name varying
    fastest. ``grid(path=[a, b], nsamples=[512, 1024])`` gives four dicts."""
    merged: dict[str, Sequence[Any]] = dict(spec or {})
    merged.update(lists)
    for name, values in merged.items():
        if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
            raise TypeError(f"kvor.batch.grid: {name!r} must be a list of values, got {type(values).__name__}")
    names = list(merged)
    value_lists = [list(merged[n]) for n in names]
    rows = math.prod(len(v) for v in value_lists)
    if rows > MAX_GRID_ROWS:
        raise ValueError(f"kvor.batch.grid: {rows} rows is more than {MAX_GRID_ROWS}; split the grid")
    return [dict(zip(names, combo, strict=True)) for combo in itertools.product(*value_lists)]


def item_key(item: Any) -> str:
    """The text that names an item in the table (and decides what a resumed run skips)."""
    if isinstance(item, str):
        return item
    if isinstance(item, os.PathLike):
        return str(os.fspath(item))
    return json.dumps(_plain(item), sort_keys=True, separators=(",", ":"))


def _plain(value: Any) -> Any:
    """JSON-able form of an item or result value (NumPy scalars and arrays to Python)."""
    if isinstance(value, Mapping):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    tolist = getattr(value, "tolist", None)
    if callable(tolist):
        return tolist()
    return value


# --- computations ----------------------------------------------------------------------------

@dataclass(frozen=True)
class Computation:
    """A named computation: ``function(item, **params)`` returns a dict of result columns."""

    name: str
    summary: str
    function: Callable[..., dict[str, Any]]
    defaults: Mapping[str, Any]
    item: str  # what an item is, for help texts


def _fseries_path(item: Any) -> str:
    path = os.fspath(item)
    if not isinstance(path, str):
        raise TypeError(f"expected a .fseries path, got {type(item).__name__}")
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such file: {path!r}")
    return path


def _curve(item: Any) -> Any:
    """A kvor curve from a compiled-in knot name or a .fseries path."""
    import kvor

    text = os.fspath(item) if isinstance(item, (str, os.PathLike)) else item
    if not isinstance(text, str):
        raise TypeError(f"expected a knot name or a .fseries path, got {type(item).__name__}")
    if text.endswith(".fseries") or os.sep in text or os.path.isfile(text):
        return kvor.read_fseries(text)
    return kvor.knot(text)


def _fields(record: Any, names: Sequence[str]) -> dict[str, Any]:
    return {n: getattr(record, n) for n in names}


_METRIC_FIELDS = ("L", "ds_avg", "kappa_max", "kappa_mean", "bend_energy", "min_non_neighbor_dist", "reach_proxy")
_HELICITY_FIELDS = ("a_mu", "Hc", "Hm", "L", "kappa_max", "kappa_mean", "bend_energy",
                    "min_non_neighbor_dist", "reach_proxy")
_ENERGY_FIELDS = ("L", "ds_avg", "m_loc", "E_nonlocal", "E_local_match", "E_core_int", "E_total")


def _helicity(item: Any, *, grid_size: int, spacing: float, interior_margin: int, nsamples: int) -> dict[str, Any]:
    import _bindings  # type: ignore[import-not-found, unused-ignore]

    r = _bindings.compute_helicity_from_fseries(_fseries_path(item), int(grid_size), float(spacing),
                                                int(interior_margin), int(nsamples))
    return _fields(r, _HELICITY_FIELDS)


def _metrics(item: Any, *, nsamples: int, skip: int) -> dict[str, Any]:
    import _bindings  # type: ignore[import-not-found, unused-ignore]

    r = _bindings.compute_curve_metrics_from_fseries(_fseries_path(item), int(nsamples), int(skip))
    return _fields(r, _METRIC_FIELDS)


_ENERGY_DEFAULTS: dict[str, Any] = {
    "rho_outer": 7e-7, "rho_local": 7e-7, "Gamma": 1.0, "a_core": 1.0, "delta": 0.0, "s_cut_local": 0.0,
    "include_nonlocal": True, "include_local_match": True, "include_core_int": True,
    "c_rankine_outer": 0.0, "nsamples": 1024, "skip_neighbors_base": 1,
}


def _energy(item: Any, **params: Any) -> dict[str, Any]:
    import _bindings  # type: ignore[import-not-found, unused-ignore]

    p = _bindings.FilamentEnergyParams()
    for name, value in params.items():
        kind = type(_ENERGY_DEFAULTS[name])
        setattr(p, name, _as_bool(value) if kind is bool else kind(value))
    return _fields(_bindings.compute_filament_energy_from_fseries(_fseries_path(item), p), _ENERGY_FIELDS)


def _as_bool(value: Any) -> bool:
    if isinstance(value, str):
        if value.lower() in ("1", "true", "yes", "on"):
            return True
        if value.lower() in ("0", "false", "no", "off"):
            return False
        raise ValueError(f"expected a boolean, got {value!r}")
    return bool(value)


def _describe(item: Any, *, nsamples: int, exclude_window: int) -> dict[str, Any]:
    import _bindings  # type: ignore[import-not-found, unused-ignore]

    curve = _curve(item)
    block = getattr(curve, "block", None)
    if block is None:
        raise TypeError(f"{item_key(item)!r} is stored as a polygon, not as a Fourier series")
    d = _bindings.describe_fourier_block(block, int(nsamples), int(exclude_window))
    return {"L": d.L, "bending_energy": d.bending_energy, "min_self_distance": d.min_self_distance,
            "writhe": d.writhe, "mode_energy": list(d.mode_energy)}


def _ropelength(item: Any) -> dict[str, Any]:
    curve = _curve(item)
    thickness = float(curve.thickness())
    length = float(curve.length)
    return {"length": length, "thickness": thickness, "ropelength": length / thickness}


def _mass(item: Any, *, resolution: int, iterations: int, timestep: float, relax: bool) -> dict[str, Any]:
    import kvor

    p = kvor.particle(str(item), resolution=int(resolution), iterations=int(iterations),
                      timestep=float(timestep), relax=_as_bool(relax))
    return {"mass_mev": p.mass_mev, "dimless_ropelength": p.dimless_ropelength,
            "physical_length_m": p.physical_length_m, "core_energy_J": p.core_energy_J,
            "components": p.components}


def _identify(item: Any) -> dict[str, Any]:
    import kvor

    found = kvor.identify(_curve(item))
    return {"knot": str(found), "name": found.name, "mirror": found.mirror,
            "amphichiral": found.amphichiral, "known": found.known,
            "candidates": " ".join(found.candidates), "crossings": found.crossings}


def _hypvol(item: Any) -> dict[str, Any]:
    import _bindings  # type: ignore[import-not-found, unused-ignore]

    if isinstance(item, (list, tuple)) or hasattr(item, "shape"):  # a PD code
        return {"volume": float(_bindings.hyperbolic_volume_from_pd(_plain(item)))}
    return {"volume": float(_curve(item).hyperbolic_volume())}


COMPUTATIONS: dict[str, Computation] = {c.name: c for c in (
    Computation("helicity", "grid helicity invariants (a_mu, Hc, Hm) and curve metrics of a .fseries file",
                _helicity, {"grid_size": 32, "spacing": 0.1, "interior_margin": 8, "nsamples": 1000}, ".fseries path"),
    Computation("metrics", "length, curvature, bending energy and reach of a .fseries curve",
                _metrics, {"nsamples": 2048, "skip": 3}, ".fseries path"),
    Computation("energy", "filament energy (non-local, local, core terms) of a .fseries curve",
                _energy, _ENERGY_DEFAULTS, ".fseries path"),
    Computation("describe", "length, bending energy, self-distance, writhe, mode energies of a Fourier curve",
                _describe, {"nsamples": 2048, "exclude_window": 4}, "knot name or .fseries path"),
    Computation("ropelength", "length, tube diameter and ropelength L/D",
                _ropelength, {}, "knot name or .fseries path"),
    Computation("mass", "ab initio particle mass (MeV) of a knot or link of the ideal database",
                _mass, {"resolution": 4000, "iterations": 1000, "timestep": 0.01, "relax": True}, "knot name or Id"),
    Computation("identify", "knot type of the curve (kvor.identify)",
                _identify, {}, "knot name or .fseries path"),
    Computation("hypvol", "hyperbolic volume of the knot complement",
                _hypvol, {}, "knot name, .fseries path or PD code"),
)}

_PRIMARY_KEYS = ("item", "path", "knot", "name", "pd")


def _call(computation: str | Callable[..., Any], params: Mapping[str, Any], item: Any) -> dict[str, Any]:
    """Result columns of one item."""
    if callable(computation):
        return _result_columns(computation(item))
    comp = COMPUTATIONS[computation]
    kwargs = dict(comp.defaults)
    kwargs.update(params)
    primary = item
    if isinstance(item, Mapping):  # a grid row: one input, the rest are parameters
        row = dict(item)
        found = [k for k in _PRIMARY_KEYS if k in row]
        if len(found) != 1:
            raise ValueError(f"a grid row for {comp.name!r} needs exactly one of {', '.join(_PRIMARY_KEYS)}")
        primary = row.pop(found[0])
        kwargs.update(row)
    unknown = set(kwargs) - set(comp.defaults)
    if unknown:
        raise TypeError(f"{comp.name!r} takes no parameter {', '.join(sorted(unknown))}"
                        f" (it takes: {', '.join(comp.defaults) or 'none'})")
    return _result_columns(comp.function(primary, **kwargs))


def _result_columns(result: Any) -> dict[str, Any]:
    """Columns of a result: a mapping as it is, a record as its fields, anything else as
    ``value``."""
    if isinstance(result, Mapping):
        cols = dict(result)
    else:
        from kvor import records

        cols = records.asdict(result) if records.is_record(result) else {"value": result}
    out: dict[str, Any] = {}
    for k, v in cols.items():
        v = _plain(v)
        if isinstance(v, dict):
            v = json.dumps(v, sort_keys=True)
        out[str(k)] = v
    return out


# --- one chunk, on whatever runs it ----------------------------------------------------------

_env_lock = threading.Lock()


def _use_threads(threads: int | None) -> None:
    """Set the library's thread count for this process (read by the core on every call)."""
    if threads is None:
        return
    value = str(int(threads))
    if os.environ.get("KVOR_NUM_THREADS") != value:
        with _env_lock:
            os.environ["KVOR_NUM_THREADS"] = value


def _input_columns(item: Any) -> dict[str, Any]:
    cols: dict[str, Any] = {"item": item_key(item)}
    if isinstance(item, Mapping):
        for k, v in item.items():
            v = _plain(v)
            cols[str(k) if str(k) != "item" else "item_value"] = (
                json.dumps(v, sort_keys=True) if isinstance(v, (dict, list)) else v)
    return cols


def _row(computation: str | Callable[..., Any], params: Mapping[str, Any], item: Any) -> dict[str, Any]:
    row = _input_columns(item)
    t0 = time.perf_counter()
    try:
        results = _call(computation, params, item)
        error = None
    except Exception as exc:  # one bad item gives an error row, never stops the run
        results = {}
        error = f"{type(exc).__name__}: {exc}"
    seconds = time.perf_counter() - t0
    for k, v in results.items():
        row[k if k not in row else f"result_{k}"] = v
    row["seconds"] = seconds
    row["error"] = error
    return row


def run_chunk(computation: str | Callable[..., Any], params: Mapping[str, Any], items: Sequence[Any],
              threads: int | None) -> list[dict[str, Any]]:
    """Rows of a chunk of items (runs on a worker)."""
    _use_threads(threads)
    return [_row(computation, params, item) for item in items]


# --- output ----------------------------------------------------------------------------------

_RUN_FILE = "_kvor_batch_run.json"  # computation and parameters of the rows (Parquet readers skip "_" files)


class _Sink:
    """Parquet dataset written part by part (each part renamed into place when complete)."""

    def __init__(self, out: str | os.PathLike[str] | None, resume: bool, what: dict[str, Any]) -> None:
        self.path = None if out is None else os.fspath(out)
        self.done: dict[str, dict[str, Any]] = {}
        self.run_id = f"{time.strftime('%Y%m%dT%H%M%S')}-{uuid.uuid4().hex[:8]}"
        self.count = 0
        if self.path is None:
            return
        _require("pyarrow", "Parquet output")
        if os.path.isfile(self.path):
            raise FileExistsError(f"kvor.batch: {self.path!r} is a file; the output is a directory of parts")
        run_file = os.path.join(self.path, _RUN_FILE)
        if _parts(self.path):
            if not resume:
                raise FileExistsError(f"kvor.batch: {self.path!r} already holds results; pass resume=True "
                                      "(--resume) to continue that run, or choose another output")
            if os.path.isfile(run_file):
                with open(run_file, encoding="utf-8") as f:
                    before = json.load(f)
                if before != what:
                    raise ValueError(f"kvor.batch: {self.path!r} holds the results of {before}, "
                                     f"not of {what}; resume with the same computation and parameters")
            self.done = _latest_rows(_parts(self.path))
        os.makedirs(self.path, exist_ok=True)
        with open(run_file, "w", encoding="utf-8") as f:
            json.dump(what, f, sort_keys=True)

    def write(self, rows: list[dict[str, Any]], name: str | None = None) -> None:
        if self.path is None or not rows:
            return
        import pyarrow as pa  # type: ignore[import-untyped, unused-ignore]
        import pyarrow.parquet as pq  # type: ignore[import-untyped, unused-ignore]

        uniform = _uniform(rows)
        columns = {}
        for column in uniform[0]:
            values = [r[column] for r in uniform]
            try:
                columns[column] = pa.array(values)
            except (pa.ArrowInvalid, pa.ArrowTypeError):  # mixed types: keep them as text
                columns[column] = pa.array([None if v is None else v if isinstance(v, str) else json.dumps(v)
                                          for v in values])
        table = pa.table(columns)
        name = name or f"part-{self.run_id}-{self.count:06d}.parquet"
        tmp = os.path.join(self.path, f".{name}.tmp")
        pq.write_table(table, tmp)
        os.replace(tmp, os.path.join(self.path, name))
        self.count += 1


    def consolidate(self, order: Sequence[str]) -> None:
        """Replace the parts of a finished run by one part with one schema, rows in item order,
        so that any Parquet reader reads the directory (the old parts go once it is in place)."""
        if self.path is None:
            return
        parts = _parts(self.path)
        if len(parts) < 2:
            return
        rows = _latest_rows(parts)
        position = {k: i for i, k in enumerate(order)}
        ordered = sorted(rows.values(), key=lambda r: position.get(r["item"], len(position)))
        self.write(ordered, name=f"part-{self.run_id}-all.parquet")
        for part in parts:
            os.remove(part)


def _uniform(rows: list[dict[str, Any]]) -> list[dict[str, Any]]:
    """Rows with the same columns (missing ones None), in first-seen order."""
    columns: dict[str, None] = {}
    for r in rows:
        columns.update(dict.fromkeys(r))
    # the bookkeeping columns last
    for c in ("seconds", "error"):
        columns.pop(c, None)
        columns[c] = None
    return [{c: r.get(c) for c in columns} for r in rows]


def _parts(path: str) -> list[str]:
    if not os.path.isdir(path):
        return []
    return sorted(os.path.join(path, p) for p in os.listdir(path) if p.startswith("part-") and p.endswith(".parquet"))


def _latest_rows(parts: Sequence[str]) -> dict[str, dict[str, Any]]:
    """Rows of the parts by item (a later part wins, e.g. after an interrupted consolidation)."""
    import pyarrow.parquet as pq  # type: ignore[import-untyped, unused-ignore]

    rows: dict[str, dict[str, Any]] = {}
    for part in parts:
        for row in pq.read_table(part).to_pylist():
            rows[row["item"]] = row
    return rows


def read(path: str | os.PathLike[str]) -> Any:
    """The rows written to ``path`` by :func:`run` as a pandas DataFrame, also while a run is
    going or after it stopped (its parts may then differ in their columns, e.g. a part of error
    rows only; missing values are None/NaN). A finished run leaves one part, which any Parquet
    reader reads (``pandas.read_parquet(path)``)."""
    pd = _require("pandas", "tables")
    _require("pyarrow", "Parquet output")
    rows = list(_latest_rows(_parts(os.fspath(path))).values())
    return pd.DataFrame(_uniform(rows)) if rows else pd.DataFrame(columns=["item", "seconds", "error"])


def _require(module: str, what: str) -> Any:
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError as exc:
        raise ImportError(f"kvor.batch: {what} need {module} (pip install 'kvor-core[scale]')") from exc


# --- progress --------------------------------------------------------------------------------

class _Progress:
    def __init__(self, total: int, initial: int, show: bool | None, label: str) -> None:
        self.bar: Any = None
        if not (sys.stderr.isatty() if show is None else show):
            return
        try:
            from tqdm.auto import tqdm  # type: ignore[import-untyped, unused-ignore]
        except ImportError:
            if show:
                raise ImportError("kvor.batch: progress bars need tqdm (pip install 'kvor-core[scale]')") from None
            return
        self.bar = tqdm(total=total, initial=initial, desc=label, unit="item", dynamic_ncols=True)

    def update(self, n: int, errors: int) -> None:
        if self.bar is not None:
            self.bar.update(n)
            if errors:
                self.bar.set_postfix(errors=errors)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


# --- the run ---------------------------------------------------------------------------------

def run(
    computation: str | Callable[..., Any],
    items: Iterable[Any],
    *,
    params: Mapping[str, Any] | None = None,
    executor: cf.Executor | Any = None,
    scheduler: Any = None,
    workers: int | None = None,
    cores: int | None = None,
    chunk_size: int | None = None,
    out: str | os.PathLike[str] | None = None,
    resume: bool = False,
    progress: bool | None = None,
) -> Any:
    """Run ``computation`` on every item; return a pandas DataFrame with one row per item.

    Parameters
    ----------
    computation : str or callable
        A name of :data:`COMPUTATIONS` or a function of one item returning a dict of columns
        (or a record, or one value). On processes and clusters it must be picklable.
    items : iterable
        Paths, knot names, grid rows (dicts) or anything ``computation`` takes. Items with the
        same :func:`item_key` are computed once.
    params : mapping, optional
        Parameters of a named computation (its defaults otherwise); grid rows override them.
    executor : concurrent.futures.Executor or dask.distributed.Client, optional
        Where to run. Nothing (and no ``scheduler``/``workers``) runs serially in this process.
    scheduler : str, optional
        Address of a Dask scheduler to connect to.
    workers : int, optional
        Start a Dask ``LocalCluster`` of this many single-threaded worker processes.
    cores : int, optional
        Cores the run may use (default: those of this machine, or of each Dask host); each task
        slot gets ``cores // slots`` library threads (``KVOR_NUM_THREADS``).
    chunk_size : int, optional
        Items per task (default: about eight tasks per slot, at most 64 items each).
    out : path, optional
        Parquet dataset (a directory of parts) written as chunks finish.
    resume : bool
        Skip the items that ``out`` already holds.
    progress : bool, optional
        tqdm progress bar (default: when standard error is a terminal).

    Ctrl-C stops the run: the chunks already written stay in ``out`` and KeyboardInterrupt is
    raised again.
    """
    pd = _require("pandas", "tables")
    if isinstance(computation, str) and computation not in COMPUTATIONS:
        raise ValueError(f"kvor.batch: unknown computation {computation!r}; "
                         f"known: {', '.join(COMPUTATIONS)}")
    if not isinstance(computation, str) and not callable(computation):
        raise TypeError("kvor.batch: computation must be a name or a function of one item")
    params = dict(params or {})
    if isinstance(computation, str):
        unknown = set(params) - set(COMPUTATIONS[computation].defaults)
        if unknown:
            raise TypeError(f"kvor.batch: {computation!r} takes no parameter {', '.join(sorted(unknown))}")
    if sum(x is not None for x in (executor, scheduler, workers)) > 1:
        raise ValueError("kvor.batch: give at most one of executor, scheduler and workers")
    if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int) or workers < 1):
        raise ValueError(f"kvor.batch: workers must be a positive int, got {workers!r}")
    if chunk_size is not None and (isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1):
        raise ValueError(f"kvor.batch: chunk_size must be a positive int, got {chunk_size!r}")

    keyed: dict[str, Any] = {}
    for item in items:
        keyed.setdefault(item_key(item), item)
    order = list(keyed)

    what = {"computation": computation if isinstance(computation, str) else
            f"{getattr(computation, '__module__', '?')}.{getattr(computation, '__qualname__', repr(computation))}",
            "params": _plain(params)}
    sink = _Sink(out, resume, what)
    todo = [(k, keyed[k]) for k in order if k not in sink.done]
    rows: dict[str, dict[str, Any]] = {k: sink.done[k] for k in order if k in sink.done}
    label = computation if isinstance(computation, str) else getattr(computation, "__name__", "batch")
    bar = _Progress(len(order), len(rows), progress, label)
    try:
        if todo:
            runner = _Runner(computation, params, todo, sink, rows, bar, chunk_size)
            if executor is None and scheduler is None and workers is None:
                runner.serial()
            elif isinstance(executor, cf.Executor):
                runner.on_executor(executor, cores)
            else:
                runner.on_dask(executor if executor is not None else scheduler, workers, cores)
        sink.consolidate(order)
    finally:
        bar.close()
    table = pd.DataFrame(_uniform([rows[k] for k in order if k in rows]))
    return table


def _outcome(fut: Any) -> tuple[Any, Any]:
    """A finished future with its result, or with the exception its task raised."""
    try:
        return fut, fut.result()
    except Exception as exc:
        return fut, exc


def _default_chunk(n: int, slots: int) -> int:
    return max(1, min(64, math.ceil(n / (8 * max(1, slots)))))


class _Runner:
    """Submits chunks, writes finished ones, keeps the rows."""

    def __init__(self, computation: str | Callable[..., Any], params: dict[str, Any],
                 todo: list[tuple[str, Any]], sink: _Sink, rows: dict[str, dict[str, Any]],
                 bar: _Progress, chunk_size: int | None) -> None:
        self.computation = computation
        self.params = params
        self.todo = todo
        self.sink = sink
        self.rows = rows
        self.bar = bar
        self.chunk_size = chunk_size
        self.errors = 0

    def _chunks(self, slots: int) -> Iterator[list[Any]]:
        size = self.chunk_size or _default_chunk(len(self.todo), slots)
        items = [item for _, item in self.todo]
        for i in range(0, len(items), size):
            yield items[i:i + size]

    def _take(self, new_rows: list[dict[str, Any]]) -> None:
        self.sink.write(new_rows)
        for r in new_rows:
            self.rows[r["item"]] = r
        errors = sum(r["error"] is not None for r in new_rows)
        self.errors += errors
        self.bar.update(len(new_rows), self.errors)

    def _failed(self, items: Sequence[Any], exc: BaseException) -> list[dict[str, Any]]:
        """Error rows for items whose task itself failed (a worker lost, say)."""
        out = []
        for item in items:
            row = _input_columns(item)
            row["seconds"] = math.nan
            row["error"] = f"{type(exc).__name__}: {exc}"
            out.append(row)
        return out

    def serial(self) -> None:
        # Parts of about a chunk or five seconds of work, whichever comes first; an
        # interrupted part is written before KeyboardInterrupt goes on.
        size = self.chunk_size or 64
        pending: list[dict[str, Any]] = []
        started = time.monotonic()
        try:
            for _, item in self.todo:
                pending.append(_row(self.computation, self.params, item))
                if len(pending) >= size or time.monotonic() - started > 5.0:
                    self._take(pending)
                    pending, started = [], time.monotonic()
        finally:
            self._take(pending)

    def _drive(self, submit: Callable[[list[Any]], Any], wait_one: Callable[[set[Any]], tuple[Any, Any]],
               cancel: Callable[[set[Any]], None], slots: int) -> None:
        """Keep up to 2 x slots chunks in flight; a chunk whose task fails is resubmitted item
        by item, and an item whose own task fails gets an error row."""
        chunks = self._chunks(slots)
        retry: list[list[Any]] = []
        in_flight: dict[Any, list[Any]] = {}
        try:
            while True:
                while len(in_flight) < 2 * slots:
                    chunk = retry.pop() if retry else next(chunks, None)
                    if chunk is None:
                        break
                    in_flight[submit(chunk)] = chunk
                if not in_flight:
                    return
                fut, outcome = wait_one(set(in_flight))
                chunk = in_flight.pop(fut)
                if isinstance(outcome, BaseException):
                    if isinstance(outcome, (KeyboardInterrupt, SystemExit)):
                        raise outcome
                    if len(chunk) > 1:
                        retry.extend([item] for item in reversed(chunk))
                    else:
                        self._take(self._failed(chunk, outcome))
                else:
                    self._take(outcome)
        except BaseException:
            cancel(set(in_flight))
            raise

    def on_executor(self, executor: cf.Executor, cores: int | None) -> None:
        from kvor._batch_dask import machine_cores, worker_threads

        slots = int(getattr(executor, "_max_workers", 0) or machine_cores())
        threads = worker_threads(cores or machine_cores(), slots)

        def submit(chunk: list[Any]) -> Any:
            return executor.submit(run_chunk, self.computation, self.params, chunk, threads)

        def wait_one(futures: set[Any]) -> tuple[Any, Any]:
            done, _ = cf.wait(futures, return_when=cf.FIRST_COMPLETED)
            return _outcome(min(done, key=id))

        def cancel(futures: set[Any]) -> None:
            for f in futures:
                f.cancel()

        self._drive(submit, wait_one, cancel, slots)

    def on_dask(self, scheduler: Any, workers: int | None, cores: int | None) -> None:
        from kvor._batch_dask import import_distributed, make_client

        distributed = import_distributed()
        client, owned, threads = make_client(scheduler, workers, cores)
        try:
            slots = max(1, sum(client.nthreads().values()))
            if self.bar.bar is not None and client.dashboard_link:
                self.bar.bar.write(f"Dask dashboard: {client.dashboard_link}")
            completed = distributed.as_completed(with_results=False)

            def submit(chunk: list[Any]) -> Any:
                fut = client.submit(run_chunk, self.computation, self.params, chunk, threads, pure=False)
                completed.add(fut)
                return fut

            def wait_one(futures: set[Any]) -> tuple[Any, Any]:
                return _outcome(next(completed))

            def cancel(futures: set[Any]) -> None:
                if futures:
                    client.cancel(list(futures))

            self._drive(submit, wait_one, cancel, slots)
        finally:
            if owned:
                client.close()


def distributed() -> Any:
    """The module ``dask.distributed``, imported so that an installed SnapPy (whose top-level
    module is also named ``snappy``) does not break it."""
    from kvor._batch_dask import import_distributed

    return import_distributed()


def local_client(workers: int | None = None, *, cores: int | None = None) -> Any:
    """A ``dask.distributed.Client`` of a new ``LocalCluster``: ``workers`` single-threaded
    processes (default one per core), each running the library on ``cores // workers``
    threads; works with SnapPy installed. Pass it as ``executor``; closing it closes the
    cluster."""
    from kvor._batch_dask import local_client as make

    return make(workers, cores=cores)
