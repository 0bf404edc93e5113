"""
A helicity map
==============

Slices through the Biot–Savart field of the tight trefoil: the speed ``|v|`` with streamlines of the
in-plane velocity, and the helicity density v·(∇×v), which is concentrated next to the filament
and changes sign around it. Velocities come from the core's segment kernel, the curl from the
core's grid vorticity.
"""

import matplotlib.pyplot as plt

import kvor

trefoil = kvor.knot("3_1").to_curve(500)

fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(11, 4.8), layout="constrained")
kvor.plot.field_slice(trefoil, quantity="speed", plane="xy", n=72, ax=ax1)
kvor.plot.field_slice(trefoil, quantity="helicity", plane="xy", offset=0.25, n=72, ax=ax2)

# %%
# The grid invariants of the same curve: sums over the interior nodes of a 24³ grid (no cell
# volume applied; see the conventions page for how they depend on the grid).
h = kvor.helicity(kvor.knot("3_1"), grid_size=24, spacing=3.2 / 24, interior_margin=6, nsamples=400)
print(h)
