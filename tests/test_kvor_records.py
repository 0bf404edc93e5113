"""kvor.records: every record class of the core pickles to an equal value; asdict and describe."""
import copy
import inspect
import pickle

import pytest

import _bindings
import kvor
from kvor import records

WRITABLE = [
    "FourierBlock", "IdealABComponent", "IdealABBlock", "HelicityResult", "FilamentEnergyParams",
    "FilamentEnergyResult", "CanonicalizeResult", "TailApproxConfig", "RelativisticMetrics",
    "fourier_knot",
]


def _distinct_value(current, i):
    """A value of the field's type that differs from the default and from every other field."""
    if isinstance(current, bool):
        return not current
    if isinstance(current, int):
        return 1000 + i
    if isinstance(current, float):
        return 0.125 * i + 3.5e-3
    if isinstance(current, str):
        return f"field {i} µ"
    if isinstance(current, _bindings.FourierBlock):
        return _filled(_bindings.FourierBlock())
    return None  # lists: decided by the caller


def _filled(obj):
    """A core record with every field set to a distinct, non-default value."""
    cls = type(obj)
    for i, name in enumerate(records.fields_of(cls)):
        current = getattr(obj, name)
        if isinstance(current, list):
            if name == "components":
                value = [_filled(_bindings.IdealABComponent()), _filled(_bindings.IdealABComponent())]
            elif name == "blocks":
                value = [_filled(_bindings.FourierBlock())]
            elif name in ("A0", "B0"):
                value = [i + 0.5, -i - 0.25, 1e-300]
            elif name == "points":
                value = [[i, 0.5, -1.0], [2.0, i + 1e-9, 3.0]]
            else:
                value = [i + 0.1, -2.0, 1e300, -0.0]
        else:
            value = _distinct_value(current, i)
        setattr(obj, name, value)
    return obj


@pytest.fixture(scope="module")
def trefoil_entry():
    return _bindings.parse_embedded_ideal_ab_by_id("3:1:1")


@pytest.mark.parametrize("name", WRITABLE)
def test_writable_records_round_trip_to_the_same_class(name):
    original = _filled(getattr(_bindings, name)())
    for restored in (pickle.loads(pickle.dumps(original)), copy.deepcopy(original)):
        assert type(restored) is type(original)
        assert restored is not original
        assert records.asdict(restored) == records.asdict(original)
        # every field survived, including the ones that differ from a default instance
        assert records.asdict(restored) != records.asdict(getattr(_bindings, name)())


def test_unpickled_block_is_usable_by_the_core(trefoil_entry):
    restored = pickle.loads(pickle.dumps(trefoil_entry))
    a = _bindings.describe_fourier_block(trefoil_entry.fourier, 256)
    b = _bindings.describe_fourier_block(restored.fourier, 256)
    assert records.asdict(a) == records.asdict(b)
    assert restored.components[0].component_index == trefoil_entry.components[0].component_index


def _read_only_samples(tmp_path, entry):
    block = entry.fourier
    path = tmp_path / "knot.3_1.fseries"
    rows = "\n".join(
        f"{block.a_x[k]} {block.b_x[k]} {block.a_y[k]} {block.b_y[k]} {block.a_z[k]} {block.b_z[k]}"
        for k in range(len(block.a_x))
    )
    path.write_text("% trefoil\n" + rows + "\n")
    return {
        "GeometricDescriptors": _bindings.describe_fourier_block(block, 128),
        "FourierResult": _bindings.evaluate_fourier_series(
            [[0, 0, 0, 0, 0, 0], [1, 0, 0, 1, 0, 0], [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]], [0.0, 0.3, 1.7]
        ),
        "LoadedKnot": _bindings.load_all_knots([str(path)], 50)[0],
    }


@pytest.mark.parametrize("name", ["GeometricDescriptors", "FourierResult", "LoadedKnot"])
def test_read_only_records_round_trip_to_equal_look_alikes(name, tmp_path, trefoil_entry):
    original = _read_only_samples(tmp_path, trefoil_entry)[name]
    restored = pickle.loads(pickle.dumps(original))
    assert restored == original and original == restored
    assert records.asdict(restored) == records.asdict(original)
    assert pickle.loads(pickle.dumps(restored)) == original
    with pytest.raises(AttributeError):
        restored.__setattr__(records.fields_of(type(original))[0], None)


def test_loaded_knot_look_alike_keeps_the_array_methods(tmp_path, trefoil_entry):
    original = _read_only_samples(tmp_path, trefoil_entry)["LoadedKnot"]
    restored = pickle.loads(pickle.dumps(original))
    assert (restored.get_points_array() == original.get_points_array()).all()
    assert (restored.get_curvature_array() == original.get_curvature_array()).all()


def test_zoo_rows_unpickle_to_the_core_row():
    rows = _bindings.ZooEvaluator.evaluate_all_golden_nls()
    restored = pickle.loads(pickle.dumps(rows))
    assert [type(r) for r in restored] == [_bindings.ZooResult] * len(rows)
    assert [records.asdict(r) for r in restored] == [records.asdict(r) for r in rows]


def test_zoo_row_from_another_table_is_refused():
    state = records.asdict(_bindings.ZooEvaluator.evaluate_all_golden_nls()[0])
    with pytest.raises(ValueError, match="differs"):
        records._rebuild_zoo({**state, "mass_mev": state["mass_mev"] * 2})
    with pytest.raises(ValueError, match="not in this build"):
        records._rebuild_zoo({**state, "identifier": "no such knot"})


def test_every_core_class_with_fields_has_a_reducer():
    import copyreg

    classes = [
        c for _, c in inspect.getmembers(_bindings, inspect.isclass)
        if records.fields_of(c) and not hasattr(c, "__members__")  # enums pickle by name already
    ]
    assert classes  # the module exposes records at all
    missing = [c.__name__ for c in classes if c not in copyreg.dispatch_table]
    assert missing == []


def test_enum_pickles():
    value = _bindings.DensityRegime.CORE_DOMINATED
    assert pickle.loads(pickle.dumps(value)) == value


def test_asdict_nests_and_describe_lists_every_field(trefoil_entry):
    d = kvor.asdict(trefoil_entry)
    assert list(d) == ["id", "conway", "L", "D", "n", "components", "fourier"]
    assert d["fourier"]["a_x"] == list(trefoil_entry.fourier.a_x)
    assert d["components"][0]["fourier"]["header"] == trefoil_entry.components[0].fourier.header
    text = kvor.describe(trefoil_entry)
    assert text.splitlines()[0] == "IdealABBlock"
    for name in d:
        assert name in text
    assert "(70 items)" in text or f"({len(trefoil_entry.fourier.a_x)} items)" in text


def test_asdict_refuses_non_records():
    with pytest.raises(TypeError, match="expected a kvor or _bindings record"):
        kvor.asdict({"a": 1})
