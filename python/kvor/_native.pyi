import numpy as np
from numpy.typing import ArrayLike, NDArray

def pd_table(points: ArrayLike, tries: int = 40, seed: int = 12345, min_angle_deg: float = 1.0,
             depth_tol: float = 1e-6, fewest: bool = False) -> NDArray[np.int64]: ...
