"""The data generator's one rule for "better" (tools/tight/policy.py): which stored result of
an entry the writers take, whether it replaces the committed entry, and whether
tools/improve.py keeps a new result.  Pure Python; no generator packages needed."""
import math
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
policy = pytest.importorskip("tight.policy")

ENV = 4.25 + 4.20 * 8  # an 8-crossing knot: 37.85


def m(rope, dev):
    return {"ropelength": rope, "fit_dev": dev}


def res(rope, dev, verified=True, tag=""):
    return {"ropelength": rope, "fit_dev": [dev], "verified": verified, "tag": tag}


@pytest.mark.parametrize("new, old, env, expected", [
    # under the envelope beats over it, whatever the fit
    (m(37.0, 5e-3), m(38.0, 1e-4), ENV, True),
    (m(38.0, 1e-4), m(37.0, 5e-3), ENV, False),
    # both over it: the lesser ropelength wins, whatever the fit
    (m(38.0, 9e-3), m(38.5, 1e-4), ENV, True),
    (m(38.5, 1e-4), m(38.0, 9e-3), ENV, False),
    # both under it: the lesser ropelength wins if the fit stays within max(old fit, 1e-3)
    (m(36.0, 1.5e-3), m(36.5, 2e-3), ENV, True),
    (m(36.0, 9e-4), m(36.5, 5e-4), ENV, True),
    (m(36.0, 3e-3), m(36.5, 2e-3), ENV, False),
    # ... and a greater ropelength wins if it halves the fit deviation (or brings it within
    # 1e-3) while staying under 0.9995 times the envelope
    (m(36.8, 1.4e-3), m(36.5, 3e-3), ENV, True),
    (m(36.8, 9e-4), m(36.5, 1.5e-3), ENV, True),
    (m(36.8, 2e-3), m(36.5, 3e-3), ENV, False),
    (m(37.84, 5e-4), m(36.5, 3e-3), ENV, False),
    # equal is not better
    (m(36.5, 2e-3), m(36.5, 2e-3), ENV, False),
    # no envelope (links, composites, point lists): the lesser ropelength, if the fit does
    # not grow beyond max(old fit, 1e-3)
    (m(30.0, 2e-3), m(30.5, 2e-3), None, True),
    (m(30.0, 3e-3), m(30.5, 2e-3), None, False),
    (m(30.5, 1e-4), m(30.0, 2e-3), None, False),
])
def test_better(new, old, env, expected):
    assert policy.better(new, old, env) is expected


def test_point_lists_compare_by_ropelength():
    """A point list has no fit (result without fit_dev, manifest row with an empty one)."""
    row = {"ropelength": "60.111900", "fit_dev": ""}
    assert policy.better(policy.of_result({"ropelength": 59.0}), policy.of_row(row), None)
    assert not policy.better(policy.of_result({"ropelength": 60.2}), policy.of_row(row), None)
    assert policy.of_row(row)["fit_dev"] == math.inf


def test_envelope_applies_to_knots_up_to_11_crossings():
    assert policy.entry_envelope({"crossings": 8, "kind": "knot"}) == ENV
    assert policy.entry_envelope({"crossings": 11}) == 4.25 + 4.20 * 11
    assert policy.entry_envelope({"crossings": 12, "kind": "knot"}) is None
    assert policy.entry_envelope({"crossings": 6, "kind": "link"}) is None
    assert policy.entry_envelope({"crossings": 6, "kind": "composite"}) is None


