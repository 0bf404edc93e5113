"""kvor.batch and the kvor command line: rows per item with per-item errors, the same numbers
serially, on process pools and on a local Dask cluster, resumable Parquet output, grids."""
import concurrent.futures as cf
import functools
import multiprocessing
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import _bindings
import kvor
import kvor.batch as kb

pd = pytest.importorskip("pandas")
pytest.importorskip("pyarrow")

SANITIZED = bool(os.environ.get("KVOR_SANITIZED"))
needs_processes = pytest.mark.skipif(SANITIZED, reason="worker processes do not run under the sanitizer runtime")

HELICITY = {"grid_size": 12, "spacing": 0.15, "interior_margin": 3, "nsamples": 160}
KNOTS = ["3_1", "4_1", "5_1", "5_2", "6_1"]
PYTHON_DIR = str(pathlib.Path(kvor.__file__).resolve().parents[1])


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """Five .fseries files of compiled-in knots in a two-level tree, one broken .fseries file
    and one file of another kind."""
    root = tmp_path_factory.mktemp("tree")
    (root / "sub" / "deeper").mkdir(parents=True)
    places = ["", "sub/", "sub/deeper/", "", "sub/"]
    for name, place in zip(KNOTS, places):
        curve = kvor.FourierCurve(_bindings.load_embedded_knot_block(name), name=name)
        curve.centered().save_fseries(root / f"{place}knot.{name}.fseries")
    (root / "sub" / "broken.fseries").write_text("this line holds no coefficients\n")
    (root / "notes.txt").write_text("not an item\n")
    return root


@pytest.fixture(scope="module")
def serial(tree):
    return kb.run("helicity", kb.files(tree), params=HELICITY)


@pytest.fixture(scope="module")
def client():
    if SANITIZED:
        pytest.skip("worker processes do not run under the sanitizer runtime")
    c = kb.local_client(2, cores=2)
    yield c
    c.close()


def numbers(table):
    cols = [c for c in table.columns if c not in ("item", "seconds", "error")]
    return cols, table[cols].to_numpy(dtype=float)


def assert_same_numbers(a, b):
    ca, na = numbers(a)
    cb, nb = numbers(b)
    assert ca == cb
    assert list(a["item"]) == list(b["item"])
    assert np.array_equal(na, nb, equal_nan=True)  # bit for bit, NaN where the item failed
    assert list(a["error"].isna()) == list(b["error"].isna())


def test_serial_gives_one_row_per_item_and_an_error_row_for_the_broken_file(tree, serial):
    paths = kb.files(tree)
    assert len(paths) == 6 and not any(p.endswith(".txt") for p in paths)
    assert list(serial["item"]) == paths
    bad = serial[serial["error"].notna()]
    assert list(bad["item"]) == [str(tree / "sub" / "broken.fseries")]
    assert bad["error"].iloc[0].startswith("RuntimeError: no blocks parsed from:")
    assert bad["a_mu"].isna().all()
    good = serial[serial["error"].isna()]
    assert (good["seconds"] > 0).all()
    one = _bindings.compute_helicity_from_fseries(paths[0], *HELICITY.values())
    row = good.iloc[0]
    assert (row["a_mu"], row["Hc"], row["Hm"], row["L"]) == (one.a_mu, one.Hc, one.Hm, one.L)


def test_identify_rows_name_the_knot_and_its_chirality(tmp_path):
    out = tmp_path / "ids.parquet"
    df = kb.run("identify", ["4_1", "7_4", "K11n42", "no_such"], out=out)
    assert list(df["name"][:3]) == ["4_1", "7_4", "11n_42"]
    assert df["amphichiral"][0] and df["known"][:3].all() and df["mirror"][1] in (True, False)
    assert df["error"][3].startswith("KeyError") and df["error"][:3].isna().all()
    assert pd.read_parquet(out)["knot"].tolist()[:3] == df["knot"].tolist()[:3]


def test_files_flat_and_pattern(tree):
    assert kb.files(tree, recursive=False) == sorted(str(p) for p in tree.glob("*.fseries"))
    assert kb.files(tree, "*.txt") == [str(tree / "notes.txt")]
    with pytest.raises(FileNotFoundError, match="no such directory"):
        kb.files(tree / "missing")


