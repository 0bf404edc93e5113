#pragma once
// Fourier curves on uniform grids s_k = 2 pi k / n by fast transforms. Each coordinate of r, r'
// and r'' is a real trigonometric sum over the harmonics j = 1..H; two of them share one complex
// transform. The band |j| <= H occupies L >= 2H + 1 rows of a transform of length n = L Q (L a
// divisor of n): a twist by e^{2 pi i j q / n} per column q, then a mixed-radix DFT of length L down
// the rows, which leaves sample q + Q t in row t. Harmonics beyond n / 2 fold onto their aliases
// (L = n). Sizes with large prime factors (2H < n) may instead take the chirp convolution: with
// jk = (j^2 + k^2 - (k - j)^2) / 2 the sum becomes a convolution with e^{-i pi m^2 / n}, taken in
// sections of a smooth length by transforms of that length. A cost model picks the cheapest of
// these and the direct sum of fourier_eval.hpp; coefficients that are not finite or that could
// overflow the partial sums take the direct sum. Agreement with the direct sum: a few units of
// 1e-16 of the sum of the coefficients' magnitudes.
#include <cstddef>

#include "common/vec3.hpp"
#include "knot/fourier_block.hpp"
#include "knot/fourier_eval.hpp"

namespace kvor {

// Positions at s_k = 2 pi k / n, k < n: evaluate_fourier_block on periodic_parameters(n) (the
// harmonic count is len(a_x)).
PointList sample_fourier_block(const FourierBlock& block, std::size_t n);

// The n points s_k = 2 pi k / (n - 1), k < n, the last a copy of the first: evaluate_fourier_block
// on closed_parameters_with_end(n). Counts below 2 take that direct evaluation.
PointList sample_fourier_block_closed(const FourierBlock& block, std::size_t n);

// r' and r'' (d1, d2) at s_k = 2 pi k / n over the harmonics of the longest list, as
// evaluate_fourier_derivatives(block, periodic_parameters(n), 2) gives them; r and d3 stay empty.
FourierSamples sample_fourier_tangents(const FourierBlock& block, std::size_t n);

}  // namespace kvor
