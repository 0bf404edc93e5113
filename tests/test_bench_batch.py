"""The scale-out benchmark runs (small sizes) and its cluster runs give the serial numbers."""
import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest

pytest.importorskip("pandas")
# (not imported here: beside SnapPy, a plain import of distributed fails; kvor.batch handles that)
if importlib.util.find_spec("distributed") is None:
    pytest.skip("dask.distributed is not installed", allow_module_level=True)

ROOT = pathlib.Path(__file__).resolve().parents[1]


@pytest.mark.skipif(bool(os.environ.get("KVOR_SANITIZED")),
                    reason="worker processes do not run under the sanitizer runtime")
def test_bench_batch_small_run():
    proc = subprocess.run([sys.executable, "bench_batch.py", "--files", "30", "--max-crossings", "4"],
                          cwd=ROOT / "bench", capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr[-3000:]
    rows = re.findall(r"^LocalCluster (\d) workers? .* (True|False)$", proc.stdout, re.M)
    assert [w for w, _ in rows] == ["1", "2", "1", "2"] and all(same == "True" for _, same in rows), proc.stdout
    assert proc.stdout.count("error rows: 0;") == 2
    assert re.search(r"10\^6 files on 100 workers \(paper estimate\): .* = \d+\.\d min", proc.stdout)