@needs_processes
def test_local_cluster_same_numbers_one_error_row_and_resume_skips_done_items(tree, serial, client, tmp_path):
    out = tmp_path / "helicity.parquet"
    first = kb.run("helicity", kb.files(tree), params=HELICITY, executor=client, out=out, chunk_size=2)
    assert_same_numbers(first, serial)
    assert first["error"].notna().sum() == 1
    assert_same_numbers(kb.read(out).sort_values("item", ignore_index=True),
                        serial.sort_values("item", ignore_index=True))

    # A finished run leaves one part that any Parquet reader takes.
    parts = list(out.glob("part-*.parquet"))
    assert len(parts) == 1 and len(pd.read_parquet(out)) == 6

    # Drop two rows (as if the run had stopped before them): a resumed run computes only those;
    # the kept rows come back with their timings untouched.
    import pyarrow.parquet as pq

    lost = {first["item"].iloc[1], first["item"].iloc[5]}
    whole = pq.read_table(parts[0])
    pq.write_table(whole.filter([i not in lost for i in whole.column("item").to_pylist()]), parts[0])
    again = kb.run("helicity", kb.files(tree), params=HELICITY, executor=client, out=out, resume=True)
    assert_same_numbers(again, serial)
    kept = ~again["item"].isin(lost)
    assert list(again.loc[kept, "seconds"]) == list(first.loc[kept, "seconds"])
    assert not set(again.loc[~kept, "seconds"]) & set(first.loc[~kept, "seconds"].dropna())
    with pytest.raises(FileExistsError, match="already holds results"):
        kb.run("helicity", kb.files(tree), params=HELICITY, executor=client, out=out)


@needs_processes
def test_cluster_workers_share_the_cores(client):
    threads = kb.run(functools.partial(os.getenv, "KVOR_NUM_THREADS"), ["unset"] * 1 + ["x"], executor=client)
    assert set(threads["value"]) == {"1"}  # 2 single-threaded workers on 2 cores


@needs_processes
def test_process_pool_same_numbers_and_threads(tree, serial):
    ctx = multiprocessing.get_context("spawn")
    with cf.ProcessPoolExecutor(2, mp_context=ctx) as pool:
        table = kb.run("helicity", kb.files(tree), params=HELICITY, executor=pool)
        threads = kb.run(functools.partial(os.getenv, "KVOR_NUM_THREADS"), ["a", "b", "c"],
                         executor=pool, cores=4)
    assert_same_numbers(table, serial)
    assert set(threads["value"]) == {"2"}  # 4 cores over 2 processes


def test_grid_is_the_product_and_rows_carry_their_parameters(tree):
    rows = kb.grid(path=["a", "b"], nsamples=[64, 128, 256])
    assert rows[:2] == [{"path": "a", "nsamples": 64}, {"path": "a", "nsamples": 128}] and len(rows) == 6
    paths = kb.files(tree)[:2]
    table = kb.run("metrics", kb.grid({"path": paths}, nsamples=[64, 128]), params={"skip": 2})
    assert list(zip(table["path"], table["nsamples"])) == [(p, n) for p in paths for n in (64, 128)]
    for _, row in table.iterrows():
        direct = _bindings.compute_curve_metrics_from_fseries(row["path"], int(row["nsamples"]), 2)
        assert (row["L"], row["reach_proxy"]) == (direct.L, direct.reach_proxy)
    assert table["L"].nunique() == 4
    with pytest.raises(TypeError, match="must be a list of values"):
        kb.grid(path="a.fseries")
    with pytest.raises(ValueError, match="split the grid"):
        kb.grid(a=range(10_000), b=range(10_000))


def _flaky(item):
    if item % 3 == 0:
        raise ValueError(f"bad item {item}")
    return {"square": item * item, "half": item / 2}


@pytest.mark.parametrize("executor", [None, "threads"])
def test_user_function_errors_stay_in_their_rows(executor):
    pool = cf.ThreadPoolExecutor(2) if executor else None
    try:
        table = kb.run(_flaky, range(1, 10), executor=pool, chunk_size=2)
    finally:
        if pool:
            pool.shutdown()
    assert list(table["item"]) == [str(i) for i in range(1, 10)]
    failed = table["error"].notna()
    assert list(table.loc[failed, "item"]) == ["3", "6", "9"]
    assert table.loc[failed, "error"].iloc[0] == "ValueError: bad item 3"
    assert list(table.loc[~failed, "square"]) == [1, 4, 16, 25, 49, 64]


