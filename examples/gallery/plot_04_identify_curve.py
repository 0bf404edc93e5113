"""
What knot is this curve?
========================

A curve with no name: the tight 6_2 knot, rotated, resampled at an odd count and perturbed
smoothly. From the curve alone the library reads a PD code (the diagram of one projection),
estimates the crossing number over many projections, and computes the hyperbolic volume of the
complement, which tells the knot apart from the other compiled-in knots of up to 6 crossings.
"""

import matplotlib.pyplot as plt
import numpy as np

import _bindings
import kvor

rng = np.random.default_rng(7)
rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
base = kvor.knot("6_2").to_curve(641).points @ rotation.T
s = np.linspace(0, 2 * np.pi, len(base), endpoint=False)[:, None]
mystery = kvor.Curve(base + 0.03 * np.hstack([np.sin(2 * s), np.cos(3 * s), np.sin(5 * s)]))

pd = _bindings.pd_from_curve(mystery.points)  # [in-under, in-over, out-under, out-over] per crossing
print(f"PD code of one projection: {len(pd)} crossings, {pd[:3]} ...")
print("crossing-number estimate (fewest over 24 projections):", mystery.crossing_number())
volume = mystery.hyperbolic_volume()
print(f"hyperbolic volume: {volume:.10f}")

# %%
# Compare with every compiled-in knot of up to 6 crossings: one volume matches.
names = [n for c in range(3, 7) for n in kvor.knot_names(c)]
table = {n: kvor.knot(n).to_curve(400).hyperbolic_volume() for n in names}
match = min(table, key=lambda n: abs(table[n] - volume))
print(f"closest: {match} (volume {table[match]:.10f}, difference {abs(table[match] - volume):.1e})")

fig = plt.figure(figsize=(10, 4.5), layout="constrained")
ax3 = fig.add_subplot(1, 2, 1, projection="3d")
kvor.plot.knot(mystery, diameter=mystery.thickness(), ax=ax3, title=f"the curve: {match}")
ax = fig.add_subplot(1, 2, 2)
ax.bar(range(len(names)), [table[n] for n in names],
       color=["#e8743b" if n == match else "#1f6fb4" for n in names])
ax.axhline(volume, color="0.3", ls="--", label="volume of the curve")
ax.set_xticks(range(len(names)), names, rotation=90, fontsize=7)
ax.set_ylabel("hyperbolic volume")
ax.legend()
