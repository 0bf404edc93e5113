"""Property-based fuzzing of the Python entry points (hypothesis), seeded from the project's own
files: texts and files for every reader, hostile path strings, and PD codes for the volume
solver and for knot identification (kvor.identify, its invariants). Each call may only return or raise the documented exception types (ValueError,
RuntimeError, IndexError); anything else, or a crash of the interpreter, is a finding.

usage: fuzz_python.py SECONDS    (runs the drivers round after round until the time is up)
"""
import os
import pathlib
import sys
import tempfile
import time

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import numpy as np

import _bindings as kb
import kvor
import kvor_hypvol_no_deps as hv
from kvor import invariants

ROOT = pathlib.Path(__file__).resolve().parents[2]
ALLOWED = (ValueError, RuntimeError, IndexError)
SEEDS = [p.read_bytes()[:4000] for p in sorted((ROOT / "src" / "knot_fseries").glob("*.fseries"))[:20]]
SEEDS.append((ROOT / "resources" / "ideal" / "ideal.txt").read_bytes()[:6000])
WORK = pathlib.Path(tempfile.mkdtemp(prefix="kvor-fuzz-py-"))


def mutate(seed, at, insert, cut):
    at = at % (len(seed) + 1)
    return seed[:at] + insert + seed[at + cut:]


texts = st.one_of(
    st.builds(mutate, st.sampled_from(SEEDS), st.integers(0, 10**6), st.binary(max_size=40), st.integers(0, 40)),
    st.binary(max_size=300),
)


def allowed(call, *args, **kwargs):
    try:
        return call(*args, **kwargs)
    except ALLOWED:
        return None


def file_with(data):
    p = WORK / "input.fseries"
    p.write_bytes(data)
    return str(p)


def check_strings(blocks):
    for b in blocks or ():
        assert isinstance(b.header, str)


def check_ideal(blocks):
    for b in blocks or ():
        assert isinstance(b.id, str) and isinstance(b.conway, str)
        assert isinstance(kb.format_ideal_ab_header(b), str)


SET = settings(max_examples=150, deadline=None, database=None, suppress_health_check=list(HealthCheck))


@SET
@given(texts)
def string_readers(data):
    text = data.decode("utf-8", "replace")
    check_strings(allowed(kb.parse_fseries_from_string, text))
    check_ideal(allowed(kb.parse_ideal_txt_from_string, text))
    b = allowed(kb.parse_ideal_ab_by_id_from_string, text, "3:1:1")
    check_ideal([b] if b is not None else [])


@SET
@given(texts)
def file_readers(data):
    path = file_with(data)
    check_strings(allowed(kb.parse_fseries_multi, path))
    check_ideal(allowed(kb.parse_ideal_txt_multi, path))
    knot = kb.fourier_knot()
    allowed(knot.loadBlocks, path)
    allowed(kb.sample_curve_centered, path, 64)
    allowed(kb.compare_fseries_files, path, path, 32)
    allowed(kb.compute_helicity_from_fseries, path, 4, 0.1, 1, 32)
    res = allowed(kb.canonicalize_fseries_file_inplace, path)
    assert res is not None, "a regular writable file must be readable and writable"
    assert sorted(os.listdir(WORK)) == ["input.fseries"]
    os.environ["KVOR_IDEAL_DATABASE"] = path
    allowed(kb.ParticleEvaluator, "3:1:1", 32)


@SET
@given(st.one_of(st.text(max_size=40), st.binary(max_size=40)))
def hostile_paths(path):
    for call in (kb.parse_fseries_multi, kb.parse_ideal_txt_multi, kb.canonicalize_fseries_file_inplace):
        allowed(call, path)
    allowed(kb.sample_curve_centered, path, 16)
    allowed(kb.batch_helicity_from_dir, path, 4, 0.1, 1, 16)
    allowed(kb.load_all_knots, [path], 8)


@SET
@given(st.lists(st.lists(st.integers(-3, 12), min_size=4, max_size=4), max_size=6), st.booleans())
def pd_codes(pd, ccw):
    v = allowed(hv.hyperbolic_volume_from_pd, pd, False, ccw=ccw)
    assert v is None or (isinstance(v, float) and v >= 0.0)


@SET
@given(st.lists(st.lists(st.integers(-3, 14), min_size=4, max_size=4), max_size=7),
       st.lists(st.lists(st.floats(-3, 3), min_size=3, max_size=3), min_size=4, max_size=60))
def knot_identification(pd, points):
    code = np.asarray(pd, dtype=np.int64).reshape(-1, 4)
    found = allowed(kvor.identify, code)
    assert found is None or isinstance(found.name, str)
    allowed(kvor.to_standard_pd, code)
    for fn in (invariants.jones, invariants.alexander, invariants.signature, invariants.permutation_counts):
        allowed(fn, pd)
    allowed(kvor.identify, np.asarray(points))


@SET
@given(st.integers(-2**31, 2**31 - 1), st.integers(-2**31, 2**31 - 1))
def counts(n, grid):
    path = file_with(SEEDS[0])
    block = kb.parse_fseries_multi(path)[0]
    n_small = n % 5000 if n > 10**6 else n
    allowed(kb.length_exact, block, n_small)
    allowed(kb.sample_curve_centered, path, n if abs(n) > 10**8 else n % 5000)
    allowed(kb.compute_helicity_from_fourier_block, block, grid if grid > 256 or grid < 0 else grid % 6, 0.1, 1, 16)


DRIVERS = [string_readers, file_readers, hostile_paths, pd_codes, knot_identification, counts]


def main(seconds):
    end = time.monotonic() + seconds
    rounds = 0
    while True:
        for driver in DRIVERS:
            driver()
        rounds += 1
        if time.monotonic() >= end:
            break
    examples = rounds * SET.max_examples
    print(f"python drivers: {rounds} round(s), about {examples} examples per driver, no finding")


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 60.0)
