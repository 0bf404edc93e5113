"""kvor.plot: pictures render off screen under Agg, show what they claim, and reject bad input."""

from __future__ import annotations

import io
import subprocess
import sys
from types import SimpleNamespace

import numpy as np
import pytest

import _bindings as kb

mpl = pytest.importorskip("matplotlib")
mpl.use("Agg")
from PIL import Image  # noqa: E402  (matplotlib depends on pillow)

from kvor import plot  # noqa: E402

BLUE, ORANGE = (plot._rgb(c) for c in plot._PALETTE[:2])


def ring(radius=1.0, centre=(0.0, 0.0, 0.0), n=200, axis=2):
    t = np.linspace(0.0, 2 * np.pi, n, endpoint=False)
    p = np.zeros((n, 3))
    a, b = [k for k in range(3) if k != axis]
    p[:, a], p[:, b] = radius * np.cos(t), radius * np.sin(t)
    return p + np.asarray(centre)


@pytest.fixture(scope="module")
def trefoil():
    block = kb.parse_embedded_ideal_ab_by_id("3:1:1").fourier
    return np.array(kb.evaluate_fourier_block(block, np.linspace(0, 2 * np.pi, 300, endpoint=False)))


def render(fig, dpi=50):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=dpi)
    img = np.asarray(Image.open(buf).convert("RGB"), dtype=float) / 255.0
    return img


def shaded_pixels(img, base):
    """Pixels whose colour is the base colour darkened or lit (same hue, not white/grey)."""
    norm = np.linalg.norm(img, axis=2, keepdims=True)
    direction = base / np.linalg.norm(base)
    cos = np.einsum("ijk,k->ij", img / np.maximum(norm, 1e-9), direction)
    return int(np.count_nonzero((cos > 0.985) & (norm[..., 0] > 0.2)))


def test_tube_has_the_requested_size_and_colour_and_no_window(trefoil):
    import matplotlib.pyplot as plt

    fig = plot.knot(trefoil, diameter=1.0, figsize=(4.0, 3.0))
    img = render(fig, dpi=50)
    assert img.shape == (150, 200, 3)
    assert shaded_pixels(img, BLUE) > 0.05 * img.shape[0] * img.shape[1]
    assert plt.get_fignums() == []  # drawn off screen, no pyplot window


