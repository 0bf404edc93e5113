"""Notes shown in the reference beside names of `_bindings` that have no docstring of their own.

Keys are module names or Class.member names; text is reStructuredText. The module's docstrings
themselves stay as they are.
"""

NOTES: dict[str, str] = {
    # small formula sets (positional arguments)
    "radiation_force": "``radiation_force(a0, a1, a2, a3, a4)``: with q = a2/a4, "
    "F = (a3/a4) · q · (2·a0/3e8 · a1) / (1 − q²). No argument is validated.",
    "van_der_pol_dx": "``van_der_pol_dx(x, y)`` = y: the x-rate of the van der Pol oscillator.",
    "van_der_pol_dy": "``van_der_pol_dy(x, y, mu)`` = μ(1 − x²)y − x: the y-rate of the van der Pol oscillator.",
    "lamb_oseen_velocity": "``lamb_oseen_velocity(Gamma, r, nu, t)``: azimuthal velocity of the Lamb–Oseen "
    "vortex, Γ/(2πr) · (1 − exp(−r²/(4νt))).",
    "lamb_oseen_vorticity": "``lamb_oseen_vorticity(Gamma, r, nu, t)``: vorticity of the Lamb–Oseen vortex, "
    "Γ/(4πνt) · exp(−r²/(4νt)).",
    "hill_streamfunction": "``hill_streamfunction(a0, a1, a2, a3)``: Hill's spherical vortex, "
    "a0·a1·(a3² − a1² − a2²) inside the sphere a3² > a1² + a2², 0 on and outside it.",
    "hill_vorticity": "``hill_vorticity(a0, a1, a2, a3)``: (4·a2² + a1² − a3²)·a0 inside the sphere "
    "a3² > a1² + a2², 0 on and outside it.",
    "hill_circulation": "``hill_circulation(a0, a1)`` = 2π·a0·a1³/3.",
    "hill_velocity": "``hill_velocity(a0, a1)`` = a0/(5·a1): translation speed of Hill's vortex.",
    # .fseries tools
    "canonicalize_fseries_file_inplace": "Upgrade one legacy ``.fseries`` file in place: a file whose first "
    "coefficient block starts with a three-number row gets that row replaced by a six-number row of zeros. "
    "Files already in the six-column form, or three-column throughout, are left alone. Returns a "
    ":py:class:`CanonicalizeResult` saying what was found and done.",
    "compute_helicity_from_fseries": "Sample the file's curve (centred), measure it (length, curvature "
    "statistics, bending energy, least non-neighbour distance, reach proxy) and add the grid helicity "
    "invariants of :py:func:`compute_helicity_from_fourier_block`; all in one :py:class:`HelicityResult`.",
    "sample_curve_centered": "The file's curve at ``nsamples`` points, centred on their mean, as a closed "
    "polygon (list of points).",
    "compute_curve_metrics_from_fseries": "The geometric part of :py:class:`FilamentEnergyResult` for the "
    "file's curve: length, mean sample spacing, curvature statistics, bending energy, least non-neighbour "
    "distance (neighbours within ``skip`` samples left out) and reach proxy (half of it).",
    "curve_length_from_fseries": "Length of the file's curve sampled at ``nsamples`` points (closed polygon).",
    "min_non_neighbor_distance_from_fseries": "Least distance between samples more than ``skip`` apart along "
    "the curve: a thickness estimate of the file's curve.",
    "reach_proxy_from_fseries": "Half of :py:func:`min_non_neighbor_distance_from_fseries`.",
    "compute_filament_energy_from_fseries": "Kinetic energy of a thin vortex filament on the file's curve: "
    "a non-local Neumann-type double sum, a local matching term and a core-interior term, each switchable "
    "in :py:class:`FilamentEnergyParams`; returned with the curve metrics in :py:class:`FilamentEnergyResult`.",
    "batch_helicity_from_dir": "Run :py:func:`compute_helicity_from_fseries` on every ``.fseries`` file of a "
    "directory (its whole subtree with ``recurse``); results sorted by path. For many files in parallel, "
    "see ``kvor.batch``.",
    "compare_fseries_files": "Measure two files with the same sampling and return their curve metrics side "
    "by side, their differences and the root-mean-square distance between corresponding samples (a dict).",
    # classes
    "TailApproxConfig": "Settings of the tail-energy surrogate of :py:class:`ParticleEvaluator` (off unless "
    "``enabled``): radial and azimuthal samples of the shells around each filament point, their inner and "
    "outer radius factors, and the exclusion of the filament's own nearby segments.",
    "RelativisticMetrics": "Result of ``ParticleEvaluator.compute_relativistic_metrics``: mean helicity of the "
    "first filament, one time-dilation factor per point and their mean.",
    "ParticleEvaluator": "A knot as a KVOR particle (ab initio mass): filaments from an ideal-database Id or "
    "given point lists; ``relax()`` tightens them and scales them to the KVOR ring size (lengths in metres), "
    "then the mass is the core energy of the total length (14.5267535 J per metre) in MeV. See "
    ":doc:`../conventions` for the two mass scales. ``kvor.particle`` wraps it.",
    "ZooResult": "One row of the master dictionary: identifier, Golden-NLS mass (MeV), bridge number, genus.",
    "ZooEvaluator": "The Golden-NLS closed-form masses of the 32 knots and links of the master dictionary "
    "(about 1e-25 MeV; see :doc:`../conventions`). Static methods only. ``kvor.zoo`` wraps it.",
    "BiotSavart": "Static Biot–Savart operations on point lists: segment-kernel velocity of a closed polygon, "
    "periodic grid vorticity (−∇×v for x, y, z grids), interior extraction of a grid field, helicity "
    "invariants. No constructor.",
    "BiotSavart.compute_vorticity": "``(velocity, shape, spacing)``: central-difference vorticity with periodic "
    "wrap of a field on an (nx, ny, nz) grid, flat index (i·ny + j)·nz + k; equals −(∇×v) when i, j, k are "
    "x, y, z.",
    "BiotSavart.extract_interior": "``(field, shape, margin)``: the nodes at least ``margin`` away from every "
    "face, in grid order.",
    "BiotSavart.compute_invariants": "``(v_sub, w_sub, r_sq)``: returns (H_charge, H_mass, a_mu) with "
    "H_charge = Σ v·w, H_mass = Σ ``|w|²`` r², a_mu = (H_charge/H_mass − 1)/2.",
    "FourierBlock": "One closed curve as a truncated Fourier series: a header and six coefficient lists; "
    "element k of ``a_x``/``b_x``... belongs to harmonic k + 1, r(s) = Σ A_j cos(js) + B_j sin(js).",
    "IdealABComponent": "One component of an ideal-database entry: its index, centre offset ``A0`` and "
    "``fourier`` block.",
    "IdealABBlock": "An ideal-database entry: Id (crossings:components:index), Conway notation, length ``L``, "
    "thickness ``D`` (L/D is the ropelength), component count and the components' Fourier blocks.",
    "fourier_knot": "A stateful holder of the Fourier blocks of a file: ``loadBlocks(path)``, "
    "``selectMaxHarmonics()``, ``reconstruct(N)`` fills ``points``.",
    "GeometricDescriptors": "Result of :py:func:`describe_fourier_block`: length, bending energy, least "
    "self-distance, writhe (open-polyline convention, see :doc:`../conventions`) and the energy per harmonic.",
    "FourierResult": "Positions and tangents of a Fourier curve at sample parameters.",
    "LoadedKnot": "A knot loaded from an ``.fseries`` file: name, centred sample points and their discrete "
    "curvature (per unit length).",
    "VortexKnotSystem": "A vortex filament that moves with its own Biot–Savart velocity (point kernel); "
    "``kvor.evolve`` wraps it.",
    "MagnusBernoulliIntegrator": "Four constants of the KVOR vortex model (fluid density, swirl speed, core "
    "radius, circulation) and two per-segment quantities from them: the transverse Magnus–curvature force and "
    "the Swirl–Coulomb radial acceleration between two points. Despite its name it does no time stepping.",
    "TimeEvolution": "A vortex filament held as sample positions and tangents, advanced in time with the "
    "point Biot–Savart kernel; its tangents are refreshed from the discrete Frenet frames.",
    "GoldenNLSClosure": "The Golden NLS loop-energy model with its density regime (:py:class:`DensityRegime`) "
    "and root finders for the geometric ratio.",
    "KvorGravity": "Static closed-form formulas of the KVOR gravity models (swirl clock, swirl Coulomb "
    "potential and force, helicity and energy densities, gravitational dilation). No constructor.",
    "CanonicalizeResult": "Result of :py:func:`canonicalize_fseries_file_inplace`: path, numeric rows found, "
    "whether the file was changed, and why.",
    "HelicityResult": "Result of :py:func:`compute_helicity_from_fseries`: helicity invariants (``Hc``, "
    "``Hm``, ``a_mu``) and curve metrics of one file.",
    "FilamentEnergyParams": "Parameters of :py:func:`compute_filament_energy_from_fseries`: densities, "
    "circulation, core radius, cut-offs, which terms to include, samples.",
    "FilamentEnergyResult": "Energies and curve metrics of one file, with a copy of the parameters used.",
}
