"""Tighten the 12-crossing point lists as polygons.

usage: tighten_points.py [12a] [12n] [--order worst|table] [--steps N] [--budget S]
                         [--shard I/N] [--until HH:MM] [--skip-done] [--over] [--restarts N [--seed0 S]]
       tighten_points.py [12a] [12n] --rescale

Each list is tightened by the bead tightener, resampled to 160 vertices and tightened further
by constrained gradient descent against its polygonal thickness (at most N steps or S seconds),
then written centred at polygonal thickness 1 (tight.points).  A list is stored in
tools/work4/<SET>/<key>.json/.npy only if it is verified and better than the committed list and
any list stored before; a stored list is continued by descent alone.  write_data.py 12a 12n
writes the best stored lists.  --shard I/N takes every N-th list from the I-th (one process per
core); --order worst starts with the highest envelope ratio.  --rescale writes every committed
list that is not at polygonal thickness 1 (one no run has replaced yet) again as it is, scaled
to it, with its certificate (run it after write_data.py).  --restarts N starts each chosen list
afresh from N other diagrams of its knot (the table diagram changed by random Reidemeister
moves, tight.improve.other_diagram_curve; seeds S..S+N-1, --seed0 S, default 1) and keeps the
shortest where it is better; with --over, only the lists above the envelope.  --faces N adds N
starts from the table diagram drawn with another of its faces outside
(tight.improve.face_curve).
"""
import argparse

from tight import points


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("sets", nargs="*", choices=[*points.SETS, []], help="default: both")
    ap.add_argument("--order", default="worst", choices=["worst", "table"])
    ap.add_argument("--steps", type=int, default=150, help="descent steps per list")
    ap.add_argument("--budget", type=float, default=0, help="seconds of descent per list")
    ap.add_argument("--shard", default="0/1", help="I/N: every N-th list from the I-th")
    ap.add_argument("--until", default="", help="UTC HH:MM: start no list after this")
    ap.add_argument("--skip-done", action="store_true", help="skip lists with a stored result")
    ap.add_argument("--over", action="store_true", help="only the lists above the envelope")
    ap.add_argument("--restarts", type=int, default=0, metavar="N",
                    help="fresh starts from N other diagrams of each knot; the shortest is kept")
    ap.add_argument("--seed0", type=int, default=1, help="first seed of --restarts")
    ap.add_argument("--faces", type=int, default=0, help="fresh starts with N other faces of the table diagram outside")
    ap.add_argument("--rescale", action="store_true",
                    help="only write every committed list not at thickness 1 again, scaled to it")
    a = ap.parse_args(argv)
    if a.rescale:
        print(points.rescale_committed(a.sets or list(points.SETS)), "lists scaled to thickness 1")
        return
    i, n = (int(v) for v in a.shard.split("/"))
    pick = points.choose(a.sets or list(points.SETS), a.order, over=a.over)
    points.run(pick, a.steps, a.budget or None, shard=(i, n), until=a.until,
               skip_done=a.skip_done and not (a.restarts or a.faces), seeds=range(a.seed0, a.seed0 + a.restarts),
               faces=a.faces)


if __name__ == "__main__":
    main()
