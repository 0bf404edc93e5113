"""The 12-crossing point lists tightened as polygons, tools/tight/points.py: the written
polygon's thickness and position, the descent after the bead stage, and the rule that only a
better, verified list is stored."""
import os
import sys

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
points = pytest.importorskip("tight.points")
th = pytest.importorskip("tight.thickness")
cgd = pytest.importorskip("tight.cgd")
store = pytest.importorskip("tight.store")
textfmt = pytest.importorskip("tight.textfmt")
# tight.points imports the type check, and with it snappy, whose census files stay open
pytestmark = pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")


def trefoil(n, scale=1.0):
    t = 2 * np.pi * np.arange(n) / n
    return scale * np.c_[(2 + np.cos(3 * t)) * np.cos(2 * t), (2 + np.cos(3 * t)) * np.sin(2 * t), np.sin(3 * t)]


@pytest.mark.parametrize("scale", [0.37, 1.0, 41.0])
def test_written_polygon_has_thickness_one_to_the_written_digits(scale):
    pts = points.written([trefoil(90, scale) + [5.0, -3.0, 2.0]])
    t = th.polygon_thickness([pts])
    assert abs(t.thickness - 1) < 2e-6
    assert np.abs(pts.mean(axis=0)).max() < 1e-5
    # the values are the written ones: writing and reading again changes nothing
    back = np.array([[float(v) for v in line.split()] for line in textfmt.points_text(pts).splitlines()])
    assert np.array_equal(back, pts)


def test_tighten_gives_a_shorter_certified_polygon_of_n_points():
    loose = trefoil(120, 3.0)
    t0 = th.polygon_thickness([loose])
    pts, f = points.tighten(loose, steps=30, n=96)
    t = th.polygon_thickness([pts])
    assert len(pts) == 96
    assert abs(t.thickness - 1) < 2e-6
    # from 19.15: the bead stage and 30 descent steps bring it within 4 % of the ideal 16.37
    assert t0.ropelength > 19.0 and t.ropelength < 17.0
    # the certificate is that of the written polygon
    cert = cgd.certificate(cgd.measure([pts]))
    assert f["residual"] == pytest.approx(cert.residual, rel=1e-6)
    assert (f["struts"], f["kinks"]) == (cert.struts, cert.kinks)
    assert f["cgd_steps"] <= 30


@pytest.fixture
def one_entry(tmp_path, monkeypatch):
    """A work folder of its own and the first 12a list, whose committed row is the reference."""
    monkeypatch.setattr(store, "CONTINUED", str(tmp_path))
    monkeypatch.setattr(store, "POINT_FOLDERS", (str(tmp_path),))
    e = points.entries.p12_entries("a")[0]
    row = points.manifest.by_file_key()[(points.manifest.POINTS_DIR + e["file"], e["key"])]
    return e, float(row["ropelength"]), tmp_path / "12a"


def stadium(straight, n):
    """A planar stadium (two half circles of radius 1 joined by straights of the given
    length) as a polygon of n vertices evenly spaced along it: its ropelength is about
    pi + straight, growing with it."""
    t = np.linspace(0, np.pi, 400, endpoint=False)
    half = np.c_[np.sin(t), np.cos(t)]
    dense = np.vstack([half + [straight / 2, 0], -half - [straight / 2, 0]])
    dense = np.c_[dense, np.zeros(len(dense))]
    return points.geom.resample(dense, n)


def _fake_tighten(ropelength):
    """A tighten() giving a stadium of n vertices at the given ropelength (to 1e-9)."""
    def f(pts, steps, budget=None, prev=False, n=points.POINTS, log=None):
        lo, hi = 0.0, 4 * ropelength
        for _ in range(100):
            mid = (lo + hi) / 2
            if th.polygon_thickness([stadium(mid, n)]).ropelength < ropelength:
                lo = mid
            else:
                hi = mid
        pts = points.written([stadium(lo, n)])
        return pts, {"residual": 0.5, "struts": 0, "kinks": 3, "cert_tol": 1e-3, "cgd_steps": steps,
                     "cgd_start": ropelength, "t_beads": 0.0, "t_cgd": 0.0}
    return f


@pytest.mark.parametrize("factor, verified, status", [
    (1.01, True, "not better"),
    (0.99, False, "NOT VERIFIED"),
    (0.99, True, "kept"),
])
def test_only_a_better_verified_list_is_stored(one_entry, monkeypatch, factor, verified, status):
    e, committed, folder = one_entry
    monkeypatch.setattr(points, "tighten", _fake_tighten(committed * factor))
    monkeypatch.setattr(points.verify, "verify", lambda comps, name, seed=0: (verified, "stub", name))
    res, got, old = points.run_entry("12a", e, steps=5)
    assert (got, old) == (status, committed)
    assert res["ropelength"] == pytest.approx(committed * factor, rel=1e-4)
    assert (folder / f"{e['key']}.npy").exists() == (status == "kept")
    if status == "kept":
        # what the writers read back is the list as measured, and a worse run later does
        # not replace it
        back = store.load_points(str(folder), e["key"])
        assert back["ropelength"] == pytest.approx(res["ropelength"], rel=1e-12)
        assert store.best_points("12a", e["key"])[1] == str(folder)
        monkeypatch.setattr(points, "tighten", _fake_tighten(committed * 0.995))
        assert points.run_entry("12a", e, steps=5)[1] == "not better"
        assert store.load_points(str(folder), e["key"])["ropelength"] == pytest.approx(res["ropelength"])


