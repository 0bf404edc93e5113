"""Dask side of :mod:`kvor.batch`: importing ``distributed`` next to SnapPy, clients, clusters.

SnapPy installs a top-level module named ``snappy``, the name of the compression package that
``distributed`` probes at import time (``snappy.compress``); with SnapPy installed the probe
fails with an AttributeError that ``distributed`` does not expect, and ``import
dask.distributed`` fails. :func:`import_distributed` hides the name ``snappy`` while
``distributed`` loads, so the probe sees an ImportError and snappy compression is simply not
offered (zlib, lz4 and zstandard are unaffected). Worker processes of a cluster we start are
forked from a forkserver that ran the same import first.
"""

from __future__ import annotations

import importlib
import multiprocessing
import os
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

__all__ = ["dask_worker", "import_distributed", "local_client", "machine_cores", "make_client", "use_forkserver",
           "worker_threads"]

_MISSING = object()


@contextmanager
def _snappy_hidden() -> Iterator[None]:
    """While active, ``import snappy`` raises ImportError unless the module already imported
    is a compression library (one with ``compress``)."""
    saved = sys.modules.get("snappy", _MISSING)
    if saved is not _MISSING and saved is not None and hasattr(saved, "compress"):
        yield
        return
    sys.modules["snappy"] = None  # type: ignore[assignment]
    try:
        yield
    finally:
        if saved is _MISSING:
            sys.modules.pop("snappy", None)
        else:
            sys.modules["snappy"] = saved  # type: ignore[assignment]


def import_distributed() -> Any:
    """``dask.distributed``, imported so that an installed SnapPy does not break it.

    Raises
    ------
    ImportError
        dask or distributed is not installed (``pip install kvor-core[scale]``).
    """
    if "distributed.protocol.compression" not in sys.modules:
        with _snappy_hidden():
            try:
                importlib.import_module("distributed.protocol.compression")
            except ImportError as exc:
                raise ImportError(
                    "kvor.batch: running on Dask needs dask[distributed] "
                    "(pip install 'kvor-core[scale]')") from exc
    return importlib.import_module("dask.distributed")


def _start_forkserver() -> None:
    """Start this process's forkserver with this module and ``distributed`` preloaded, so that
    the worker processes forked from it never import ``distributed`` themselves.

    A forkserver that is already running keeps its own preload list; the clusters it forks are
    only safe if it has already imported ``distributed`` (or SnapPy is not installed).
    """
    from multiprocessing import forkserver

    ctx = multiprocessing.get_context("forkserver")
    ctx.set_forkserver_preload(["kvor._batch_preload", "numpy", "_bindings", "kvor"])
    forkserver.ensure_running()


def use_forkserver() -> None:
    """Make the worker processes that ``distributed`` starts in this process fork from a
    forkserver that has imported ``distributed`` safely."""
    import dask

    if "forkserver" not in multiprocessing.get_all_start_methods():
        return  # Windows: workers are spawned and import distributed themselves
    dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"})
    _start_forkserver()


def dask_worker(args: list[str]) -> int:
    """Run Dask's worker command line (``dask worker``) with ``args``, in a process that
    imports ``distributed`` safely and whose nanny forks its workers from such a forkserver.

    A leading ``-m distributed.cli.dask_worker`` is dropped, so that cluster managers that
    build ``PYTHON -m distributed.cli.dask_worker ...`` from a configured Python command can be
    given ``python -m kvor.cli dask-worker`` as that command.
    """
    if args[:2] == ["-m", "distributed.cli.dask_worker"]:
        args = args[2:]
    import_distributed()
    use_forkserver()
    from distributed.cli import dask_worker as cli

    try:
        cli.main(args=args, prog_name="kvor dask-worker", standalone_mode=False)
    except SystemExit as exc:
        return int(exc.code or 0)
    return 0


def machine_cores() -> int:
    """Cores this process may run on."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def worker_threads(cores: int, slots: int) -> int:
    """Library threads per task slot so that slots x threads does not exceed ``cores``."""
    return max(1, cores // max(1, slots))


def local_client(workers: int | None = None, *, cores: int | None = None) -> Any:
    """A Dask client of a new ``LocalCluster`` of ``workers`` single-threaded worker processes
    (default: one per core), each running the library on ``cores // workers`` threads. Closing
    the client closes the cluster."""
    distributed = import_distributed()
    cores = cores or machine_cores()
    n = cores if workers is None else workers
    if isinstance(n, bool) or not isinstance(n, int) or n < 1:
        raise ValueError(f"kvor.batch: workers must be a positive int, got {n!r}")
    use_forkserver()
    # Dashboard (and the HTTP endpoints) on a free port: several clusters may share a machine.
    return distributed.Client(n_workers=n, threads_per_worker=1, processes=True,
                              dashboard_address=":0",
                              env={"KVOR_NUM_THREADS": str(worker_threads(cores, n))})


def make_client(scheduler: Any, workers: int | None, cores: int | None) -> tuple[Any, bool, int]:
    """A Dask client for ``scheduler`` (a Client, an address, or None for a new local cluster of
    ``workers`` processes).

    Returns (client, whether the caller must close it, library threads per task).
    """
    distributed = import_distributed()
    if isinstance(scheduler, distributed.Client):
        client, owned = scheduler, False
    elif isinstance(scheduler, str):
        client, owned = distributed.Client(scheduler), True
    elif scheduler is None:
        client, owned = local_client(workers, cores=cores), True
    else:
        raise TypeError("kvor.batch: scheduler must be a dask.distributed.Client, an address "
                        f"string or None, got {type(scheduler).__name__}")
    return client, owned, _client_threads(client, cores)


def _host_cores() -> tuple[str, int]:
    import socket

    return socket.gethostname(), machine_cores()


def _client_threads(client: Any, cores: int | None) -> int:
    """Library threads per task on an existing cluster: the cores of each host (or ``cores``)
    shared by the task slots of the workers on it; the smallest share over the hosts."""
    slots_by_worker = dict(client.nthreads())
    if not slots_by_worker:
        return 1
    hosts = client.run(_host_cores)
    slots: dict[str, int] = {}
    host_cores: dict[str, int] = {}
    for addr, (host, n) in hosts.items():
        slots[host] = slots.get(host, 0) + int(slots_by_worker.get(addr, 1))
        host_cores[host] = cores or n
    return min(worker_threads(host_cores[h], slots[h]) for h in slots)
