"""The installed type stubs of _bindings match the module, and the kvor package type-checks
strictly against them."""

from __future__ import annotations

import ast
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import _bindings

pytest.importorskip("mypy")
# mypy and stubtest are programs of their own that only read the module's surface; the
# sanitizer run has nothing to add to them.
pytestmark = pytest.mark.skipif(bool(os.environ.get("KVOR_SANITIZED")), reason="type checker run outside the sanitizer run")

ROOT = Path(__file__).resolve().parents[1]
ALLOWLIST = Path(__file__).with_name("stubtest_allowlist.txt")


def installed_stub() -> Path:
    # a stub-only package installed beside the module, where type checkers look for it
    stub = Path(_bindings.__file__).parent / "_bindings-stubs" / "__init__.pyi"
    assert stub.is_file(), "the _bindings-stubs package is not installed"
    return stub


def run_mypy(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir=/dev/null", *args],
        cwd=cwd, capture_output=True, text=True, timeout=600,
    )


def test_installed_stubs_are_the_committed_ones():
    assert installed_stub().read_text() == (ROOT / "python/_bindings-stubs/__init__.pyi").read_text()


def test_stubtest_finds_no_drift(tmp_path):
    proc = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "_bindings", "--allowlist", str(ALLOWLIST)],
        cwd=tmp_path, capture_output=True, text=True, timeout=600,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_every_public_name_is_typed_and_nothing_else():
    tree = ast.parse(installed_stub().read_text())
    stubbed = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            stubbed.add(node.target.id)
    listed = _bindings.list_bindings()
    public = set(listed["functions"]) | set(listed["classes"]) | set(listed["attributes"]) | {"list_bindings"}
    assert stubbed == public
    # the classes the stubtest allowlist excuses from the metaclass check are classes
    classes = {n for n in stubbed if isinstance(getattr(_bindings, n), type)}
    assert classes == set(listed["classes"]) and "DensityRegime" in classes


USE = textwrap.dedent("""
    import numpy as np
    import numpy.typing as npt
    import _bindings as kb

    pts = np.random.default_rng(0).normal(size=(20, 3))
    v: npt.NDArray[np.float64] = kb.biot_savart_velocity_grid(pts, pts[:4], circulation=2.0)
    m_core, m_fluid = kb.compute_kvor_mass(pts * 1e-15, 2.0)
    w: float = kb.compute_writhe(pts) + m_core + m_fluid
    pd: list[list[int]] = kb.pd_from_curve(pts, tries=5)
    kappa: npt.NDArray[np.float64] = kb.compute_curvature(pts)
    block = kb.parse_embedded_ideal_ab_by_id("3:1:1")
    coeffs: list[float] = block.fourier.a_x
    comp: list[kb.IdealABComponent] = block.components
    xyz = kb.evaluate_fourier_block(block.fourier, np.linspace(0.0, 6.28, 9))
    closure = kb.GoldenNLSClosure(kb.DensityRegime.EFFECTIVE_FLUID)
    closure.set_regime(kb.CORE_DOMINATED)
    rows: list[kb.ZooResult] = kb.ZooEvaluator.evaluate_all_golden_nls()
    name: str = rows[0].identifier
    h: tuple[float, float, float] = kb.compute_helicity_from_fourier_block(block.fourier, grid_size=8)

    kb.BiotSavart.compute_vorticity(velocity=[[0.0, 0.0, 0.0]], shape=[1, 1, 1], spacing=0.1)  # type: ignore[call-arg]
    kb.compute_kvor_mass(pts)  # type: ignore[call-arg]
    kb.GoldenNLSClosure("CORE_DOMINATED")  # type: ignore[arg-type]
    bad: int = kb.describe_fourier_block(block.fourier).writhe  # type: ignore[assignment]
    """)


@pytest.fixture(scope="module")
def strict_mypy(tmp_path_factory) -> str:
    """One strict mypy run (they share the cost of reading NumPy's stubs) over calls a user makes
    and over the installed kvor package (py.typed) as users get it."""
    where = tmp_path_factory.mktemp("mypy")
    (where / "use.py").write_text(USE)
    proc = run_mypy("--strict", "--warn-unused-ignores", "-m", "use", "-p", "kvor", cwd=where)
    output = proc.stdout + proc.stderr
    assert re.search(r"^(Success: no issues found|Found \d+ errors? in )", output, re.M), output
    return output


def test_stubs_accept_arrays_and_reject_misuse(strict_mypy):
    # arrays where the module converts them, enums, nested records are accepted; the lines
    # marked "type: ignore[...]" must be errors (an unused ignore is reported)
    assert not [ln for ln in strict_mypy.splitlines() if ln.startswith("use.py")], strict_mypy


def test_installed_kvor_passes_mypy_strict(strict_mypy):
    assert "Success: no issues found" in strict_mypy, strict_mypy
