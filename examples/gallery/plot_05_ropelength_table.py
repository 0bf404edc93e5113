"""
The data's ropelength table
===========================

Every tight knot compiled into the library, up to 11 crossings, with its ropelength L/D
against its crossing number, and the envelope L/D = 4.25 + 4.20·c under which the generator
keeps its curves. The spread at each crossing number is real: knots of one crossing number
differ in how tightly they pack.
"""

import numpy as np

import kvor

fig = kvor.plot.ropelength_table(figsize=(7.5, 5.0))

# %%
# The tightest and loosest 8-crossing knots, and where curvature concentrates on the tightest:
# the curvature-coloured centreline shows the tight bends (curvature up to 2/D).
rows = sorted((kvor.knot(n).ropelength(), n) for n in kvor.knot_names(8))
print("tightest 8-crossing knots:", [f"{n} {rl:.2f}" for rl, n in rows[:3]])
print("loosest 8-crossing knots: ", [f"{n} {rl:.2f}" for rl, n in rows[-3:]])
tight = kvor.knot(rows[0][1]).to_curve(800)
print(f"{rows[0][1]}: largest curvature {np.max(tight.curvature):.3f} per unit length")
curv_fig = kvor.plot.knot(tight, color_by="curvature", figsize=(5.5, 5), title=f"{rows[0][1]}: curvature")
