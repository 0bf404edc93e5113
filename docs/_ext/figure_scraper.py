"""Gallery image scraper for figures that are not pyplot-managed.

kvor.plot draws off screen and returns its Figure; an example keeps it in a variable. After each
code block, every Figure found among the example's globals (directly or inside a list, tuple or
dict) that has not been saved yet is written as an image of that block; a figure carrying an
animation (``fig.animation``) is written as an animated GIF.
"""

from __future__ import annotations

import weakref
from pathlib import PurePosixPath
from typing import Any

from matplotlib.figure import Figure
from sphinx_gallery.scrapers import figure_rst

_saved: "weakref.WeakSet[Figure]" = weakref.WeakSet()


def _figures(value: Any, depth: int = 0) -> list[Figure]:
    if isinstance(value, Figure):
        return [value]
    if depth < 2 and isinstance(value, (list, tuple)):
        return [f for v in value for f in _figures(v, depth + 1)]
    if depth < 2 and isinstance(value, dict):
        return [f for v in value.values() for f in _figures(v, depth + 1)]
    return []


def returned_figures(block: Any, block_vars: dict[str, Any], gallery_conf: dict[str, Any]) -> str:
    """Runs before the matplotlib scraper: figures open in pyplot are left to that one."""
    import matplotlib.pyplot as plt

    for num in plt.get_fignums():
        _saved.add(plt.figure(num))
    found: list[Figure] = []
    for value in list(block_vars["example_globals"].values()):
        for fig in _figures(value):
            if fig not in _saved and all(fig is not f for f in found):
                found.append(fig)
    paths = []
    for fig, path in zip(found, block_vars["image_path_iterator"]):
        animation = getattr(fig, "animation", None)  # kvor.plot.animation keeps it there
        if animation is not None:
            from matplotlib.animation import PillowWriter

            path = str(PurePosixPath(path).with_suffix(".gif"))
            animation.save(path, writer=PillowWriter(fps=max(1, round(1000 / animation._interval))), dpi=72)
        else:
            fig.savefig(path, dpi=90)
        _saved.add(fig)
        paths.append(PurePosixPath(path))
    if not paths:
        return ""
    return figure_rst(paths, gallery_conf["src_dir"])
