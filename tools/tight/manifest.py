"""The generated data under resources/: where it is written, the data sets and their files,
and the manifest (resources/manifest.tsv): reading it, the row of one curve, merging a
writer's rows into it and writing it."""
import os

from . import policy

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RESOURCES = os.path.join(ROOT, "resources")
PATH = os.path.join(RESOURCES, "manifest.tsv")
# copies of generated texts outside resources/ (the generator writes every copy)
FRONT_END_DATABASE = os.path.join(ROOT, "Front-End", "knot_fseries", "ideal_database.txt")
SRC_FSERIES = os.path.join(ROOT, "src", "knot_fseries")

COLUMNS = ["key", "file", "entry", "type", "kind", "components", "verified", "method",
           "ropelength", "thickness", "length", "harmonics", "fit_dev", "beads",
           "envelope_ratio", "residual", "struts", "kinks"]

# database set -> (file under resources/, entry tag, element of one component of a link, title)
DATABASES = {
    "ideal": ("ideal/ideal.txt", "AB", "Component",
              "Tight knots with 3 to 10 crossings, composites, two 11-crossing knots and seven links"),
    "11a": ("ideal/ideal_11a.txt", "HT", "Component", "Tight alternating knots with 11 crossings"),
    "11n": ("ideal/ideal_11n.txt", "HT", "Component", "Tight non-alternating knots with 11 crossings"),
    "links": ("ideal/idealLinks.txt", "TL", "STRING", "Tight links with 2 to 9 crossings"),
    "10a": ("ideal/idealLinks_10a.txt", "TL", "STRING", "Tight alternating links with 10 crossings"),
    "10n": ("ideal/idealLinks_10n.txt", "TL", "STRING", "Tight non-alternating links with 10 crossings"),
}
POINT_SETS = ("12a", "12n")  # one point-list file per knot under POINTS_DIR
POINTS_DIR = "ideal/ideal_12_data/"
# the order of the files in the manifest (the .fseries files, last, by file name)
FILE_ORDER = {"ideal/ideal.txt": 0, "ideal/idealLinks.txt": 1, "ideal/idealLinks_10a.txt": 2,
              "ideal/idealLinks_10n.txt": 3, "ideal/ideal_11a.txt": 4, "ideal/ideal_11n.txt": 5}


def resource(relpath):
    """Absolute path of a file under resources/."""
    return os.path.join(RESOURCES, relpath)


def fseries_file(key):
    return f"knot_fseries/{key}.fseries"


def read(path=PATH):
    """(header, rows) of a manifest; every row a dict, in file order."""
    with open(path) as f:
        hdr = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(hdr, line.rstrip("\n").split("\t"), strict=False)) for line in f]
    return hdr, rows


def committed_rows(path=PATH):
    """The rows of a manifest, [] if there is none."""
    return read(path)[1] if os.path.exists(path) else []


def by_file_key(path=PATH):
    """{(file, key): row} of a manifest ({} if there is none)."""
    return {(r["file"], r["key"]): r for r in committed_rows(path)}


def write(rows, path=PATH):
    """Write a manifest (a temporary file next to it, then renamed over it)."""
    tmp = path + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write("\t".join(COLUMNS) + "\n")
        f.writelines("\t".join(str(r.get(c, "")) for c in COLUMNS) + "\n" for r in rows)
    os.replace(tmp, path)


def write_text(path, text):
    """Write a generated text (LF line ends), making its directory if needed."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def row(key, file, eid, e, res, g=None, harmonics="", dev=""):
    """The manifest row of a curve written from result `res` (geometry g of the written
    curve where it was measured again)."""
    rope = g["L"] / g["D"] if g else res["ropelength"]
    env = policy.ratio_envelope(e)
    return {"key": key, "file": file, "entry": eid, "type": e["name"], "kind": e.get("kind", "knot"),
            "components": res["ncomp"], "verified": "yes" if res["verified"] else "no",
            "method": res["method"], "ropelength": f"{rope:.6f}",
            "thickness": f"{(g['D'] if g else res['D']):.6f}",
            "length": f"{(g['L'] if g else res['L']):.6f}", "harmonics": harmonics, "fit_dev": dev,
            "beads": res["beads"], "envelope_ratio": f"{rope / env:.4f}" if env else "",
            **certificate(res)}


def certificate(res):
    """The certificate columns of a result whose polygon was tightened by constrained gradient
    descent (tight.cgd): its KKT residual and active struts and kinks; empty for any other."""
    if "residual" not in res:
        return {"residual": "", "struts": "", "kinks": ""}
    return {"residual": f"{res['residual']:.2e}", "struts": res["struts"], "kinks": res["kinks"]}


def _order(r):
    f = r["file"]
    if f in FILE_ORDER:
        return (FILE_ORDER[f], 0, 0)
    if f.startswith(POINTS_DIR):
        b = f.rsplit("/", 1)[1][:-4]  # 12a<k>
        return (6, b[2], int(b[3:]))
    return (7, f, 0)


def merge_sets(old, rows, sets):
    """The manifest after a database writer rewrote the data sets `sets`: the rows of other
    files kept, the new rows in their place; files in manifest order, entries in file order."""
    files_now = {r["file"] for r in rows}
    rewritten = {DATABASES[s][0] for s in sets if s in DATABASES}
    points = tuple(POINTS_DIR + s for s in sets if s in POINT_SETS)
    keep = [r for r in old if r["file"] not in files_now and r["file"] not in rewritten
            and not (points and r["file"].startswith(points))]
    # a stable sort keeps the entry order inside a file
    return sorted(keep + rows, key=_order)


def merge_fseries(old, rows):
    """The manifest after rewriting some .fseries files: a rewritten row keeps its place, a
    new one goes last."""
    new = {r["key"]: r for r in rows}
    out = [new.pop(r["key"]) if r["file"].startswith("knot_fseries/") and r["key"] in new else r
           for r in old]
    return out + list(new.values())
