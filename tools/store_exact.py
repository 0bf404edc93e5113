"""Store the curves whose tight shape is known exactly (tight.exact: the Hopf link as two
round circles) as results of the databases that hold them, where they are better than the
committed entries and verified; write_data.py --sets ideal,links then writes them.

usage: store_exact.py
"""
import argparse

from tight import exact


def main(argv=None):
    argparse.ArgumentParser(description=__doc__.split("\n\n")[0]).parse_args(argv)
    for set_name in ("ideal", "links"):
        for key in exact.CURVES:
            exact.store_exact(set_name, key)


if __name__ == "__main__":
    main()
