#pragma once
// The pair sums of the Gauss integrals (writhe, linking number, the Gauss writhe of a sampled
// curve): a block of kGaussRows rows (points q_k and edges e_k) against a run of columns (points
// p_j and edges f_j), term (e_k x f_j) . (q_k - p_j) / |q_k - p_j|^3, left out (0) where
// |q_k - p_j| < 1e-6. Each row is a lane that adds its terms in column order with a compensated
// sum (the rounding error of every addition is kept in a second sum), so the total is within a
// few ulp of the exact sum of the terms and does not depend on how rows are grouped.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/cpu_dispatch.hpp"

namespace kvor {

inline constexpr std::size_t kGaussRows = 16;
// No triangle corner: every lane pairs with every column.
inline constexpr std::size_t kNoCorner = static_cast<std::size_t>(-1);

// The lanes l < lanes_before(j, corner) pair with column j: those with corner + l < j in the
// corner of a triangle (row k = corner + l pairing with the columns j > k), all without one.
inline std::size_t lanes_before(std::size_t j, std::size_t corner) {
    if (corner == kNoCorner) return kGaussRows;
    return j > corner ? std::min(j - corner, kGaussRows) : 0;
}

// The term of the literal formula, written branch-free so that loops of it vectorise.
inline double gauss_term(double qx, double qy, double qz, double ex, double ey, double ez, double px, double py,
                         double pz, double fx, double fy, double fz) {
    const double rx = qx - px, ry = qy - py, rz = qz - pz;
    const double cx = ey * fz - ez * fy;
    const double cy = ez * fx - ex * fz;
    const double cz = ex * fy - ey * fx;
    const double num = cx * rx + cy * ry + cz * rz;
    const double h = std::sqrt(rx * rx + ry * ry + rz * rz);
    const bool skip = h < 1e-6;
    const double t = num / (skip ? 1.0 : h * h * h);
    return skip ? 0.0 : t;
}

// s + t into (s, c): s the rounded sum, the rounding error added to c (Knuth's two-sum).
inline void compensated_add(double& s, double& c, double t) {
    const double sum = s + t;
    const double back = sum - s;
    c += (s - (sum - back)) + (t - back);
    s = sum;
}

#if KVOR_X86_KERNELS
// The block against columns [j0, j1) with AVX-512: `rows` holds the kGaussRows values of qx, qy,
// qz, ex, ey, ez one after the other; sum and comp the lanes' sums and error sums. For half the
// lanes 1 / |r|^3 comes from the hardware estimate of 1 / |r| refined by a series (see the
// source), a few ulp from the literal quotient, and four columns' terms are added before they
// enter the compensated sums. Column j pairs with the lanes l < lanes_before(j, corner).
// `skip_r2` is the least r2 with sqrt(r2) >= 1e-6; `bounded`: every coordinate of the points and
// edges is known to be at most 1e99 in size (the block is then first summed without testing
// each pair against skip_r2, and again with the tests if one is below it).
void gauss_rows_avx512(const double* rows, const double* px, const double* py, const double* pz, const double* fx,
                       const double* fy, const double* fz, std::size_t j0, std::size_t j1, std::size_t corner,
                       double skip_r2, bool bounded, double* sum, double* comp);
#endif

}  // namespace kvor
