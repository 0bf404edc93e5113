"""Write the database texts, point lists and manifest from the stored results
(store.best of every entry).  The coefficients are rounded to the six decimals that are
written, and L and D are measured again on the rounded curve, so the attributes are true of
the stored text.

An entry without a stored result, or whose best result is not better than the committed
entry (policy.better), keeps its committed text and manifest row byte for byte; so after
tools/improve.py only the improved entries change.
"""
import json
import os

import numpy as np

from . import committed, entries, manifest, policy, store, textfmt, thickness


def final_geometry(d, key, res):
    """The rounded coefficients and their L, D (cached next to the result in folder d)."""
    if res.get("final"):  # improve.py stores the rounded coefficients and their geometry
        return res["coefs"], {"L": res["L"], "Ls": res["Ls"], "D": res["D"]}
    p = store.path(d, key, ".final3.json")
    coefs = res["coefs"]
    D0 = thickness.fourier_geometry(coefs)["D"]  # rescale to thickness 1 as measured here
    coefs = textfmt.round6([(A0 / D0, A / D0, B / D0) for A0, A, B in coefs])
    if os.path.exists(p) and os.path.getmtime(p) >= os.path.getmtime(store.path(d, key, ".npz")):
        with open(p) as f:
            g = json.load(f)
    else:
        g = thickness.fourier_geometry(coefs)
        g = {k: (float(v) if not isinstance(v, list) else [float(x) for x in v]) for k, v in g.items()}
        with open(p, "w") as f:
            json.dump(g, f)
    return coefs, g


def entry_text(set_name, eid, conway, coefs, g):
    """The text of one entry of a database: a knot holds its Coeff lines, a link (and every
    TL entry) one element per component with the component's length."""
    _, tag, sub, _ = manifest.DATABASES[set_name]
    if len(coefs) == 1 and tag != "TL":
        return textfmt.entry(tag, eid, conway, g["L"], g["D"], coefs)
    return textfmt.entry(tag, eid, conway, g["L"], g["D"], coefs, Ls=g["Ls"], sub=sub)


def replaces(res, old, env):
    """True if a stored result replaces the committed entry (old: its manifest row, None if
    there is none)."""
    if res is None:
        return False
    return old is None or policy.better(policy.of_result(res), policy.of_row(old), env)


def database_text(set_name, elist, rows, missing):
    """The text of a database from its entries `elist`; appends the manifest rows of its
    entries to `rows` and (file, key) of entries with neither a result nor a committed text
    to `missing`."""
    fname, _, _, title = manifest.DATABASES[set_name]
    parts = [textfmt.data_open(title)]
    base = manifest.by_file_key()
    kept = 0
    for e in elist:
        env = policy.entry_envelope(e)
        res, d = store.best(set_name, e["key"], env)
        old = base.get((fname, e["key"]))
        if not replaces(res, old, env):
            blk = committed.entry_block(set_name, e["id"]) if old else None
            if blk is None:
                missing.append((fname, e["key"]))
                continue
            parts.append(blk)  # the committed entry, byte for byte
            rows.append(old)
            kept += 1
            continue
        coefs, g = final_geometry(d, e["key"], res)
        parts.append(entry_text(set_name, e["id"], e.get("conway", ""), coefs, g))
        rows.append(manifest.row(e["key"], fname, e["id"], e, res, g,
                                 harmonics=",".join(str(len(c[1])) for c in coefs),
                                 dev=f"{max(res['fit_dev']):.2e}"))
    parts.append("</DATA>")
    print(f"{fname}: {len(elist) - kept} entries from work results, {kept} kept as committed")
    return "\n".join(parts) + "\n"


def write_points(set_name, rows, missing):
    """Write the point lists of a 12-crossing set whose best result is better than the
    committed one; appends the manifest rows of the set to `rows`."""
    base = manifest.by_file_key()
    for e in entries.p12_entries(set_name[-1]):
        fname = manifest.POINTS_DIR + e["file"]
        env = policy.entry_envelope(e)
        res, d = store.best_points(set_name, e["key"], env)
        old = base.get((fname, e["key"]))
        if old is not None and not replaces(res, old, env):
            rows.append(old)  # the committed point list stays as it is
            continue
        if res is None:
            missing.append((fname, e["key"]))
            continue
        pts = np.load(store.path(d, e["key"], ".npy"))
        manifest.write_text(manifest.resource(fname), textfmt.points_text(pts))
        rows.append(manifest.row(e["key"], fname, "", e, res, harmonics="", dev=""))


def write(sets):
    """Write the data sets `sets` (entries.SETS) and merge their rows into the manifest;
    returns the (file, key) of the entries that have neither a result nor a committed text."""
    rows, missing = [], []
    for s in manifest.DATABASES:
        if s not in sets:
            continue
        t = database_text(s, entries.entry_list(s), rows, missing)
        manifest.write_text(manifest.resource(manifest.DATABASES[s][0]), t)
        if s == "ideal":
            manifest.write_text(manifest.FRONT_END_DATABASE, t)
    for s in manifest.POINT_SETS:
        if s in sets:
            write_points(s, rows, missing)
    old = manifest.committed_rows()
    manifest.write(manifest.merge_sets(old, rows, sets))
    print(f"rows written now: {len(rows)}; missing: {len(missing)}")
    for m in missing[:20]:
        print("missing", *m)
    return missing
