"""Seed corpora for the fuzz targets, made from the project's own files: the .fseries knots,
single entries of the ideal databases (whole databases are megabytes, far above the input size
the fuzzer mutates), and a few small legacy texts for the canonicaliser.

usage: make_seeds.py OUT_DIR   (writes OUT_DIR/<target>/seed-NNNN)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
ENTRY = re.compile(rb"<(AB|HT|TL)\b.*?</\1>", re.S)
PER_DATABASE = 40


def ideal_entries():
    out = []
    for db in sorted((ROOT / "resources" / "ideal").glob("*.txt")):
        data = db.read_bytes()
        picked = [m.group(0) for m in ENTRY.finditer(data)]
        step = max(1, len(picked) // PER_DATABASE)
        out.extend(picked[::step][:PER_DATABASE])
    return out


def fseries_files():
    return [p.read_bytes() for p in sorted((ROOT / "src" / "knot_fseries").glob("*.fseries"))]


def legacy_texts(fseries):
    # the shapes the canonicaliser decides between, on real rows
    out = []
    for text in fseries[:10]:
        lines = text.splitlines(keepends=True)
        body = [ln for ln in lines if ln.strip() and not ln.lstrip().startswith(b"%")]
        head = [ln for ln in lines if ln.lstrip().startswith(b"%")][:2]
        out.append(b"".join(head) + b"0 0 0\n" + b"".join(body[:8]))
        out.append(b"".join(head) + b"0 0 0\r\n" + b"".join(ln.rstrip(b"\r\n") + b"\r\n" for ln in body[:8]))
    return out


def main(out_dir):
    out = pathlib.Path(out_dir)
    fseries = fseries_files()
    ideal = ideal_entries()
    corpora = {
        "fuzz_fseries_reader": fseries,
        "fuzz_ideal_ab": ideal,
        "fuzz_ideal_database": ideal,
        "fuzz_canonicalize": legacy_texts(fseries) + fseries[:20],
    }
    for target, seeds in corpora.items():
        d = out / target
        d.mkdir(parents=True, exist_ok=True)
        for i, data in enumerate(seeds):
            (d / f"seed-{i:04d}").write_bytes(data)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main(sys.argv[1])
