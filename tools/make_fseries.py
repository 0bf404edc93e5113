"""Write the 78 compiled-in .fseries files (resources/knot_fseries/<key>.fseries and the same
text as src/knot_fseries/knot.<key>.fseries) and their manifest rows (tight.fseries).

usage: make_fseries.py [KEY ...]   (--all: every key)
Without keys: the tight keys (plain, d, z, z6, r) of every knot whose database entry has an
improved result in tools/work4/ideal (tools/improve.py), each only where its new curve is
shorter than the committed one.  Keys not written keep their
committed file and manifest row byte for byte.

Suffixes (see resources/README.md): none = tight, compact fit; d = tight, detailed fit;
p = planar-diagram start; u = part-way through tightening; z = mirror image; z6 = mirror
image with the parameter origin advanced by a sixth of the period; r = reversed
orientation; s = fewest harmonics that keep the knot type; t = exact torus-knot curve;
n = independent tightening run started from a closed braid.
"""
import argparse

from tight import fseries


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("keys", nargs="*", help="keys to write (default: the tight keys of improved knots)")
    ap.add_argument("--all", action="store_true", help="write every key")
    a = ap.parse_args(argv)
    unknown = set(a.keys) - set(fseries.KEYS)
    if unknown:
        ap.error(f"unknown keys: {' '.join(sorted(unknown))}")
    only = set(fseries.KEYS) if a.all else (set(a.keys) or fseries.improved_keys())
    fseries.write(only, improve_only=not (a.all or a.keys))


if __name__ == "__main__":
    main()
