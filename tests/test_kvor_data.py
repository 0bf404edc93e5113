"""kvor.knot / kvor.link by every name style, name listings, .fseries reading and writing."""
import csv
from pathlib import Path

import numpy as np
import pytest

import _bindings
import kvor

MANIFEST = Path(__file__).resolve().parents[1] / "resources" / "manifest.tsv"


@pytest.fixture(scope="module")
def manifest():
    """(file, entry Id or key) -> row of the generator's table of stored curves."""
    with MANIFEST.open() as fh:
        return {(r["file"], r["entry"] or r["key"]): r for r in csv.DictReader(fh, delimiter="\t")}


@pytest.mark.parametrize(
    "name, file, entry, canonical, cls",
    [
        ("3_1", "ideal/ideal.txt", "3:1:1", "3_1", kvor.FourierCurve),
        ("10_161", "ideal/ideal.txt", "10:1:161", "10_161", kvor.FourierCurve),
        ("10_162", "ideal/ideal.txt", "10:1:162", "10_162", kvor.FourierCurve),
        ("3_1#3_1*", "ideal/ideal.txt", "6:1:5", "3_1#3_1*", kvor.FourierCurve),
        ("3:1:1", "ideal/ideal.txt", "3:1:1", "3:1:1", kvor.FourierCurve),
        ("K11a56", "ideal/ideal_11a.txt", "11:1:56", "K11a56", kvor.FourierCurve),
        ("11a_56", "ideal/ideal_11a.txt", "11:1:56", "K11a56", kvor.FourierCurve),
        ("K11n34", "ideal/ideal_11n.txt", "11:1:401", "K11n34", kvor.FourierCurve),
        ("11n34", "ideal/ideal_11n.txt", "11:1:401", "K11n34", kvor.FourierCurve),
        ("11:1:56", "ideal/ideal_11a.txt", "11:1:56", "11:1:56", kvor.FourierCurve),
        ("12n_888", "ideal/ideal_12_data/12n888.txt", "K12n888", "12n_888", kvor.Curve),
        ("12a_1202", "ideal/ideal_12_data/12a1202.txt", "K12a1202", "12a_1202", kvor.Curve),
        ("K12a1202", "ideal/ideal_12_data/12a1202.txt", "K12a1202", "12a_1202", kvor.Curve),
        ("3_1p", "knot_fseries/3_1p.fseries", "3_1p", "3_1p", kvor.FourierCurve),
        ("4_1z", "knot_fseries/4_1z.fseries", "4_1z", "4_1z", kvor.FourierCurve),
        ("15331", "knot_fseries/15331.fseries", "15331", "15331", kvor.FourierCurve),
        ("0_1", "knot_fseries/1_1.fseries", "1_1", "1_1", kvor.FourierCurve),
        ("unknot", "knot_fseries/1_1.fseries", "1_1", "1_1", kvor.FourierCurve),
    ],
)
def test_knot_by_every_name_style(manifest, name, file, entry, canonical, cls):
    k = kvor.knot(name)
    assert type(k) is cls and k.name == canonical
    row = manifest[(file, entry)]
    length = k.length
    assert length == pytest.approx(float(row["length"]), rel=1e-5)
    if cls is kvor.FourierCurve and row["harmonics"]:
        assert k.harmonics == int(row["harmonics"])


@pytest.mark.parametrize(
    "name, file, entry, components",
    [
        ("L6a4", "ideal/idealLinks.txt", "6:3:1", 3),
        ("L2a1", "ideal/idealLinks.txt", "2:2:1", 2),
        ("L10a174", "ideal/idealLinks_10a.txt", None, None),
        ("L10n113", "ideal/idealLinks_10n.txt", None, None),
        ("6^3_2", "ideal/ideal.txt", "6:3:2", 3),
        ("2:2:1", "ideal/ideal.txt", "2:2:1", 2),
    ],
)
def test_link_by_every_name_style(manifest, name, file, entry, components):
    lk = kvor.link(name)
    assert isinstance(lk, kvor.Link) and all(isinstance(c, kvor.FourierCurve) for c in lk)
    rows = [r for (f, _), r in manifest.items() if f == file and (entry is None and r["key"] == name or _ == entry)]
    assert len(rows) == 1
    row = rows[0]
    assert len(lk) == int(row["components"])
    assert lk.length == pytest.approx(float(row["length"]), rel=1e-5)
    assert [c.harmonics for c in lk] == [int(h) for h in row["harmonics"].split(",")]