@pytest.mark.parametrize("diameter", [0.2, 0.5])
def test_tube_is_drawn_at_its_true_diameter(diameter):
    # a ring of radius 1 seen from above: across its middle row the tube shows twice, each
    # crossing as wide as the diameter, their centres two radii apart
    img = render(plot.knot(ring(), diameter=diameter, elev=90.0, azim=0.0, figsize=(4, 4)), dpi=100)
    drawn = np.abs(img - 1.0).max(axis=2) > 0.1  # not the white background
    row = np.flatnonzero(drawn[img.shape[0] // 2])
    runs = np.split(row, np.flatnonzero(np.diff(row) > 1) + 1)
    assert len(runs) == 2
    width = np.mean([len(r) for r in runs])
    separation = runs[1].mean() - runs[0].mean()
    assert width / separation == pytest.approx(diameter / 2.0, rel=0.1)


@pytest.mark.parametrize("near", [0, 1])
def test_components_are_depth_sorted_against_each_other(near):
    # two equal rings one above the other, seen from above: only the upper one shows
    rings = [ring(centre=(0, 0, 0.0)), ring(centre=(0, 0, 0.0))]
    rings[near] = rings[near] + [0.0, 0.0, 1.0]
    img = render(plot.knot(rings, diameter=0.4, elev=90.0, azim=0.0))
    shown = [shaded_pixels(img, BLUE), shaded_pixels(img, ORANGE)]
    assert shown[near] > 20 * max(shown[1 - near], 1)


def test_tube_mesh_is_a_closed_surface_at_the_tube_radius():
    (vertices, quads, normals), (v2, _, _) = plot.tube_mesh([ring(), ring(centre=(1, 0, 0), axis=1)],
                                                            diameter=0.4, sides=12, max_points=150)
    # every vertex lies 0.2 from the unit circle, its normal points away from the circle
    rho = np.hypot(vertices[:, 0], vertices[:, 1])
    np.testing.assert_allclose(np.hypot(rho - 1.0, vertices[:, 2]), 0.2, rtol=1e-3)
    on_circle = vertices - 0.2 * normals
    np.testing.assert_allclose(np.hypot(on_circle[:, 0], on_circle[:, 1]), 1.0, rtol=1e-3)
    np.testing.assert_allclose(on_circle[:, 2], 0.0, atol=1e-12)
    # closed without a seam: every vertex belongs to exactly four quads
    assert vertices.shape == (150 * 12, 3) and quads.shape == (150 * 12, 4)
    np.testing.assert_array_equal(np.bincount(quads.ravel()), 4)
    assert v2.shape == vertices.shape


def test_link_object_with_components_and_thickness():
    hopf = SimpleNamespace(
        components=[SimpleNamespace(points=ring()), SimpleNamespace(points=lambda: ring(centre=(1, 0, 0), axis=1))],
        thickness=lambda: 0.5,
    )
    img = render(plot.knot(hopf))
    assert shaded_pixels(img, BLUE) > 200 and shaded_pixels(img, ORANGE) > 200
    img = render(plot.knot(hopf, colors=["red", "tab:green"]))
    assert shaded_pixels(img, plot._rgb("red")) > 200 and shaded_pixels(img, plot._rgb("tab:green")) > 200
    assert shaded_pixels(img, BLUE) == 0


def test_curvature_colouring_uses_curvature_per_unit_length():
    fig = plot.knot(ring(radius=2.0, n=400), color_by="curvature")
    (lines,) = fig.axes[0].collections
    np.testing.assert_allclose(lines.get_array(), 0.5, rtol=1e-3)
    assert len(fig.axes) == 2  # the colour bar


@pytest.mark.parametrize(
    "curve, kwargs, error",
    [
        (np.zeros((10, 2)), {"diameter": 1.0}, ValueError),
        (np.zeros((2, 3)), {"diameter": 1.0}, ValueError),
        (np.full((10, 3), np.nan), {"diameter": 1.0}, ValueError),
        (ring(), {"diameter": -1.0}, ValueError),
        (ring(), {"diameter": 0.1, "color_by": "torsion"}, ValueError),
        (ring(), {"diameter": 0.1, "sides": 2}, ValueError),
        (ring(), {}, TypeError),  # a plain array has no thickness
        ("3_1", {"diameter": 1.0}, TypeError),
        (None, {"diameter": 1.0}, ValueError),
    ],
)
def test_knot_rejects_malformed_input(curve, kwargs, error):
    with pytest.raises(error):
        plot.knot(curve, **kwargs)


def test_evolution_frames_and_gif(tmp_path, trefoil):
    traj = np.stack([trefoil + [0.0, 0.0, 0.2 * k] for k in range(6)])
    fig = plot.evolution(traj, frames=3, diameter=0.5, times=np.arange(6) * 0.1)
    assert [ax.get_title() for ax in fig.axes] == ["t = 0", "t = 0.2", "t = 0.5"]
    assert shaded_pixels(render(fig), BLUE) > 100
    gif = tmp_path / "evolution.gif"
    fig = plot.animation(traj, str(gif), fps=5, diameter=0.5, figsize=(2.0, 2.0), times=np.arange(6) * 0.1)
    with Image.open(gif) as im:
        assert im.n_frames == len(traj) and im.size == (200, 200)
    assert fig.animation is not None and fig.axes[0].get_title() == "t = 0.5"
    with pytest.raises(ValueError):
        plot.evolution(traj[:, :, :2])
    with pytest.raises(ValueError):
        plot.animation(traj, str(tmp_path / "x.avi"))


@pytest.mark.parametrize("plane", ["xy", "xz", "yz"])
def test_helicity_slice_is_v_dot_curl_v(trefoil, plane):
    # reference: NumPy central differences of the same Biot-Savart field on a 3-layer slab
    n, extent, offset = 20, 1.5, 0.1
    fig = plot.field_slice(trefoil, quantity="helicity", plane=plane, n=n, extent=extent,
                           offset=offset, streamlines=False)
    shown = np.ma.filled(fig.axes[0].collections[0].get_array(), np.nan).reshape(n, n).T
    grid, axis, h = plot.slice_grid(plane, extent, n, offset, layers=3)
    v = kb.biot_savart_velocity_grid(trefoil, grid).reshape(n, n, 3, 3)
    a, b, c = plot._PLANES[plane]
    d = [np.gradient(v[..., k], h, axis=ax) for k in range(3) for ax in range(3)]
    dv = {(k, (a, b, c)[ax]): d[3 * k + ax] for k in range(3) for ax in range(3)}
    curl = np.stack([dv[2, 1] - dv[1, 2], dv[0, 2] - dv[2, 0], dv[1, 0] - dv[0, 1]], axis=-1)
    ref = np.einsum("ijk,ijk->ij", v[:, :, 1], curl[:, :, 1])
    inner = (slice(1, -1), slice(1, -1))
    np.testing.assert_allclose(shown[inner], ref[inner], rtol=1e-9, atol=1e-12 * np.abs(ref).max())
    assert np.isnan(shown[0]).all() and np.isnan(shown[:, -1]).all()


def test_speed_slice_matches_the_core_and_draws_streamlines():
    fig = plot.field_slice(ring(), n=16, extent=0.5)
    speed = fig.axes[0].collections[0].get_array().reshape(16, 16)
    # at the ring's centre the speed is Gamma / (2 R) = 1/2
    assert abs(speed.min() - 0.5) < 0.02
    assert len(fig.axes[0].collections) > 1  # streamlines
    with pytest.raises(ValueError):
        plot.field_slice(ring(), plane="xw")
    with pytest.raises(ValueError):
        plot.field_slice(ring(), n=4)


def test_particle_mass_table_and_ropelength_scatter():
    fig = plot.particle_masses()
    bars = fig.axes[0].patches
    zoo = kb.ZooEvaluator.evaluate_all_golden_nls()
    assert sorted(p.get_width() for p in bars) == sorted(r.mass_mev for r in zoo)
    fig = plot.ropelength_table()
    ax = fig.axes[0]
    points = ax.collections[0].get_offsets()
    assert len(points) > 800  # Rolfsen knots to 10 crossings and the 11-crossing tables
    assert points[:, 1].min() > 15.0  # the trefoil's L/D 16.38 is the least
    (envelope,) = ax.lines
    x, y = envelope.get_data()
    np.testing.assert_allclose(y, 4.25 + 4.20 * np.asarray(x))
    assert render(fig).std() > 0.05


def test_import_kvor_loads_no_optional_library():
    code = ("import sys, kvor, kvor.plot; "
            "extras = ['matplotlib', 'pyvista', 'dask', 'pandas', 'pyarrow', 'snappy', 'spherogram']; "
            "loaded = [m for m in extras if m in sys.modules]; assert not loaded, loaded")
    subprocess.run([sys.executable, "-c", code], check=True)
