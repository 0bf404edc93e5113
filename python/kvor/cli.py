"""The ``kvor`` command line.

    kvor batch COMPUTATION INPUT --out results.parquet [--scheduler ADDRESS | --workers N] [--resume]
    kvor dask-worker SCHEDULER [options of dask worker]

INPUT is a directory (its ``.fseries`` files, the whole tree), one file, ``knots`` or
``knots:N`` (the compiled-in knots, or those with N crossings), a ``.json`` file holding a
parameter grid (an object of lists) or a list of items, or a text file with one item a line.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Sequence
from typing import Any

__all__ = ["main"]


def _computation_lines() -> str:
    from kvor.batch import COMPUTATIONS

    width = max(len(n) for n in COMPUTATIONS)
    return "\n".join(f"  {c.name:<{width}}  {c.summary} [{c.item}]" for c in COMPUTATIONS.values())


def _value(text: str) -> Any:
    try:
        return json.loads(text)
    except ValueError:
        return text


def _params(pairs: Sequence[str]) -> dict[str, Any]:
    out: dict[str, Any] = {}
    for pair in pairs:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            raise ValueError(f"--param expects NAME=VALUE, got {pair!r}")
        out[name] = _value(value)
    return out


def _items(spec: str, pattern: str, recursive: bool) -> list[Any]:
    from kvor import batch

    if spec == "knots" or spec.startswith("knots:"):
        crossings = spec.partition(":")[2]
        if crossings and not crossings.isdigit():
            raise ValueError(f"expected knots or knots:N with N a crossing number, got {spec!r}")
        return batch.knots(int(crossings) if crossings else None)
    if os.path.isdir(spec):
        return batch.files(spec, pattern, recursive=recursive)
    if not os.path.isfile(spec):
        raise FileNotFoundError(f"no such directory or file: {spec!r} (or give knots, knots:N)")
    if spec.endswith(".json"):
        with open(spec, encoding="utf-8") as f:
            data = json.load(f)
        if isinstance(data, dict):
            return batch.grid(data)
        if isinstance(data, list):
            return data
        raise ValueError(f"{spec}: expected an object of lists (a grid) or a list of items")
    if spec.endswith(".fseries"):
        return [spec]
    with open(spec, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def _parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="kvor", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Knotted vortex filaments and the KVOR particle model.",
        epilog="computations (kvor batch COMPUTATION ...):\n" + _computation_lines())
    sub = top.add_subparsers(dest="command", metavar="COMMAND")
    b = sub.add_parser(
        "batch", formatter_class=argparse.RawDescriptionHelpFormatter,
        help="run a computation over files, knots or a parameter grid; one row per item",
        description="Run COMPUTATION on every item of INPUT; one row per item (inputs, results, "
                    "seconds, error). INPUT: a directory (its files matching --glob, whole tree), "
                    "a file, knots, knots:N, a .json grid (object of lists) or item list, or a "
                    "text file of items.",
        epilog="computations:\n" + _computation_lines())
    b.add_argument("computation", metavar="COMPUTATION")
    b.add_argument("input", metavar="INPUT")
    b.add_argument("--out", help="Parquet dataset (a directory of parts) written as items finish; "
                                 "without it the table goes to standard output as CSV")
    where = b.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="address of a running Dask scheduler")
    where.add_argument("--workers", type=int, metavar="N", help="start a local Dask cluster of N processes")
    b.add_argument("--cores", type=int, metavar="N", help="cores to share among the workers (default: all)")
    b.add_argument("--resume", action="store_true", help="skip the items that --out already holds")
    b.add_argument("--param", action="append", default=[], metavar="NAME=VALUE",
                   help="parameter of the computation (repeatable; VALUE read as JSON when it parses)")
    b.add_argument("--glob", default="*.fseries", metavar="PATTERN", help="file pattern in a directory")
    b.add_argument("--no-recursive", action="store_true", help="only the top directory")
    b.add_argument("--chunk-size", type=int, metavar="N", help="items per task")
    b.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                   help="progress bar (default: when standard error is a terminal)")
    sub.add_parser("dask-worker", add_help=False,
                   help="a Dask worker (the arguments of 'dask worker') that runs beside SnapPy; "
                        "for cluster managers: python -m kvor.cli dask-worker SCHEDULER ...")
    return top


def main(argv: Sequence[str] | None = None) -> int:
    """Entry point of the ``kvor`` console script; returns the exit status."""
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv[:1] == ["dask-worker"]:
        from kvor._batch_dask import dask_worker

        return dask_worker(argv[1:])
    parser = _parser()
    args = parser.parse_args(argv)
    if args.command is None:
        parser.print_help()
        return 2
    from kvor import batch

    if args.computation not in batch.COMPUTATIONS:
        parser.error(f"unknown computation {args.computation!r}; known: {', '.join(batch.COMPUTATIONS)}")
    try:
        items = _items(args.input, args.glob, not args.no_recursive)
        table = batch.run(args.computation, items, params=_params(args.param), scheduler=args.scheduler,
                          workers=args.workers, cores=args.cores, chunk_size=args.chunk_size,
                          out=args.out, resume=args.resume, progress=args.progress)
    except KeyboardInterrupt:
        where = f"; rows written so far are in {args.out} (rerun with --resume)" if args.out else ""
        print(f"kvor batch: interrupted{where}", file=sys.stderr)
        return 130
    except (OSError, ValueError, TypeError, ImportError, KeyError) as exc:
        print(f"kvor batch: {exc}", file=sys.stderr)
        return 1
    errors = int(table["error"].notna().sum()) if len(table) else 0
    if args.out:
        print(f"kvor batch: {len(table)} rows ({errors} with errors) in {args.out}", file=sys.stderr)
    else:
        table.to_csv(sys.stdout, index=False)
        if errors:
            print(f"kvor batch: {errors} of {len(table)} items failed (see the error column)", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