def test_a_list_tight_already_is_continued_by_descent_alone(one_entry, monkeypatch):
    """The bead route ends above the committed list; the descent from the committed polygon
    itself (its own point count) is shorter and is the one stored."""
    e, committed, folder = one_entry
    worse, better = _fake_tighten(committed * 1.02), _fake_tighten(committed * 0.999)
    calls = []

    def fake(pts, steps, budget=None, prev=False, n=points.POINTS, log=None):
        calls.append((prev, n))
        return (better if prev else worse)(pts, steps, budget, prev, n, log)

    monkeypatch.setattr(points, "tighten", fake)
    monkeypatch.setattr(points.verify, "verify", lambda comps, name, seed=0: (True, "stub", name))
    res, status, _ = points.run_entry("12a", e, steps=5)
    n0 = len(points.committed_points(e))
    assert calls == [(False, points.POINTS), (True, n0)]
    assert (status, res["route"], res["points"]) == ("kept", "descent", n0)
    assert store.load_points(str(folder), e["key"])["ropelength"] == pytest.approx(committed * 0.999, rel=1e-4)


def test_rescale_writes_a_committed_list_at_thickness_one(tmp_path, monkeypatch):
    """A list no run has replaced, stored at another scale: written again at thickness 1 with
    the same shape and ropelength, its row measured again with a certificate; a second pass
    changes nothing."""
    manifest = points.manifest
    rows = {r["file"]: r for r in manifest.committed_rows()}
    files = [manifest.POINTS_DIR + "12a1.txt", manifest.POINTS_DIR + "12n5.txt"]
    (tmp_path / manifest.POINTS_DIR).mkdir(parents=True)
    mini, before = [], {}
    for f, scale in zip(files, (1.7, 0.61)):
        pts = np.loadtxt(os.path.join(manifest.RESOURCES, f)) * scale
        (tmp_path / f).write_text(textfmt.points_text(pts))
        t = th.polygon_thickness([np.loadtxt(tmp_path / f)])
        before[f] = t.ropelength
        mini.append({**rows[f], "thickness": f"{t.thickness:.6f}"})
    monkeypatch.setattr(manifest, "RESOURCES", str(tmp_path))
    path = str(tmp_path / "manifest.tsv")
    manifest.write(mini, path)
    assert points.rescale_committed(["12a", "12n"], path=path, log=None) == 2
    for r in manifest.committed_rows(path):
        pts = np.loadtxt(tmp_path / r["file"])
        t = th.polygon_thickness([pts])
        assert abs(t.thickness - 1) < 2e-6 and np.abs(pts.mean(axis=0)).max() < 1e-5
        assert t.ropelength == pytest.approx(before[r["file"]], rel=2e-6)
        assert (r["length"], r["thickness"], r["ropelength"]) == (
            f"{t.length:.6f}", f"{t.thickness:.6f}", f"{t.ropelength:.6f}")
        assert float(r["residual"]) > 0 and int(r["struts"]) > 0
    text = {f: (tmp_path / f).read_text() for f in files}
    assert points.rescale_committed(["12a", "12n"], path=path, log=None) == 0
    assert {f: (tmp_path / f).read_text() for f in files} == text


@pytest.mark.parametrize("seeds,faces,kept", [([1, 2, 3], [], ("seed", 2)), ([1, 3], [2], ("face", 2))])
def test_restarts_keep_the_shortest_start(one_entry, monkeypatch, seeds, faces, kept):
    """Fresh starts from other diagrams and from the table diagram with other faces outside:
    each start is tightened, the shortest one is stored (with its seed or face) when it
    beats the committed list."""
    e, committed, folder = one_entry
    improve = pytest.importorskip("tight.improve")
    factors = {1: 1.01, 2: 0.97, 3: 0.98}
    seen = []
    def other(name, seed):
        seen.append(seed)
        return [np.full((5, 3), float(seed))]

    monkeypatch.setattr(improve, "other_diagram_curve", other)
    monkeypatch.setattr(improve, "face_curve", other)
    monkeypatch.setattr(improve, "outer_faces", lambda name, n: faces[:n])

    def fake(pts, steps, budget=None, prev=False, n=points.POINTS, log=None):
        return _fake_tighten(committed * factors[int(pts[0, 0])])(pts, steps, budget, prev, n, log)

    monkeypatch.setattr(points, "tighten", fake)
    monkeypatch.setattr(points.verify, "verify", lambda comps, name, seed=0: (True, "stub", name))
    res, status, _ = points.restart_entry("12a", e, steps=5, seeds=seeds, faces=len(faces))
    assert seen == seeds + faces
    assert (status, res[kept[0]], res["route"]) == ("kept", kept[1], "restart")
    assert store.load_points(str(folder), e["key"])["ropelength"] == pytest.approx(committed * 0.97, rel=1e-4)
    # none of the starts beats what is stored now
    factors.update({1: 0.99, 2: 0.975, 3: 1.2})
    assert points.restart_entry("12a", e, steps=5, seeds=seeds, faces=len(faces))[1] == "not better"
