"""
A batch run
===========

``kvor.batch.run`` computes one quantity over many items and returns a table (pandas), one row
per item, with the time each took and any error; with ``out=`` it writes Parquet parts as chunks
finish, and ``workers=`` runs it on a local Dask cluster (see the scale-out page). Here: the
ropelength of every compiled-in knot with 8 and 9 crossings, serially.
"""

import matplotlib.pyplot as plt

import kvor.batch

items = kvor.batch.knots(crossings=8) + kvor.batch.knots(crossings=9)
table = kvor.batch.run("ropelength", items)
print(table[["item", "length", "thickness", "ropelength", "seconds", "error"]].head(8))
print(f"{len(table)} knots, {table['error'].notna().sum()} errors, "
      f"{table['seconds'].sum():.2f} s of computation")

table["crossings"] = table["item"].str.split("_").str[0].astype(int)
fig, ax = plt.subplots(figsize=(7, 4), layout="constrained")
for c, group in table.groupby("crossings"):
    ax.hist(group["ropelength"], bins=15, alpha=0.6, label=f"{c} crossings ({len(group)} knots)")
ax.axvline(4.25 + 4.20 * 8, color="C0", ls="--")
ax.axvline(4.25 + 4.20 * 9, color="C1", ls="--")
ax.set_xlabel("ropelength L/D (dashed: envelope 4.25 + 4.20·c)")
ax.set_ylabel("knots")
ax.legend()
