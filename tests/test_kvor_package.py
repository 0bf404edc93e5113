"""The kvor package imports with NumPy alone and exports its API eagerly."""
import subprocess
import sys

import kvor

OPTIONAL = ["matplotlib", "pandas", "pyarrow", "dask", "distributed", "snappy", "spherogram", "pyvista", "tqdm"]


def test_import_works_with_every_optional_extra_missing():
    blocker = "; ".join(f"sys.modules[{m!r}] = None" for m in OPTIONAL)  # None makes an import fail
    code = (
        f"import sys; {blocker}\n"
        "import kvor\n"
        "k = kvor.knot('3_1')\n"
        "assert kvor.Curve(k.points(50)).length > 0\n"
        "loaded = [m for m in sys.modules if m.split('.')[0] in " + repr(OPTIONAL) + " and sys.modules[m] is not None]\n"
        "assert not loaded, loaded\n"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr


def test_every_exported_name_exists():
    missing = [name for name in kvor.__all__ if not hasattr(kvor, name)]
    assert missing == []
    assert isinstance(kvor.__version__, str) and kvor.__version__
