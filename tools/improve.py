"""Continue the tightening of committed entries from their stored curves.

usage: improve.py SET [--keys K1,K2,...] [--over] [--fit] [--curvature F] [--order worst|table]
                      [--stages 0.25:1e-3:30,0.12:2e-4:12,0.12:0:6] [--until HH:MM] [--budget S]
                      [--rlim R] [--nh-cap N] [--restarts N [--seed0 S]] [--faces N] [--respread N]
                      [--still-over] [--polish-near F] [--no-polish]
                      [--cgd STEPS [--cgd-h H] [--cgd-target R] [--cgd-window W [--cgd-newton]]]
                      [--refit] [--from-twin]
                      [--polish-only EXTRA]

SET is one of ideal, 11a, 11n, links, 10a, 10n (databases).  For every chosen entry the
stored Fourier curve (the committed text) is sampled into a polygon, tightened further with
the stages given (bead spacing : slack : rounds of 100 steps [: least relative gain of a
round that counts as progress; 8 rounds without progress end a stage with slack, 3 one
without]), fitted with as many harmonics as it takes to stay within 1e-3 D of the polygon
(tight.pipeline.fit_tolerance), scaled to D = 1, put in standard position and rounded to
the six written decimals; L and D are measured on the rounded curve.  The Fourier curve
(three random projections) and the polygon are type-checked (the work is done by
tight.improve).  A result is stored in tools/work4/<SET>/<key>.json/.npz only if it is
verified and better than both the committed entry and any result stored before
(tight.policy.better), so every run can only improve the data; the writers (write_data.py,
make_fseries.py) take the best stored result (tight.policy.better again) where it is better
than the committed entry and keep the committed text of every other entry byte for byte.

--over: the knots above the envelope 4.25 + 4.20 n (manifest column envelope_ratio > 1);
--fit: the entries whose fit deviation is above 1e-3 (of the knots, those under the envelope;
the links have none);
--keys: the entries named (keys of manifest.tsv).
--cgd: tighten by constrained gradient descent (tight.cgd) instead of the bead stages, from
the polygon resampled to beads H apart, until the KKT residual is below R; the result carries
its certificate (residual, active struts and kinks) into the manifest.  With --restarts N the
N fresh starts go through the bead stage of the point lists and the same descent, and the
shortest polygon by polygonal thickness is fitted (tight.improve.descent_restarts).  --faces N
adds N more such starts: the table diagram drawn with another of its faces outside (the N
largest after the one the table start has outside); other minimal diagrams of a knot with few
flypes are few, and a random walk through them keeps returning to the same ones.
--cgd-window W: every step of the descent the move nearest to the projected one that keeps,
to first order, every constraint within W of the thickness at or above it (tight.cgd.qp_step):
near a critical polygon the projected steps break constraints just outside the active set,
are pulled back and shrink to nothing (9_35 went 40.2143 -> 40.2092 in 600 of them, and
-> 40.1931 in 80 such steps at W = 0.02).  --cgd-newton: the move nearest in the metric of the
length's Hessian plus 1/tau (a Newton step on the length, tau the projected step's length),
which took 9_35 as far in 100 steps as the plain metric in 180.
--cgd-resample: resample a stored polygon to --cgd-h before the descent even where its beads
are within 1.5 times that: a polygon critical at beads 0.15 apart cannot be followed within
1e-3 by a curve of thickness 1 (a curve through its beads bulges out of its chords by up to
h^2/4, 5.6e-3 there), a finer one can.
--curvature F: the knots whose committed curve is thicker by its self-distance than by twice its
least radius of curvature by more than the fraction F, most first: fits that overshoot in
curvature where their polygon has kinks, and lose that fraction of ropelength to it.
--refit: fit again, with no further descent, the entries whose stored result holds a polygon
of the descent, as it is: the fit within 1e-3 is polished with every bead held within
tolerance (tight.fpolish.anchored, the components of a link together), so that it does not
overshoot in curvature between the polygon's kinks (every entry of the set with one if no other choice is given).
--from-twin: start each link from the curve of the same link in ideal.txt (the seven written
with Component elements) instead of its own; a link without one is skipped.
--polish-only EXTRA: only polish the committed Fourier curve of each chosen knot in the space
of its coefficients (tight.fpolish; its harmonic count plus EXTRA), no polygon in between; the
fit deviation is the distance from the committed curve to the polished one.
"""
import argparse

