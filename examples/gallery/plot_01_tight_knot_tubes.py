"""
Tight knot tubes
================

The compiled-in tight knots are scaled to tube diameter 1, so each curve drawn as a tube of
diameter 1 shows the tight knot itself: the tube touches itself where the knot is tight.
Components of a link get distinct colours; faces of all components are depth-sorted together.
"""

import matplotlib.pyplot as plt

import kvor

names = ["3_1", "4_1", "5_1", "7_4", "8_19", "10_161"]
fig = plt.figure(figsize=(9, 6), layout="constrained")
for i, name in enumerate(names):
    ax = fig.add_subplot(2, 3, i + 1, projection="3d")
    k = kvor.knot(name)
    kvor.plot.knot(k, diameter=1.0, ax=ax, sides=12, max_points=360,
                   title=f"{name}   L/D = {k.ropelength():.2f}")

# %%
# Links: every component in its own colour. The Borromean rings (L6a4) are tight at diameter 1
# as well; no two of their components are linked.
borromean = kvor.link("L6a4")
print("linking matrix of L6a4:\n", borromean.linking_matrix())
link_fig = kvor.plot.knot(borromean, diameter=1.0, figsize=(5, 5), title="L6a4 (Borromean rings)")