def test_best_takes_verified_results_in_order_of_preference():
    # results listed as the writers list the folders: improve.py's first
    env = 4.25 + 4.20 * 6
    continued = res(29.2, 7e-4, tag="continued")  # the fit halved at a greater ropelength
    batch = res(28.9, 5e-3, tag="batch")  # a lesser ropelength with a poor fit
    assert policy.best([continued, batch], env)["tag"] == "continued"
    # an unverified result never counts, however short
    assert policy.best([res(20.0, 1e-4, verified=False), batch], env)["tag"] == "batch"
    # of equal results the first listed stays
    assert policy.best([res(28.0, 1e-3, tag="a"), res(28.0, 1e-3, tag="b")], env)["tag"] == "a"
    # a later better one replaces it
    assert policy.best([res(28.0, 1e-3, tag="a"), None, res(27.9, 1e-3, tag="b")], env)["tag"] == "b"
    # two fits within 1e-3, each better than the other (one by ropelength, one by deviation):
    # the first listed stays
    shorter, closer = res(28.0, 9e-4, tag="shorter"), res(28.3, 5e-4, tag="closer")
    assert policy.better(policy.of_result(shorter), policy.of_result(closer), env)
    assert policy.better(policy.of_result(closer), policy.of_result(shorter), env)
    assert policy.best([closer, shorter], env)["tag"] == "closer"
    assert policy.best([shorter, closer], env)["tag"] == "shorter"
    assert policy.best([None, res(20.0, 1e-4, verified=False)], env) is None


def test_point_lists_have_an_envelope_ratio_but_no_envelope():
    p12 = {"crossings": 12, "kind": "knot", "points": True}
    assert policy.entry_envelope(p12) is None  # `better` compares them by ropelength alone
    assert policy.ratio_envelope(p12) == 4.25 + 4.20 * 12
    assert policy.ratio_envelope({"crossings": 8, "kind": "knot"}) == ENV
    assert policy.ratio_envelope({"crossings": 6, "kind": "link"}) is None


def test_stored_point_lists_compete_by_their_polygons(tmp_path, monkeypatch):
    """The best stored point list is chosen by the polygon as stored (its polygonal
    thickness), not by the values its run recorded."""
    np = pytest.importorskip("numpy")
    store = pytest.importorskip("tight.store")
    a = 2 * np.pi * np.arange(12) / 12
    ring = np.c_[np.cos(a), np.sin(a), np.zeros(12)]
    bent = ring * [1.0, 0.5, 1.0]  # the flattened ring is thinner: a greater ropelength
    folders = [tmp_path / "new", tmp_path / "old"]
    for d, pts, claimed in zip(folders, (bent, ring), (10.0, 20.0)):
        store.save_points(str(d / "12a"), "K12a1", pts)
        store.save_json(str(d / "12a"), "K12a1", {"ropelength": claimed, "verified": True, "beads": 99})
    monkeypatch.setattr(store, "POINT_FOLDERS", tuple(str(d) for d in folders))
    res, d = store.best_points("12a", "K12a1")
    assert d == str(folders[1] / "12a")
    assert res["ropelength"] == pytest.approx(12 * math.tan(math.pi / 12), rel=1e-12)
    assert res["beads"] == 12 and res["D"] == pytest.approx(2 * math.cos(math.pi / 12), rel=1e-12)


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # snappy's unclosed files
@pytest.mark.parametrize("committed, written", [(30.0, True), (10.0, False)])
def test_fseries_default_run_keeps_a_committed_curve_that_is_shorter(tmp_path, monkeypatch, committed, written):
    """make_fseries.py without keys rewrites the tight keys of improved knots: a new fit of the
    new tight curve at the same harmonic rule can still be longer than the committed file
    (the trefoil's five harmonics), and then the file and its manifest row stay as they are."""
    np = pytest.importorskip("numpy")
    pytest.importorskip("scipy")
    fseries = pytest.importorskip("tight.fseries")
    manifest = fseries.manifest
    # a trefoil with a little of harmonic 4 (ropelength about 20)
    A = np.array([[0, 1.0, 0], [0, -2.0, 0], [0, 0, 0]]) * 0.55
    B = np.array([[1.0, 0, 0], [2.0, 0, 0], [0, 0, -1.0]]) * 0.55
    monkeypatch.setattr(fseries, "build", lambda key: ("3_1", "", A, B))
    monkeypatch.setattr(fseries.verify, "verify", lambda comps, name, seed=0: (True, "stub", name))
    monkeypatch.setattr(manifest, "RESOURCES", str(tmp_path))
    monkeypatch.setattr(manifest, "SRC_FSERIES", str(tmp_path / "src"))
    old = [{"key": "3_1", "file": "knot_fseries/3_1.fseries", "ropelength": f"{committed:.6f}"}]
    monkeypatch.setattr(manifest, "committed_rows", lambda: old)
    out = []
    monkeypatch.setattr(manifest, "write", lambda rows: out.append(rows))
    fseries.write({"3_1"}, improve_only=True)
    assert (tmp_path / "knot_fseries" / "3_1.fseries").exists() == written
    assert (out[0][0] is old[0]) != written
    # SnapPy, imported with the writer, leaves database handles behind: collected here, not
    # in whichever test runs next
    import gc
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ResourceWarning)
        gc.collect()


