"""Measure the committed curves again (tight.recheck): the 12-crossing point lists with the
polygon's own thickness, and every database entry by the point-tangent check.

usage: check_thickness.py points [--write]    distribution per group; --write puts the
                                               measured values into resources/manifest.tsv
       check_thickness.py fourier [SET ...] [--table PATH]
                                               entries whose least point-tangent diameter is
                                               below their recorded D by more than 1e-5
       check_thickness.py correct [SET ...] [--fseries]
                                               scale every database entry (and .fseries file)
                                               whose least point-tangent diameter is below its
                                               recorded D so that it is 1, and write it again
"""
import argparse
import sys

from tight import manifest, recheck


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="what", required=True)
    p = sub.add_parser("points", help="the 12-crossing point lists")
    p.add_argument("--write", action="store_true",
                   help="write the measured thickness, ropelength, envelope ratio and point count into the manifest")
    f = sub.add_parser("fourier", help="the point-tangent check of the database entries")
    f.add_argument("sets", nargs="*", choices=list(manifest.DATABASES), metavar="SET")
    f.add_argument("--rel", type=float, default=1e-5, help="relative shortfall below D that is reported")
    f.add_argument("--table", help="also write every entry's values to this file (tab-separated)")
    c = sub.add_parser("correct", help="scale the curves whose point-tangent diameter is below D")
    c.add_argument("sets", nargs="*", choices=list(manifest.DATABASES), metavar="SET")
    c.add_argument("--fseries", action="store_true", help="also the .fseries files")
    a = ap.parse_args(argv)
    if a.what == "correct":
        done = recheck.correct_databases(a.sets or None)
        if a.fseries:
            done += recheck.correct_fseries()
        print(f"{len(done)} curves scaled again")
        return
    if a.what == "points":
        hdr, rows = manifest.read()
        if hdr != manifest.COLUMNS:
            sys.exit("manifest columns differ from tight.manifest.COLUMNS")
        measured = recheck.measure_points(rows)
        recheck.point_report(measured)
        if a.write:
            manifest.write(recheck.corrected_rows(rows, measured))
            print(f"{manifest.PATH}: {len(measured)} point-list rows measured")
    else:
        results = recheck.fourier_check(a.sets or None, rel=a.rel)
        recheck.fourier_report(results, rel=a.rel)
        if a.table:
            recheck.write_table(results, a.table)


if __name__ == "__main__":
    main()