def test_table_name_prefers_the_database_and_source_picks_the_file(manifest):
    assert kvor.knot("3_1").harmonics == int(manifest["ideal/ideal.txt", "3:1:1"]["harmonics"])
    from_file = kvor.knot("3_1", source="fseries")
    assert from_file.harmonics == 5 and from_file.header == "Knot 3_1 (trefoil knot)"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: kvor.knot("3_2"), "close names: .*9_2"),
        (lambda: kvor.knot("K11a999"), "unknown knot 'K11a999'"),
        (lambda: kvor.knot("L6a4"), r"is a link; use kvor.link\('L6a4'\)"),
        (lambda: kvor.knot("2:2:1"), "Id of a link"),
        (lambda: kvor.link("4_1"), r"is a knot; use kvor.knot\('4_1'\)"),
        (lambda: kvor.link("3:1:1"), "Id of a knot"),
        (lambda: kvor.knot("3_1x", source="fseries"), "unknown knot"),
        (lambda: kvor.knot("9:1:99"), "unknown knot '9:1:99'"),
    ],
)
def test_unknown_or_misdirected_names_raise_key_error(call, message):
    with pytest.raises(KeyError, match=message):
        call()


def test_wrong_argument_types():
    with pytest.raises(TypeError, match="must be a str"):
        kvor.knot(31)
    with pytest.raises(ValueError, match="source"):
        kvor.knot("3_1", source="disk")


@pytest.mark.parametrize("crossings, count", [(3, 1), (4, 1), (7, 7 + 1), (10, 166), (11, 367 + 185), (12, 1288 + 888)])
def test_knot_names_by_crossing_number(crossings, count):
    # Rolfsen counts (10 crossings: 10_1 ... 10_166, both members of the Perko pair), the
    # composites (7: 3_1#4_1), then the Hoste–Thistlethwaite tables
    names = kvor.knot_names(crossings)
    assert len(names) == count and len(set(names)) == count


def test_every_listed_name_of_a_small_table_loads():
    for name in kvor.knot_names(8)[::4] + kvor.link_names(7)[::4]:
        obj = kvor.knot(name) if name in kvor.knot_names() else kvor.link(name)
        assert obj.name == name


def test_link_names_cover_both_tables():
    names = kvor.link_names()
    assert {"L2a1", "L6a4", "L10n113", "2^2_1", "6^3_2"} <= set(names)
    assert len(names) == 129 + 174 + 113 + 7


def test_every_fseries_key_loads_as_its_block():
    keys = kvor.fseries_keys()
    assert len(keys) == 78
    for key in keys:
        assert kvor.knot(key, source="fseries").a[0, 0] == _bindings.load_embedded_knot_block(key).a_x[0]


def test_ideal_entry_is_the_core_record():
    entry = kvor.ideal_entry("K11a56")
    assert isinstance(entry, _bindings.IdealABBlock) and entry.id == "11:1:56"
    assert kvor.ideal_entry("L6a4").n == 3


# --- .fseries files -------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["3_1", "K11n34", "4_1z"])
def test_fseries_round_trip_through_the_core_reader(tmp_path, name):
    original = kvor.knot(name)
    path = tmp_path / f"{name}.fseries"
    original.save_fseries(path)
    back = kvor.read_fseries(path)
    assert np.array_equal(back.a, original.a) and np.array_equal(back.b, original.b)
    core = _bindings.parse_fseries_multi(str(path))
    assert len(core) == 1 and core[0].a_x == original.a[:, 0].tolist()


def test_several_blocks_in_one_file(tmp_path):
    curves = [kvor.knot("3_1p"), kvor.knot("4_1z"), kvor.knot("1_1", source="fseries")]
    path = tmp_path / "three.fseries"
    kvor.write_fseries(path, curves)
    back = kvor.read_fseries_blocks(path)
    assert [c.harmonics for c in back] == [c.harmonics for c in curves]
    assert [c.header for c in back] == [c.header for c in curves]
    assert kvor.read_fseries(path).harmonics == max(c.harmonics for c in curves)


def test_reading_missing_or_empty_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        kvor.read_fseries(tmp_path / "missing.fseries")
    empty = tmp_path / "empty.fseries"
    empty.write_text("% only a comment\nnot numbers\n")
    with pytest.raises(ValueError, match="no Fourier block"):
        kvor.read_fseries(empty)


def test_writing_refuses_an_offset_curve(tmp_path):
    component = kvor.link("2:2:1").components[1]
    with pytest.raises(ValueError, match="centered"):
        component.save_fseries(tmp_path / "x.fseries")
    component.centered().save_fseries(tmp_path / "x.fseries")
    assert kvor.read_fseries(tmp_path / "x.fseries").harmonics == component.harmonics
