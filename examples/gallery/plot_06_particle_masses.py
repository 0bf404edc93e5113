"""
Particle masses
===============

The two mass models of the library side by side. The master dictionary's closed Golden-NLS
formula, M = φ^(−2g)·b·Γ²·ρ_f·r_c, gives masses of about 1e-25 MeV (outer-fluid density); the ab
initio evaluator gives tens of MeV from the length of the relaxed filaments (core energy per
metre). See the conventions page for why the two differ by 25 orders of magnitude.
"""

import matplotlib.pyplot as plt
import numpy as np

import kvor

fig = kvor.plot.particle_masses(figsize=(7, 8))

# %%
# Ab initio masses of a few knots and links (filaments of 600 points relaxed 200 steps; the
# mass is the core energy of the total filament length).
names = ["3_1", "4_1", "5_1", "5_2", "6_1", "L2a1", "L4a1"]
particles = [kvor.particle(n if n[0].isdigit() else kvor.link(n), resolution=600, iterations=200)
             for n in names]
for p in particles:
    print(f"{p.identifier:>12}: {p.components} ring(s), ropelength {p.dimless_ropelength:8.2f} "
          f"(units of 2 r_c), mass {p.mass_mev:8.3f} MeV")

ab_fig, ax = plt.subplots(figsize=(7, 3.5), layout="constrained")
ax.bar(names, [p.mass_mev for p in particles], color="#2aa876")
ax.set_ylabel("ab initio mass (MeV)")
ax.set_title("Ab initio masses (core energy of the relaxed filaments)")
print("ratio of the two scales for the trefoil:",
      f"{particles[0].mass_mev / kvor.zoo_mass('Knot 3_1 (Trefoil)'):.3g}")
