"""The documentation site: built without warnings, every API name present, and its index and a
gallery page render in headless Chromium with their images."""

from __future__ import annotations

import html.parser
import os
import shutil
import subprocess
import sys
from pathlib import Path
from urllib.parse import unquote, urlparse

import numpy as np
import pytest

import _bindings

pytestmark = pytest.mark.skipif(
    bool(os.environ.get("KVOR_SANITIZED")), reason="starts Sphinx and a browser outside the sanitizer run"
)

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="module")
def site(tmp_path_factory) -> Path:
    """The site built by `scripts/dev.sh docs` / CI (KVOR_DOCS_HTML, or docs/_build/html when it
    is newer than every source of the site), else built here."""
    built = os.environ.get("KVOR_DOCS_HTML")
    if built:
        return Path(built)
    index = ROOT / "docs" / "_build" / "html" / "index.html"
    sources = [p for d in ("docs", "examples/gallery", "python/kvor") for p in (ROOT / d).rglob("*")
               if p.is_file() and "_build" not in p.parts and "auto_examples" not in p.parts]
    if index.is_file() and index.stat().st_mtime > max(p.stat().st_mtime for p in sources):
        return index.parent
    pytest.importorskip("sphinx_gallery", reason="docs requirements not installed (bash scripts/dev.sh docs)")
    out = tmp_path_factory.mktemp("html")
    proc = subprocess.run(
        [sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html", "-d", str(out / ".doctrees"),
         str(ROOT / "docs"), str(out)],
        capture_output=True, text=True, timeout=900, cwd=ROOT,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return out


class _Links(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__()
        self.images: list[str] = []
        self.ids: set[str] = set()

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        a = dict(attrs)
        if tag == "img" and a.get("src"):
            self.images.append(str(a["src"]))
        if a.get("id"):
            self.ids.add(str(a["id"]))


def parse(page: Path) -> _Links:
    links = _Links()
    links.feed(page.read_text(encoding="utf-8"))
    return links


def screenshot(page: Path, out: Path) -> np.ndarray:
    from PIL import Image

    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        pytest.skip("chromium is not installed (bash scripts/dev.sh docs installs it)")
    proc = subprocess.run(
        [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=1280,1800",
         f"--screenshot={out}", page.as_uri()],
        capture_output=True, text=True, timeout=120,
    )
    assert proc.returncode == 0 and out.is_file(), proc.stderr[-2000:]
    with Image.open(out) as im:
        return np.asarray(im.convert("RGB"), dtype=float) / 255.0


@pytest.mark.parametrize("page, min_images", [("index.html", 0), ("auto_examples/plot_01_tight_knot_tubes.html", 2)])
def test_page_renders_with_its_images(site, tmp_path, page, min_images):
    path = site / page
    links = parse(path)
    local = [src for src in links.images if not urlparse(src).scheme]
    missing = [src for src in local if not (path.parent / unquote(src)).is_file()]
    assert not missing
    assert sum("sphx_glr" in src for src in local) >= min_images
    img = screenshot(path, tmp_path / "shot.png")
    assert img.shape == (1800, 1280, 3)
    assert img.std() > 0.05  # not a blank page
    if min_images:
        # the knot tubes (blue, shaded) are on screen, not just the text around them
        blue = (img[..., 2] > img[..., 0] + 0.25) & (img[..., 2] > img[..., 1] + 0.1)
        assert blue.sum() > 5000


def test_gallery_has_every_example_with_pictures(site):
    examples = sorted(p.stem for p in (ROOT / "examples" / "gallery").glob("plot_*.py"))
    assert len(examples) >= 8
    for name in examples:
        links = parse(site / "auto_examples" / f"{name}.html")
        assert any(f"sphx_glr_{name}_" in src for src in links.images), name
    # the vortex evolution is also shown moving
    links = parse(site / "auto_examples" / "plot_02_vortex_knot_evolution.html")
    (gif,) = [src for src in links.images if src.endswith(".gif")]
    from PIL import Image

    with Image.open(site / "auto_examples" / unquote(gif)) as im:
        assert im.n_frames == 21


def test_every_name_without_a_docstring_has_a_note_and_every_note_a_name():
    sys.path.insert(0, str(ROOT / "docs" / "_ext"))
    try:
        from bindings_notes import NOTES
        from bindings_reference import _docstring
    finally:
        sys.path.pop(0)
    listed = _bindings.list_bindings()
    for key in NOTES:
        owner, _, member = key.partition(".")
        assert owner in listed["functions"] + listed["classes"], key
        assert not member or hasattr(getattr(_bindings, owner), member), key
    bare = [n for n in listed["functions"] + listed["classes"] if not _docstring(getattr(_bindings, n))]
    assert len(bare) > 30 and not [n for n in bare if n not in NOTES]


def test_api_reference_lists_every_name(site):
    ids = parse(site / "api" / "bindings.html").ids  # HTML ids drop the leading underscore
    listed = _bindings.list_bindings()
    for name in listed["functions"] + listed["classes"] + ["list_bindings"]:
        assert f"bindings.{name}" in ids, name
    assert "bindings.FourierBlock.a_x" in ids and "bindings.ParticleEvaluator.relax" in ids
    import kvor

    ids = parse(site / "api" / "kvor.html").ids
    for name in kvor.__all__:
        if name in ("__version__", "records"):
            continue
        assert any(i.startswith("kvor.") and i.endswith(f".{name}") for i in ids), name
    assert "kvor.plot.knot" in ids
