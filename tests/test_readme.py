"""The README quick start and the first example of the docs run as written, from any directory,
and print what their comments say."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]

pytest.importorskip("matplotlib")


def readme_block() -> str:
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    m = re.search(r"## Quick start\n+```python\n(.*?)```", text, re.S)
    assert m, "README has no Python quick start"
    return m.group(1)


def docs_block() -> str:
    text = (ROOT / "docs" / "getting-started.rst").read_text(encoding="utf-8")
    m = re.search(r"A first example\n-+\n\n.. code-block:: python\n\n((?:    .*\n|\n)+)", text)
    assert m, "getting-started has no first example"
    return textwrap.dedent(m.group(1))


@pytest.mark.parametrize("source", [readme_block, docs_block], ids=["README", "getting-started"])
def test_quick_start_runs_and_prints_what_it_claims(tmp_path, source):
    code = source()
    assert len([ln for ln in code.splitlines() if ln.strip()]) <= 10  # "ten lines"
    env = {k: v for k, v in os.environ.items() if not k.startswith("KVOR_IDEAL")}
    env.update(MPLBACKEND="Agg", HOME=str(tmp_path), XDG_CACHE_HOME=str(tmp_path / "cache"))
    proc = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                          timeout=300, env=env)
    assert proc.returncode == 0, proc.stderr
    printed = proc.stdout.splitlines()
    prints = [ln for ln in code.splitlines() if ln.startswith("print(")]
    assert len(printed) == len(prints)
    # every "# ... 16.38..." style comment states the leading digits of what that line prints
    for line, out in zip(prints, printed):
        claim = re.search(r"#.*?(\d+\.\d+)\.\.\.", line)
        if claim:
            assert out.split()[0].startswith(claim.group(1)), (line, out)
    pictures = list(tmp_path.glob("*.png"))
    assert pictures and all(p.stat().st_size > 10_000 for p in pictures)


def test_demo_opens_with_a_result_and_writes_two_pictures(tmp_path):
    proc = subprocess.run([sys.executable, "examples/demo.py", "--out", str(tmp_path)], cwd=ROOT,
                          capture_output=True, text=True, timeout=300, env={**os.environ, "MPLBACKEND": "Agg"})
    assert proc.returncode == 0, proc.stderr
    assert re.match(r"The tight trefoil has ropelength L/D = 16\.3\d\d", proc.stdout)
    pictures = sorted(tmp_path.glob("*.png"))
    assert [p.name for p in pictures] == ["trefoil_tube.png", "trefoil_vortex_evolution.png"]
    for p in pictures:
        assert str(p.resolve()) in proc.stdout and p.stat().st_size > 10_000
