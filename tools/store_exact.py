"""Store the curves whose tight shape is known exactly (tight.exact: the Hopf link as two
round circles) as results of the databases that hold them, and give every link written in
both ideal.txt and idealLinks.txt the tighter of its two curves in both
(tight.improve.share_twins); each only where it is better than the committed entry and
verified.  write_data.py --sets ideal,links then writes them.

usage: store_exact.py
"""
import argparse

from tight import exact, improve


def main(argv=None):
    argparse.ArgumentParser(description=__doc__.split("\n\n")[0]).parse_args(argv)
    for set_name in ("ideal", "links"):
        for key in exact.CURVES:
            exact.store_exact(set_name, key)
    improve.share_twins()


if __name__ == "__main__":
    main()