from tight import improve, manifest


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("set", choices=manifest.DATABASES)
    ap.add_argument("--keys", default="")
    ap.add_argument("--over", action="store_true")
    ap.add_argument("--fit", action="store_true")
    ap.add_argument("--order", default="worst", choices=["worst", "table"])
    ap.add_argument("--stages", default="0.05:1e-4:30:1e-4,0.035:0:20")
    ap.add_argument("--rlim", type=float, default=0.55)
    ap.add_argument("--nh-cap", type=int, default=0, help="harmonic cap (default: the set's)")
    ap.add_argument("--until", default="", help="UTC HH:MM: start no entry after this")
    ap.add_argument("--budget", type=float, default=0, help="seconds of tightening per entry")
    ap.add_argument("--skip-done", action="store_true", help="skip entries with a stored result")
    ap.add_argument("--no-polish", action="store_true")
    ap.add_argument("--restarts", type=int, default=0,
                    help="also try this many fresh starts from other diagrams of the knot")
    ap.add_argument("--seed0", type=int, default=1, help="first seed of --restarts")
    ap.add_argument("--faces", type=int, default=0,
                    help="with --cgd, also start from the table diagram drawn with this many other faces outside")
    ap.add_argument("--still-over", action="store_true",
                    help="skip entries whose stored result is under the envelope")
    ap.add_argument("--respread", type=int, default=0,
                    help="also try this many spread-and-retighten runs (jammed curves)")
    ap.add_argument("--polish-near", type=float, default=None,
                    help="polish only fits above the envelope by less than this fraction")
    ap.add_argument("--cgd", type=int, default=0, metavar="STEPS",
                    help="tighten by constrained gradient descent (at most STEPS steps) instead of --stages")
    ap.add_argument("--cgd-h", type=float, default=0.05, help="bead spacing of the descent")
    ap.add_argument("--cgd-target", type=float, default=1e-4, help="residual at which the descent stops")
    ap.add_argument("--cgd-window", type=float, default=None, metavar="W",
                    help="steps that keep every constraint within W of the thickness (cgd.qp_step)")
    ap.add_argument("--cgd-newton", action="store_true",
                    help="with --cgd-window, the step nearest in the metric of the length's Hessian")
    ap.add_argument("--cgd-resample", action="store_true",
                    help="resample a stored polygon to --cgd-h even where its beads are close to it")
    ap.add_argument("--curvature", type=float, default=None, metavar="F",
                    help="the knots whose committed curve is thicker by distances than by curvature by more than F")
    ap.add_argument("--refit", action="store_true",
                    help="fit again the stored polygons of the descent, with no further steps")
    ap.add_argument("--from-twin", action="store_true",
                    help="start each link from the curve of the same link in ideal.txt (links without one are skipped)")
    ap.add_argument("--polish-only", type=int, default=None, metavar="EXTRA",
                    help="only polish the committed curve of each chosen knot, at its harmonic count plus EXTRA")
    ap.add_argument("-v", action="store_true")
    a = ap.parse_args(argv)
    pick = improve.choose(a.set, keys={k for k in a.keys.split(",") if k}, over=a.over, fit=a.fit,
                          every=a.refit and not (a.keys or a.over or a.fit or a.curvature is not None),
                          curvature=a.curvature,
                          order=a.order)
    log = (lambda m: print("   ", m, flush=True)) if a.v else None
    if a.polish_only is not None:
        for _, e in pick:
            res, status, old = improve.polish_entry(a.set, e, extra=a.polish_only, log=log)
            print(f"{a.set} {e['key']} {old:.6f} -> {res['ropelength']:.6f} dev={res['fit_dev'][0]:.2e} "
                  f"{status} {res['t_polish']:.0f}s", flush=True)
        return
    improve.run(a.set, pick, improve.parse_stages(a.stages), a.rlim, budget=a.budget, until=a.until,
                skip_done=a.skip_done, still_over=a.still_over, nh_cap=a.nh_cap, polish=not a.no_polish,
                polish_near=a.polish_near, respread_tries=a.respread,
                seeds=range(a.seed0, a.seed0 + a.restarts), log=log,
                descent=({"steps": a.cgd, "h": a.cgd_h, "target": a.cgd_target, "resample": a.cgd_resample,
                          "window": a.cgd_window, "newton": a.cgd_newton}
                         if a.cgd else
                         {"steps": 0, "h": None, "target": a.cgd_target} if a.refit else None),
                from_twin=a.from_twin, faces=a.faces, refit=a.refit)


if __name__ == "__main__":
    main()
