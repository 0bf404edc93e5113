"""
Hyperbolic volumes against crossing number
==========================================

The hyperbolic volume of each knot's complement, computed from a PD code of the tight curve
(the volume solver works offline, without SnapPy). Torus knots (3_1, 5_1, 7_1) have no
hyperbolic structure and get volume 0. Among the hyperbolic knots the volume grows with the
crossing number, and knots of one crossing number spread widely (twist knots lowest).
"""

import matplotlib.pyplot as plt
import numpy as np

import kvor

V_TET = 1.0149416064096536  # volume of the regular ideal tetrahedron

names = [n for c in range(3, 8) for n in kvor.knot_names(c)]
volumes = np.array([kvor.knot(n).to_curve(400).hyperbolic_volume() for n in names])
crossings = np.array([int(n.split("_")[0]) for n in names])
for n, v in zip(names, volumes):
    print(f"{n:>4}: {v:.6f}")

fig, ax = plt.subplots(figsize=(7, 4.5), layout="constrained")
hyperbolic = volumes > 0
ax.scatter(crossings[hyperbolic], volumes[hyperbolic], color="#1f6fb4", label="hyperbolic knots")
ax.scatter(crossings[~hyperbolic], volumes[~hyperbolic], color="#e8743b", marker="x",
           label="torus knots (not hyperbolic)")
for n, c, v in zip(names, crossings, volumes):
    ax.annotate(n, (c, v), xytext=(4, 2), textcoords="offset points", fontsize=7)
ax.axhline(V_TET, color="0.5", ls=":", label="v_tet (regular ideal tetrahedron)")
ax.set_xlabel("crossing number c")
ax.set_ylabel("hyperbolic volume")
ax.legend()