@pytest.mark.parametrize("threads", [0, 2])
def test_ctrl_c_keeps_the_written_rows_and_resume_finishes(tmp_path, threads):
    out = tmp_path / "run.parquet"
    seen = []

    def twice(item):
        if item == 5 and not seen.count(None):
            raise KeyboardInterrupt
        seen.append(item)
        return {"twice": 2 * item}

    pool = cf.ThreadPoolExecutor(threads) if threads else None
    try:
        with pytest.raises(KeyboardInterrupt):
            kb.run(twice, range(8), out=out, executor=pool, chunk_size=100 if pool is None else 1)
    finally:
        if pool:
            pool.shutdown()
    written = set(kb.read(out)["item"].astype(int))
    if pool is None:
        assert written == {0, 1, 2, 3, 4}
    else:  # item 5 is submitted only after a finished chunk has been written
        assert written and 5 not in written
    seen[:] = [None]  # the interruption is over
    table = kb.run(twice, range(8), out=out, resume=True)
    assert sorted(seen[1:]) == sorted(set(range(8)) - written)
    assert list(table["twice"]) == [2 * i for i in range(8)]


def test_resume_refuses_other_parameters_and_progress_bar_counts_items(tmp_path, capsys):
    out = tmp_path / "r.parquet"
    kb.run(_flaky, range(1, 4), out=out, progress=True)
    assert "3/3" in capsys.readouterr().err
    with pytest.raises(ValueError, match="resume with the same computation and parameters"):
        kb.run("metrics", range(1, 4), out=out, resume=True)


@pytest.mark.parametrize("call, error, message", [
    (dict(computation="nope", items=[]), ValueError, "unknown computation 'nope'"),
    (dict(computation="metrics", items=[], params={"nsample": 3}), TypeError, "takes no parameter nsample"),
    (dict(computation="metrics", items=[], workers=0), ValueError, "workers must be a positive int"),
    (dict(computation="metrics", items=[], workers=2, scheduler="tcp://x:1"), ValueError, "at most one of"),
    (dict(computation="metrics", items=[], chunk_size=0), ValueError, "chunk_size must be a positive int"),
    (dict(computation=3, items=[]), TypeError, "computation must be a name or a function"),
])
def test_malformed_calls_raise_clear_errors(call, error, message):
    with pytest.raises(error, match=message):
        kb.run(**call)


def test_columns_of_mixed_types_are_written_as_text(tmp_path):
    out = tmp_path / "mixed.parquet"
    table = kb.run(lambda item: {"v": item}, [1, "x", True, [1.5, 2]], out=out, chunk_size=10)
    assert list(table["v"]) == [1, "x", True, [1.5, 2]]
    assert list(kb.read(out)["v"]) == ["1", "x", "true", "[1.5, 2]"]


def test_grid_row_without_an_input_is_an_error_row():
    table = kb.run("metrics", [{"nsamples": 10}])
    assert "needs exactly one of" in table["error"].iloc[0]


