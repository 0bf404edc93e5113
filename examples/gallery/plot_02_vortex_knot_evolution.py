"""
A vortex knot evolving
======================

A trefoil-shaped vortex filament moves with its own Biot–Savart velocity (circulation 1):
``kvor.evolve`` returns the (T, N, 3) trajectory, ``kvor.plot.evolution`` draws frames of it on
common axes, so the drift of the knot along its axis shows. ``kvor.plot.animation`` makes the
same trajectory into a GIF.

Short runs only: the explicit point-kernel scheme has no core model, and kinks at the scale of
the sample spacing grow. Run longer (``steps=240``) and the filament's length goes from
18.4 to about 105; halving ``dt`` for the same time still ends near 53.
"""

import numpy as np

import kvor

traj = kvor.evolve("3_1", dt=0.005, steps=100, every=25)   # frames 0, 25, ..., 100
times = 0.005 * 25 * np.arange(len(traj))
centroids = traj.mean(axis=1)
print("trajectory shape:", traj.shape)
print("centroid drift per unit time:", np.round((centroids[-1] - centroids[0]) / times[-1], 4))

fig = kvor.plot.evolution(traj, frames=len(traj), times=times, diameter=0.15, elev=20.0)

# %%
# The length of the filament changes little while it moves (the self-induced motion stretches
# it only slowly):
lengths = [kvor.Curve(frame).length for frame in traj]
print("length per frame:", np.round(lengths, 4))

# %%
# The same motion as an animation, one frame every 5 steps (``kvor.plot.animation`` returns the
# figure and keeps the matplotlib animation as ``fig.animation``; pass a ``.gif`` path to save it).
frames = kvor.evolve("3_1", dt=0.005, steps=100, every=5)
movie = kvor.plot.animation(frames, fps=8, times=0.005 * 5 * np.arange(len(frames)), diameter=0.15,
                            elev=20.0, figsize=(4.0, 4.0))
