"""Measure the committed curves again with tight.thickness: the 12-crossing point lists
(Rawdon's thickness of the polygon as stored, against the manifest and the envelope; the
manifest rows of the point lists rewritten with those values), and the point-tangent check
of every database entry and .fseries file against its recorded D, and the correction of
those whose D is above it: the curve scaled so that the least point-tangent diameter is 1,
rounded to the written decimals and measured again (thickness.fourier_geometry)."""
import os
import statistics

import numpy as np

from . import committed, entries, fseries, manifest, policy, textfmt, thickness, writer

# only these columns of a point list's row are measured on the file
POINT_COLUMNS = ("ropelength", "thickness", "envelope_ratio", "beads")


def point_entries():
    """{file: entry} of the 12-crossing point lists."""
    return {manifest.POINTS_DIR + e["file"]: e for s in manifest.POINT_SETS for e in entries.p12_entries(s[-1])}


def point_result(pts, row):
    """What manifest.row needs of a committed point list (its row) besides the geometry."""
    return {"ncomp": int(row["components"]), "verified": row["verified"] == "yes", "method": row["method"],
            "beads": len(pts)}


def measure_points(rows):
    """[(row, measured row, polygon thickness)] of the point-list rows of a manifest: the row
    as manifest.row writes it from the file (points as stored)."""
    ents = point_entries()
    out = []
    for r in rows:
        if r["file"] not in ents:
            continue
        pts = np.loadtxt(manifest.resource(r["file"]))
        t = thickness.polygon_thickness([pts])
        g = {"L": t.length, "D": t.thickness}
        new = manifest.row(r["key"], r["file"], r["entry"], ents[r["file"]], point_result(pts, r), g)
        out.append((r, new, t))
    return out


def corrected_rows(rows, measured):
    """The manifest rows with POINT_COLUMNS of the point lists replaced by the measured ones;
    every other row and column as it is.  A point list whose stored length differs from the
    measured one is an error (the file is not the polygon the row describes)."""
    new = {r["file"]: m for r, m, _ in measured}
    out = []
    for r in rows:
        m = new.get(r["file"])
        if m is None:
            out.append(r)
            continue
        if m["length"] != r["length"]:
            raise ValueError(f"{r['file']}: length {r['length']} in the manifest, {m['length']} measured")
        out.append({**r, **{c: m[c] for c in POINT_COLUMNS}})
    return out


def _dist(vals):
    return (f"min {min(vals):.4f} median {statistics.median(vals):.4f} max {max(vals):.4f}")


def point_report(measured):
    """Print the distribution of the measured point lists per group (12a, 12n, all)."""
    env = policy.envelope(12)
    groups = {"12a": [], "12n": []}
    for r, m, t in measured:
        groups[r["file"].rsplit("/", 1)[1][:3]].append((r, m, t))
    groups["all"] = groups["12a"] + groups["12n"]
    for g, items in groups.items():
        if not items:
            continue
        ratio = [float(m["thickness"]) / float(r["thickness"]) for r, m, _ in items]
        rope = [t.ropelength for _, _, t in items]
        over = sum(x > env for x in rope)
        kinds = {k: sum(t.kind == k for _, _, t in items) for k in thickness.KINDS}
        pts = [int(m["beads"]) for _, m, _ in items]
        beads_differ = sum(str(m["beads"]) != r["beads"] for r, m, _ in items)
        print(f"{g}: n={len(items)}")
        print(f"  polygon thickness / manifest thickness: {_dist(ratio)}")
        print(f"  ropelength (polygon as stored): {_dist(rope)}; above the envelope {env:.2f}: {over}")
        print(f"  envelope ratio: {_dist([x / env for x in rope])}")
        print(f"  active constraint: {kinds}")
        print(f"  points per file: {min(pts)} to {max(pts)}; manifest beads differ: {beads_differ}")


def database_entries(sets=None):
    """(set, Id, recorded D, [(A0, A, B), ...]) of every committed database entry."""
    for s in manifest.DATABASES if sets is None else sets:
        fname, tag = manifest.DATABASES[s][:2]
        for e in textfmt.parse_entries(committed.text(fname), tag):
            yield s, e["attrs"]["Id"], float(e["attrs"]["D"]), [c for _, c in e["curves"]]


def fourier_check(sets=None, rel=1e-5, log=print):
    """The point-tangent check of every database entry of `sets` (all if None); returns
    [(set, Id, recorded D, result of thickness.point_tangent_diameter)] of every entry, and
    logs those whose least point-tangent diameter is below D by more than `rel` relative."""
    out = []
    for s, eid, D, coefs in database_entries(sets):
        r = thickness.point_tangent_diameter(coefs)
        out.append((s, eid, D, r))
        if r["diameter"] < D * (1 - rel) and log:
            where = "curvature" if r["diameter"] == r["curvature"] else "pair"
            log(f"{s} {eid} D={D:.6f} point-tangent={r['diameter']:.6f} "
                f"({(r['diameter'] / D - 1):+.2e}, {where})")
    return out


def fourier_report(results, rel=1e-5):
    """Print, per database, how the least point-tangent diameter compares with D."""
    for s in dict.fromkeys(x[0] for x in results):
        dev = [r["diameter"] / D - 1 for t, _, D, r in results if t == s]
        low = sum(d < -rel for d in dev)
        print(f"{s}: n={len(dev)} point-tangent/D - 1: min {min(dev):+.2e} median "
              f"{statistics.median(dev):+.2e} max {max(dev):+.2e}; below by more than {rel:g}: {low}")


