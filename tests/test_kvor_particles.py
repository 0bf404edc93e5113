"""kvor.particle / kvor.mass from any working directory, the user's database setting, zoo records."""
import os
import pickle

import numpy as np
import pytest

import _bindings
import kvor
from kvor import particles

ENV = "KVOR_IDEAL_DATABASE"
FAST = dict(resolution=120, iterations=40)
CIRCLE_DB = (
    '<DATA Title="one circle">\n<AB Id="3:1:1" Conway="3" L="6.283185" D="2.0">\n'
    '    <Coeff I="  1" A=" 1.000000, 0.000000, 0.000000" B=" 0.000000, 1.000000, 0.000000" />\n'
    "</AB>\n</DATA>\n"
)


@pytest.fixture
def elsewhere(tmp_path, monkeypatch):
    """A working directory without any database file, an empty user cache, no variable set."""
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    monkeypatch.delenv(ENV, raising=False)
    monkeypatch.setattr(particles, "_cached_path", None)
    return tmp_path


def reference_particle(tmp_path, entry_id, resolution, iterations):
    """The same evaluation done by hand with the core and an explicit database file."""
    db = tmp_path / "explicit_db.txt"
    db.write_text(_bindings.load_embedded_ideal_text("ideal_database.txt"))
    os.environ[ENV] = str(db)
    try:
        ev = _bindings.ParticleEvaluator(entry_id, resolution)
    finally:
        del os.environ[ENV]
    ev.relax(iterations, 0.01)
    return ev


def test_particle_from_another_working_directory(elsewhere):
    p = kvor.particle("3_1", **FAST)
    assert ENV not in os.environ  # the variable was only set for the call
    cached = [f for f in (elsewhere / "cache" / "kvor").iterdir() if f.name.startswith("ideal_database-")]
    assert len(cached) == 1
    assert cached[0].read_text() == _bindings.load_embedded_ideal_text("ideal_database.txt")
    ref = reference_particle(elsewhere, "3:1:1", 120, 40)
    assert p.entry_id == "3:1:1" and p.components == 1 and p.relaxed
    assert p.mass_mev == ref.get_mass_mev_ab_initio() and p.mass_mev > 1.0
    assert p.dimless_ropelength == ref.get_dimless_ropelength()
    assert kvor.mass("3:1:1", **FAST) == p.mass_mev


def test_a_link_of_the_database_gives_one_ring_per_component(elsewhere):
    p = kvor.particle("6^3_2", resolution=60, relax=False)
    assert p.components == 3 and p.entry_id == "6:3:2"


def test_database_named_by_the_user_is_used_and_left_alone(elsewhere):
    db = elsewhere / "my_db.txt"
    db.write_text(CIRCLE_DB)
    before = db.stat().st_mtime_ns
    os.environ[ENV] = str(db)
    try:
        p = kvor.particle("3_1", resolution=400, relax=False)
        assert os.environ[ENV] == str(db)
    finally:
        del os.environ[ENV]
    # the unit circle of the user's file, not the trefoil of the compiled-in data
    assert p.physical_length_m == pytest.approx(2 * np.pi, rel=1e-4)
    assert db.read_text() == CIRCLE_DB and db.stat().st_mtime_ns == before
    assert not (elsewhere / "cache").exists()


def test_database_in_the_working_directory_is_found_by_the_core(elsewhere):
    (elsewhere / "work" / "ideal_database.txt").write_text(CIRCLE_DB)
    p = kvor.particle("3:1:1", resolution=400, relax=False)
    assert p.physical_length_m == pytest.approx(2 * np.pi, rel=1e-4)
    assert ENV not in os.environ and not (elsewhere / "cache").exists()


def test_user_setting_naming_a_missing_file_is_restored(elsewhere):
    missing = str(elsewhere / "nowhere" / "db.txt")
    os.environ[ENV] = missing
    try:
        p = kvor.particle("4_1", resolution=80, relax=False)
        assert os.environ[ENV] == missing
    finally:
        del os.environ[ENV]
    assert p.entry_id == "4:1:1" and not os.path.exists(missing)


def test_particle_from_curves(elsewhere):
    t = np.arange(100) * 2 * np.pi / 100
    a = np.c_[np.cos(t), np.sin(t), 0 * t]
    b = a[:, [1, 2, 0]] + [1.0, 0.0, 0.0]
    loose = kvor.particle(kvor.Link([a, b]), relax=False)
    assert loose.components == 2 and loose.identifier == "" and loose.entry_id == ""
    assert loose.physical_length_m == pytest.approx(2 * kvor.Curve(a).length, rel=1e-12)
    single = kvor.particle(a, relax=False)
    assert single.components == 1
    assert kvor.particle([a, b], relax=False) == loose
    tight = kvor.particle(kvor.knot("3_1p"), resolution=120, iterations=40)
    assert tight.identifier == "3_1p" and tight.physical_length_m < 1e-12  # scaled to the ring size


def test_particle_record_pickles(elsewhere):
    p = kvor.particle("3_1", resolution=60, relax=False)
    assert pickle.loads(pickle.dumps(p)) == p
    assert set(kvor.asdict(p)) >= {"mass_mev", "core_energy_J", "dimless_ropelength"}


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("K11a56",), {}, ValueError, "not in the ideal database"),
        (("no_such_knot",), {}, KeyError, "unknown"),
        (([],), {}, ValueError, "no rings"),
        (("3_1",), {"resolution": -1}, ValueError, "resolution"),
        ((np.zeros((5, 2)),), {}, ValueError, r"\(N, 3\)"),
        (("3_1",), {"iterations": -3}, ValueError, "iterations"),
    ],
)
def test_malformed_particle_requests(elsewhere, args, kwargs, error, message):
    with pytest.raises(error, match=message):
        kvor.particle(*args, **kwargs)
    assert ENV not in os.environ


def test_zoo_records():
    rows = kvor.zoo()
    core = _bindings.ZooEvaluator.evaluate_all_golden_nls()
    assert len(rows) == 32 and all(isinstance(r, kvor.ZooEntry) for r in rows)
    assert [kvor.asdict(r) for r in rows] == [kvor.records.asdict(c) for c in core]
    trefoil = next(r for r in rows if "3_1" in r.identifier)
    assert kvor.zoo_mass(trefoil.identifier) == trefoil.mass_mev
    with pytest.raises(KeyError, match="master dictionary"):
        kvor.zoo_mass("3_1")