# ------------------------------------------------------------------ stored results while a run writes

def _result(store, d, scale):
    np = pytest.importorskip("numpy")
    a = 2 * np.pi * np.arange(8) / 8
    ring = np.c_[np.cos(a), np.sin(a), np.zeros(8)] * scale
    coefs = [(np.zeros(3), np.array([[scale, 0, 0]]), np.array([[0, scale, 0]]))]
    store.save_curves(str(d), "K", [ring], coefs)
    return {"ropelength": scale, "ncomp": 1, "verified": True}


def test_a_stored_result_reads_back_whole(tmp_path):
    store = pytest.importorskip("tight.store")
    res = _result(store, tmp_path, 2.0)
    store.save_json(str(tmp_path), "K", res)
    back = store.load(str(tmp_path), "K")
    assert back["ropelength"] == 2.0 and back["coefs"][0][1][0, 0] == 2.0 and back["poly"][0][0, 0] == 2.0
    assert sorted(os.listdir(tmp_path)) == ["K.json", "K.npz"]  # no file left half written


@pytest.mark.parametrize("old_format", [False, True], ids=["stamped", "from-before-stamps"])
def test_curves_newer_than_their_measurements_are_never_taken_with_them(tmp_path, monkeypatch, old_format):
    """A run stores the curves of a new result and then its measurements; a writer reading
    in between must not pair the new curves with the old measurements.  Results stored
    before the stamp load as they are."""
    import json
    store = pytest.importorskip("tight.store")
    store.save_json(str(tmp_path), "K", _result(store, tmp_path, 2.0))
    if old_format:
        p = tmp_path / "K.json"
        p.write_text(json.dumps({k: v for k, v in json.loads(p.read_text()).items() if k != "curves_stamp"}))
    st = os.stat(tmp_path / "K.npz").st_mtime_ns
    _result(store, tmp_path, 3.0)  # the new curves, their measurements not yet stored
    os.utime(tmp_path / "K.npz", ns=(st + 10**9, st + 10**9))  # coarse clocks: a later file
    monkeypatch.setattr(store.time, "sleep", lambda s: None)
    if old_format:
        assert store.load(str(tmp_path), "K")["ropelength"] == 2.0
    else:
        with pytest.raises(RuntimeError, match="not the ones K.json was stored with"):
            store.load(str(tmp_path), "K")


def test_a_writer_waits_for_the_measurements_of_new_curves(tmp_path, monkeypatch):
    """Between the two files of a run the reader waits, and then takes the new pair."""
    store = pytest.importorskip("tight.store")
    store.save_json(str(tmp_path), "K", _result(store, tmp_path, 2.0))
    st = os.stat(tmp_path / "K.npz").st_mtime_ns
    new = _result(store, tmp_path, 3.0)
    os.utime(tmp_path / "K.npz", ns=(st + 10**9, st + 10**9))
    waits = []

    def sleep(s):  # the run stores its measurements while the reader waits
        waits.append(s)
        store.save_json(str(tmp_path), "K", new)

    monkeypatch.setattr(store.time, "sleep", sleep)
    back = store.load(str(tmp_path), "K")
    assert len(waits) == 1 and back["ropelength"] == 3.0 and back["coefs"][0][1][0, 0] == 3.0