def write_table(results, path):
    """The results of fourier_check as a table (tab-separated, one line per entry)."""
    with open(path, "w", newline="\n") as f:
        f.write("set\tentry\tD\tpoint_tangent\tcurvature\tpairs\trelative\n")
        f.writelines(f"{s}\t{eid}\t{D:.6f}\t{r['diameter']:.9f}\t{r['curvature']:.9f}\t{r['pairs']:.9f}\t"
                     f"{r['diameter'] / D - 1:+.3e}\n" for s, eid, D, r in results)


# a curve whose least point-tangent diameter is below its recorded D by more than this
# (relative; the written D has six decimals) is scaled again
CORRECT_REL = 2e-6


def rescaled_to_point_tangent(coefs, pt):
    """The curve scaled by 1 / pt and rounded to the written decimals, with its geometry
    (thickness.fourier_geometry); scaled once more if the rounding left D off 1 by more than
    CORRECT_REL."""
    for _ in range(2):
        coefs = textfmt.round6([(A0 / pt, A / pt, B / pt) for A0, A, B in coefs])
        g = thickness.fourier_geometry(coefs)
        if abs(g["D"] - 1) <= CORRECT_REL:
            break
        pt = g["D"]
    return coefs, g


def _corrected_row(row, e, g):
    env = policy.ratio_envelope(e) if e else None
    rope = g["L"] / g["D"]
    return {**row, "ropelength": f"{rope:.6f}", "thickness": f"{g['D']:.6f}", "length": f"{g['L']:.6f}",
            "envelope_ratio": f"{rope / env:.4f}" if env and row["envelope_ratio"] else row["envelope_ratio"]}


def correct_databases(sets=None, rel=CORRECT_REL, log=print):
    """Rewrite every database entry of `sets` (all if None) whose least point-tangent
    diameter is below its recorded D by more than `rel`: its curve scaled and rounded again
    (rescaled_to_point_tangent), the text, its copy and the manifest row rewritten, every other
    entry and row kept byte for byte.  Returns [(set, Id, old D, point-tangent, new L/D)]."""
    rows = manifest.committed_rows()
    index = {(r["file"], r["entry"]): i for i, r in enumerate(rows)}
    done = []
    for s in manifest.DATABASES if sets is None else sets:
        fname, tag = manifest.DATABASES[s][:2]
        text = committed.text(fname)
        ents = {e["id"]: e for e in entries.entry_list(s)}
        changed = 0
        for ent in textfmt.parse_entries(text, tag):
            eid, D = ent["attrs"]["Id"], float(ent["attrs"]["D"])
            coefs = [c for _, c in ent["curves"]]
            pt = thickness.point_tangent_diameter(coefs)["diameter"]
            if pt >= D * (1 - rel):
                continue
            coefs, g = rescaled_to_point_tangent(coefs, pt)
            old = committed.entry_block(s, eid)
            new = writer.entry_text(s, eid, ent["attrs"].get("Conway", ""), coefs, g)
            text = text.replace(old, new, 1)
            i = index[(fname, eid)]
            rows[i] = _corrected_row(rows[i], ents.get(eid), g)
            done.append((s, eid, D, pt, g["L"] / g["D"]))
            changed += 1
            if log:
                log(f"{s} {eid} D={D:.6f} point-tangent={pt:.6f} -> L/D {g['L'] / g['D']:.6f}")
        if changed:
            manifest.write_text(manifest.resource(fname), text)
            if s == "ideal":
                manifest.write_text(manifest.FRONT_END_DATABASE, text)
            committed.text.cache_clear()
    manifest.write(rows)
    return done


def correct_fseries(keys=None, rel=CORRECT_REL, log=print):
    """The same for the .fseries files (`keys`, all if None): scaled, rounded, the comment's
    length and thickness measured again, both copies and the manifest row rewritten."""
    rows = manifest.committed_rows()
    index = {r["file"]: i for i, r in enumerate(rows)}
    done = []
    for key in fseries.KEYS if keys is None else keys:
        i = index[manifest.fseries_file(key)]
        D = float(rows[i]["thickness"])
        coefs = committed.fseries_coefs(key)
        pt = thickness.point_tangent_diameter(coefs)["diameter"]
        if pt >= D * (1 - rel):
            continue
        coefs, g = rescaled_to_point_tangent(coefs, pt)
        base, suf = fseries.split_key(key)
        text = fseries.fseries_text(key, base, suf, coefs[0][1], coefs[0][2], g)
        manifest.write_text(manifest.resource(manifest.fseries_file(key)), text)
        manifest.write_text(os.path.join(manifest.SRC_FSERIES, f"knot.{key}.fseries"), text)
        e = {"name": fseries.table_name(base), "crossings": fseries.crossings_of(base), "kind": "knot"}
        rows[i] = _corrected_row(rows[i], e, g)
        done.append(("fseries", key, D, pt, g["L"] / g["D"]))
        if log:
            log(f"fseries {key} D={D:.6f} point-tangent={pt:.6f} -> L/D {g['L'] / g['D']:.6f}")
    committed.text.cache_clear()
    manifest.write(rows)
    return done
