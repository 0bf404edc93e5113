"""
What knot is this curve?
========================

A curve with no name: the tight 6_2 knot, rotated, resampled at an odd count, bent smoothly and
mirrored. ``kvor.identify`` reads it from the curve alone: the knot type, and whether the curve
is the table knot or its mirror image. The invariants it used are on the result; the bar chart
compares the hyperbolic volume of the curve with those of the knots up to 7 crossings.
"""

import matplotlib.pyplot as plt
import numpy as np

import kvor

rng = np.random.default_rng(7)
rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
base = kvor.knot("6_2").to_curve(641).points @ rotation.T
s = np.linspace(0, 2 * np.pi, len(base), endpoint=False)[:, None]
mystery = kvor.Curve(base + 0.03 * np.hstack([np.sin(2 * s), np.cos(3 * s), np.sin(5 * s)])).mirrored()

found = kvor.identify(mystery)
print("identified:", found)
print(f"simplified diagram: {found.crossings} crossings; Jones polynomial {found.jones}")
print("the original curve:", kvor.identify(kvor.knot("6_2").to_curve(641)))

# %%
# The hyperbolic volume of the complement, from the curve's PD code, against the table's knots.
volume = mystery.hyperbolic_volume()
names = [n for c in range(3, 8) for n in kvor.knot_names(c) if "#" not in n]  # prime knots
table = {n: kvor.knot(n).to_curve(400).hyperbolic_volume() for n in names}
print(f"hyperbolic volume of the curve: {volume:.10f}")

fig = plt.figure(figsize=(10, 4.5), layout="constrained")
ax3 = fig.add_subplot(1, 2, 1, projection="3d")
kvor.plot.knot(mystery, diameter=mystery.thickness(), ax=ax3, title=f"the curve: {found}")
ax = fig.add_subplot(1, 2, 2)
ax.bar(range(len(names)), [table[n] for n in names],
       color=["#e8743b" if n == found.name else "#1f6fb4" for n in names])
ax.axhline(volume, color="0.3", ls="--", label="volume of the curve")
ax.set_xticks(range(len(names)), names, rotation=90, fontsize=7)
ax.set_ylabel("hyperbolic volume")
ax.legend()
