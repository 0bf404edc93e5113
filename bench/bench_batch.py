"""kvor.batch scale-out: helicity of generated .fseries files and masses of the compiled-in
knots, serially in this process (one library thread: the reference) and on a local Dask cluster
of 1 and 2 single-threaded workers. Prints throughput, speed-up over the serial run, efficiency
(speed-up / workers), overhead per item (worker-seconds beyond the serial time), the median
compute time of one item where it ran, and a paper
estimate for 10^6 files on 100 workers from those figures.

    python bench/bench_batch.py [--files 2000] [--max-crossings 10]
"""
import argparse
import os
import tempfile
import time

import numpy as np

import kvor
import kvor.batch as kb
from harness import fmt

# Helicity at the core's defaults; masses at a reduced resolution (the full model takes
# seconds per knot, O(resolution^2) per relaxation step).
HELICITY = {"grid_size": 32, "spacing": 0.1, "interior_margin": 8, "nsamples": 1000}
MASS = {"resolution": 400, "iterations": 100}


def make_files(root, count, seed=20261211):
    """``count`` .fseries files: the compiled-in .fseries curves in turn, every coefficient
    perturbed by a relative 1e-3 (seeded), spread over ten subdirectories."""
    rng = np.random.default_rng(seed)
    curves = [kvor.knot(k, source="fseries") for k in kvor.fseries_keys()]
    for i in range(count):
        c = curves[i % len(curves)]
        scale = 1e-3 * np.abs(c.a).max()
        a = c.a + scale * rng.standard_normal(c.a.shape)
        b = c.b + scale * rng.standard_normal(c.b.shape)
        sub = os.path.join(root, f"d{i % 10}")
        os.makedirs(sub, exist_ok=True)
        kvor.write_fseries(os.path.join(sub, f"knot.{c.name}_{i:05d}.fseries"),
                           [kvor.FourierCurve(a, b, name=c.name)])
    return kb.files(root)


def timed(computation, items, params, workers):
    """Wall time of one batch run (cluster start-up excluded) and its table."""
    if workers == 0:
        t0 = time.perf_counter()
        table = kb.run(computation, items, params=params, progress=False)
        return time.perf_counter() - t0, table
    client = kb.local_client(workers, cores=workers)
    try:
        client.submit(sum, [1]).result()  # workers up
        t0 = time.perf_counter()
        # cores=workers: each task gets one library thread, as the serial reference has (on an
        # existing client kb.run otherwise shares all of the host's cores among its task slots)
        table = kb.run(computation, items, params=params, executor=client, cores=workers, progress=False)
        return time.perf_counter() - t0, table
    finally:
        client.close()


def same_numbers(a, b):
    cols = [c for c in a.columns if c not in ("item", "seconds", "error")]
    return list(a["item"]) == list(b["item"]) and np.array_equal(
        a[cols].to_numpy(float), b[cols].to_numpy(float), equal_nan=True)


def bench(title, computation, items, params):
    print(f"\n== {title}: {len(items)} items ==")
    print(f"{'run':<22} {'wall':>10} {'items/s':>9} {'speed-up':>9} {'efficiency':>10} {'overhead/item':>14} "
          f"{'median item':>12}  same numbers")
    timed(computation, items[:20], params, 0)  # warm the file cache and the core's tables
    serial, ref = timed(computation, items, params, 0)
    errors = int(ref["error"].notna().sum())
    figures = {}
    for workers in (0, 1, 2):
        wall, table = (serial, ref) if workers == 0 else timed(computation, items, params, workers)
        n = max(1, workers)
        speedup = serial / wall
        overhead = (wall * n - serial) / len(items)
        figures[workers] = (wall, speedup / n, overhead)
        name = "serial (reference)" if workers == 0 else f"LocalCluster {workers} worker{'s' if workers > 1 else ''}"
        print(f"{name:<22} {fmt(wall):>10} {len(items) / wall:>9.1f} {speedup:>8.2f}x {speedup / n:>10.2f} "
              f"{fmt(overhead) if workers else '-':>14} {fmt(table['seconds'].median()):>12}  "
              f"{same_numbers(table, ref) if workers else '-'}")
    print(f"error rows: {errors}; serial wall time per item {fmt(serial / len(items))}; 'median item' is the "
          "compute time of one item where it ran (higher on workers than serially means the cores were "
          "contended, not scheduling overhead)")
    return serial / len(items), figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--max-crossings", type=int, default=10)
    args, _ = parser.parse_known_args()  # run_all.py passes benchmark names
    os.environ["KVOR_NUM_THREADS"] = "1"  # the serial reference on one core, like each worker
    print(f"machine: {os.cpu_count()} cores (shared: other jobs may run at the same time)")
    with tempfile.TemporaryDirectory() as root:
        t0 = time.perf_counter()
        paths = make_files(root, args.files)
        print(f"generated {len(paths)} .fseries files in {fmt(time.perf_counter() - t0)}")
        per_item, figures = bench("helicity of .fseries files", "helicity", paths, HELICITY)
    names = [n for c in range(3, args.max_crossings + 1) for n in kb.knots(c)]
    bench(f"mass of the compiled-in knots up to {args.max_crossings} crossings "
          f"(resolution {MASS['resolution']}, {MASS['iterations']} relaxation steps)", "mass", names, MASS)

    # Paper estimate: 10^6 helicity files on 100 workers, at the per-item time and the
    # efficiency measured with 2 workers (and the overhead per item it implies).
    wall2, eff2, overhead2 = figures[2]
    files, workers = 10**6, 100
    estimate = files * (per_item + max(overhead2, 0.0)) / workers
    print(f"\n10^6 files on 100 workers (paper estimate): {files} x ({fmt(per_item)} + {fmt(max(overhead2, 0.0))} "
          f"overhead) / {workers} = {estimate / 60:.1f} min; efficiency assumed as measured with 2 workers "
          f"({eff2:.2f}); excludes reading the files from a shared file system and the scheduler's limit "
          f"(about {files // 64} tasks of 64 items, a few thousand tasks/s).")


if __name__ == "__main__":
    main()
