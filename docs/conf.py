"""Sphinx configuration of the kvor documentation (bash scripts/dev.sh docs)."""

from __future__ import annotations

import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "_ext"))

import matplotlib  # noqa: E402

matplotlib.use("Agg")

import kvor  # noqa: E402
from figure_scraper import returned_figures  # noqa: E402

project = "kvor"
author = "kvor developers"
copyright = "2026, kvor developers"
release = kvor.__version__
version = release

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.mathjax",
    "sphinx_gallery.gen_gallery",
    "myst_parser",
    "bindings_reference",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build", "**/*.inc", "auto_examples/*.ipynb", "auto_examples/*.py",
                    "auto_examples/*.zip", "auto_examples/*.json", "auto_examples/*.md5"]
root_doc = "index"

html_theme = "furo"
html_title = f"kvor {release}"
html_static_path: list[str] = []

autodoc_member_order = "bysource"
autodoc_typehints = "description"
autodoc_default_options = {"members": True, "undoc-members": False, "show-inheritance": False}
napoleon_google_docstring = False
napoleon_numpy_docstring = True
napoleon_use_ivar = True  # dataclass fields are documented once, by autodoc
# Ambiguous short names in annotations (several records have a field "path"), and the gallery
# configuration holding the image scraper function, which Sphinx cannot pickle.
suppress_warnings = ["myst.header", "ref.python", "config.cache"]


def _escape_bars(app, what, name, obj, options, lines):  # noqa: ANN001
    """Docstrings write norms as |v|; outside literals that is reST substitution syntax."""
    for i, line in enumerate(lines):
        parts = line.split("``")
        lines[i] = "``".join(p.replace("|", r"\|") if k % 2 == 0 else p for k, p in enumerate(parts))


def setup(app):  # noqa: ANN001, ANN201
    app.connect("autodoc-process-docstring", _escape_bars)

# Gallery: every example runs during the build; pictures are the figures each script leaves
# open (scripts that draw with kvor.plot hand their figure to pyplot at the end).
sphinx_gallery_conf = {
    "examples_dirs": str(HERE.parent / "examples" / "gallery"),
    "gallery_dirs": "auto_examples",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "image_scrapers": (returned_figures, "matplotlib"),
    "matplotlib_animations": False,
    "abort_on_example_error": True,
    "only_warn_on_example_error": False,
    "write_computation_times": False,
    "within_subsection_order": "FileNameSortKey",
    "plot_gallery": os.environ.get("KVOR_DOCS_PLOT_GALLERY", "True"),
}