def _python(*args, env=None, **kw):
    env = dict(os.environ, **(env or {}))
    env["PYTHONPATH"] = os.pathsep.join([PYTHON_DIR, env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, env=env, timeout=120, **kw)


def test_import_kvor_and_batch_without_the_scale_extra():
    code = (
        "import sys\n"
        "class Block:\n"
        "    def find_spec(self, name, path=None, target=None):\n"
        "        if name.split('.')[0] in ('dask', 'distributed', 'pandas', 'pyarrow', 'tqdm'):\n"
        "            raise ImportError(name)\n"
        "sys.meta_path.insert(0, Block())\n"
        "import kvor, kvor.batch, kvor.cli\n"
        "assert kvor.batch.grid(a=[1, 2]) == [{'a': 1}, {'a': 2}]\n"
        "try:\n"
        "    kvor.batch.run('metrics', [])\n"
        "except ImportError as e:\n"
        "    print(e)\n"
    )
    r = _python("-c", code)
    assert r.returncode == 0, r.stderr
    assert "need pandas (pip install 'kvor-core[scale]')" in r.stdout


@needs_processes
def test_distributed_imports_beside_snappy():
    import importlib.util

    if importlib.util.find_spec("snappy") is None:
        pytest.skip("SnapPy is not installed")
    code = (
        "import sys, snappy\n"
        "if hasattr(snappy, 'compress'):\n"
        "    sys.exit(3)  # the compression library, not SnapPy\n"
        "import kvor.batch\n"
        "d = kvor.batch.distributed()\n"
        "assert sys.modules['snappy'] is snappy and hasattr(snappy, 'Manifold')\n"
        "from distributed.protocol.compression import compressions\n"
        "assert 'snappy' not in compressions\n"
        "print(d.Client.__name__)\n"
    )
    r = _python("-c", code)
    if r.returncode == 3:
        pytest.skip("the installed snappy is the compression library, not SnapPy")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "Client"


@needs_processes
def test_workers_started_by_command_line_on_a_scheduler(tree, serial, tmp_path):
    """How cluster managers start workers: `PYTHON -m distributed.cli.dask_worker ADDRESS ...`
    with PYTHON set to `python -m kvor.cli dask-worker` (a venv with SnapPy installed)."""
    distributed = kb.distributed()
    with distributed.LocalCluster(n_workers=0, dashboard_address=":0") as scheduler, \
            distributed.Client(scheduler) as client:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([PYTHON_DIR, os.environ.get("PYTHONPATH", "")]))
        worker = subprocess.Popen(
            [sys.executable, "-m", "kvor.cli", "dask-worker", "-m", "distributed.cli.dask_worker",
             scheduler.scheduler_address, "--nthreads", "1", "--nworkers", "2", "--no-dashboard"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            client.wait_for_workers(2, timeout=60)
            table = kb.run("helicity", kb.files(tree), params=HELICITY, executor=client)
            out = tmp_path / "via-scheduler.parquet"
            r = _python("-m", "kvor.cli", "batch", "helicity", str(tree), "--out", str(out),
                        "--scheduler", scheduler.scheduler_address,
                        *[f"--param={k}={v}" for k, v in HELICITY.items()])
            assert r.returncode == 0, r.stderr
        finally:
            worker.terminate()
            _, err = worker.communicate(timeout=60)
        assert "has no attribute 'compress'" not in err
    assert_same_numbers(table, serial)
    assert_same_numbers(pd.read_parquet(out), serial)


def test_cli_help_lists_every_computation_on_one_line():
    r = _python("-m", "kvor.cli", "--help")
    assert r.returncode == 0
    lines = r.stdout.splitlines()
    for name, comp in kb.COMPUTATIONS.items():
        assert any(line.split()[:1] == [name] and comp.summary in line for line in lines), name
    script = pathlib.Path(sys.executable).with_name("kvor")
    if script.exists() and not os.environ.get("PYTHONPATH"):
        installed = subprocess.run([str(script), "--help"], capture_output=True, text=True, timeout=60)
        assert installed.stdout == r.stdout


@pytest.mark.parametrize("where", ["serial", pytest.param("workers", marks=needs_processes)])
def test_cli_batch_writes_resumes_and_refuses_to_overwrite(tree, serial, tmp_path, where):
    out = tmp_path / "out.parquet"
    args = ["-m", "kvor.cli", "batch", "helicity", str(tree), "--out", str(out), "--no-progress"]
    args += [f"--param={k}={v}" for k, v in HELICITY.items()]
    extra = ["--workers", "2", "--cores", "2"] if where == "workers" else []
    r = _python(*args, *extra)
    assert r.returncode == 0, r.stderr
    assert "6 rows (1 with errors)" in r.stderr
    assert_same_numbers(kb.read(out).sort_values("item", ignore_index=True),
                        serial.sort_values("item", ignore_index=True))
    parts = set(out.iterdir())
    r = _python(*args, "--resume")
    assert r.returncode == 0 and set(out.iterdir()) == parts
    r = _python(*args)
    assert r.returncode == 1 and "already holds results" in r.stderr


def test_cli_rejects_bad_input(tmp_path):
    r = _python("-m", "kvor.cli", "batch", "metrics", str(tmp_path / "nowhere"))
    assert r.returncode == 1 and "no such directory or file" in r.stderr
    r = _python("-m", "kvor.cli", "batch", "nope", str(tmp_path))
    assert r.returncode == 2 and "unknown computation 'nope'" in r.stderr
