#include "topology/writhe_kernels.hpp"

#if KVOR_X86_KERNELS
#include <algorithm>

#include <immintrin.h>

#include "common/avx512_series.hpp"

// GCC 12 flags the deliberately undefined source vector of some AVX-512 intrinsics as maybe
// uninitialised (inside the compiler's own header).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace kvor {
namespace {

constexpr int kVectors = static_cast<int>(kGaussRows / 8);

// The literal quotient keeps the divider busy (square root and division), so the factor
// 1 / |r|^3 of every other vector of lanes is built without it, by the multiply-add units, from
// the series of inverse_cube_avx512 (common/avx512_series.hpp), a few ulp from the quotient, for
// r2 in [skip_r2, 1e200]. With every coordinate at most 1e99 in size (`bounded`) every r2 is
// below 1e200; otherwise a vector with any r2 outside the range (near points, NaN, huge) takes
// the quotient. The quotient divides by r2 |r| (one rounding fewer than |r| |r| |r|).
struct Factors {
    __m512d lo, hi;
};

// The terms of the lanes in `keep` (the others 0) from the series.
__attribute__((target("avx512f"), always_inline)) inline __m512d series(__m512d r2, __m512d num, __mmask8 keep = 0xFF) {
    return _mm512_maskz_mul_pd(keep, num, inverse_cube_avx512(r2));
}

// num / (r2 |r|) in the lanes in `keep`, 0 in the others.
__attribute__((target("avx512f"), always_inline)) inline __m512d quotient(__m512d r2, __m512d num,
                                                                          __mmask8 keep = 0xFF) {
    return _mm512_maskz_div_pd(keep, num, _mm512_mul_pd(r2, _mm512_sqrt_pd(r2)));
}

// The pass over the columns: `Near` leaves out the pairs with r2 below skip_r2 (NaN is not
// below it, and gives NaN); without it no pair is tested, and the pass only keeps the least r2
// of its lanes, for the caller to see whether a pair should have been left out.
template <bool bounded, bool Near>
__attribute__((target("avx512f"), always_inline)) inline __m512d term(const Factors& k, bool divide, __m512d r2,
                                                                      __m512d num) {
    if (!Near) return divide ? quotient(r2, num) : series(r2, num);
    const __mmask8 keep = _mm512_cmp_pd_mask(r2, k.lo, _CMP_NLT_UQ);
    if (divide) return quotient(r2, num, keep);
    if (bounded) return series(r2, num, keep);
    const __mmask8 fast = _mm512_cmp_pd_mask(r2, k.lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(r2, k.hi, _CMP_LE_OQ);
    return fast == 0xFF ? series(r2, num) : quotient(r2, num, keep);
}

// The lanes' rows and their sums in registers.
struct Rows {
    __m512d qx[kVectors], qy[kVectors], qz[kVectors], ex[kVectors], ey[kVectors], ez[kVectors];
};

// One column against the vector h of rows: the numerator (e_k x f_j) . r and r2 = |r|^2.
__attribute__((target("avx512f"), always_inline)) inline void pair(const Rows& w, int h, __m512d x, __m512d y,
                                                                   __m512d z, __m512d a, __m512d b, __m512d d,
                                                                   __m512d& num, __m512d& r2) {
    const __m512d rx = _mm512_sub_pd(w.qx[h], x), ry = _mm512_sub_pd(w.qy[h], y), rz = _mm512_sub_pd(w.qz[h], z);
    const __m512d cx = _mm512_fmsub_pd(w.ey[h], d, _mm512_mul_pd(w.ez[h], b));
    const __m512d cy = _mm512_fmsub_pd(w.ez[h], a, _mm512_mul_pd(w.ex[h], d));
    const __m512d cz = _mm512_fmsub_pd(w.ex[h], b, _mm512_mul_pd(w.ey[h], a));
    num = _mm512_fmadd_pd(cz, rz, _mm512_fmadd_pd(cy, ry, _mm512_mul_pd(cx, rx)));
    r2 = _mm512_fmadd_pd(rz, rz, _mm512_fmadd_pd(ry, ry, _mm512_mul_pd(rx, rx)));
}

// s + t into (s, c), the rounding error added to c (two-sum).
__attribute__((target("avx512f"), always_inline)) inline void two_sum(__m512d& s, __m512d& c, __m512d t) {
    const __m512d sn = _mm512_add_pd(s, t);
    const __m512d back = _mm512_sub_pd(sn, s);
    c = _mm512_add_pd(c, _mm512_add_pd(_mm512_sub_pd(s, _mm512_sub_pd(sn, back)), _mm512_sub_pd(t, back)));
    s = sn;
}

// Columns per compensated add: their terms are added plainly first.
constexpr std::size_t kColumnGroup = 4;

// The block against columns [j0, j1). Without `Near` it returns false, storing nothing, if any
// pair has r2 below skip_r2 (the caller then takes the pass with `Near`).
template <bool bounded, bool Near>
__attribute__((target("avx512f"), always_inline)) inline bool block(
    const Factors& k, const double* __restrict rows, const double* __restrict px, const double* __restrict py,
    const double* __restrict pz, const double* __restrict fx, const double* __restrict fy, const double* __restrict fz,
    std::size_t j0, std::size_t j1, std::size_t corner, double* __restrict sum, double* __restrict comp) {
    constexpr std::size_t R = kGaussRows;
    Rows w;
    __m512d s[kVectors], c[kVectors], least[kVectors];
    for (int h = 0; h < kVectors; ++h) {
        const std::size_t o = 8 * static_cast<std::size_t>(h);
        w.qx[h] = _mm512_loadu_pd(rows + o);
        w.qy[h] = _mm512_loadu_pd(rows + R + o);
        w.qz[h] = _mm512_loadu_pd(rows + 2 * R + o);
        w.ex[h] = _mm512_loadu_pd(rows + 3 * R + o);
        w.ey[h] = _mm512_loadu_pd(rows + 4 * R + o);
        w.ez[h] = _mm512_loadu_pd(rows + 5 * R + o);
        s[h] = _mm512_loadu_pd(sum + o);
        c[h] = _mm512_loadu_pd(comp + o);
        least[h] = _mm512_set1_pd(1e300);
    }
    std::size_t j = j0;
    // The triangle's corner: column j pairs only with the lanes l < j - corner.
    for (; j < j1 && lanes_before(j, corner) < kGaussRows; ++j) {
        const __m512d x = _mm512_set1_pd(px[j]), y = _mm512_set1_pd(py[j]), z = _mm512_set1_pd(pz[j]);
        const __m512d a = _mm512_set1_pd(fx[j]), b = _mm512_set1_pd(fy[j]), d = _mm512_set1_pd(fz[j]);
        for (int h = 0; h < kVectors; ++h) {
            const std::size_t before = lanes_before(j, corner), first = 8 * static_cast<std::size_t>(h);
            const unsigned lanes =
                before <= first ? 0u : static_cast<unsigned>(std::min<std::size_t>(before - first, 8));
            const __mmask8 valid = static_cast<__mmask8>((1u << lanes) - 1u);
            __m512d num, r2;
            pair(w, h, x, y, z, a, b, d, num, r2);
            if (!Near) least[h] = _mm512_mask_min_pd(least[h], valid, least[h], r2);
            two_sum(s[h], c[h], _mm512_maskz_mov_pd(valid, term<bounded, Near>(k, h % 2 == 0, r2, num)));
        }
    }
    // Groups of kColumnGroup columns, then the last few one at a time.
    while (j < j1) {
        const std::size_t group = j + kColumnGroup <= j1 ? kColumnGroup : 1;
        __m512d t[kVectors];
        for (std::size_t g = 0; g < group; ++g, ++j) {
            const __m512d x = _mm512_set1_pd(px[j]), y = _mm512_set1_pd(py[j]), z = _mm512_set1_pd(pz[j]);
            const __m512d a = _mm512_set1_pd(fx[j]), b = _mm512_set1_pd(fy[j]), d = _mm512_set1_pd(fz[j]);
            for (int h = 0; h < kVectors; ++h) {
                __m512d num, r2;
                pair(w, h, x, y, z, a, b, d, num, r2);
                if (!Near) least[h] = _mm512_min_pd(least[h], r2);
                const __m512d u = term<bounded, Near>(k, h % 2 == 0, r2, num);
                t[h] = g == 0 ? u : _mm512_add_pd(t[h], u);
            }
        }
        for (int h = 0; h < kVectors; ++h) two_sum(s[h], c[h], t[h]);
    }
    if (!Near) {
        __mmask8 near = 0;
        for (int h = 0; h < kVectors; ++h) near |= _mm512_cmp_pd_mask(least[h], k.lo, _CMP_LT_OQ);
        if (near != 0) return false;
    }
    for (int h = 0; h < kVectors; ++h) {
        _mm512_storeu_pd(sum + 8 * h, s[h]);
        _mm512_storeu_pd(comp + 8 * h, c[h]);
    }
    return true;
}

}  // namespace

__attribute__((target("avx512f"))) void gauss_rows_avx512(const double* __restrict rows, const double* __restrict px,
                                                          const double* __restrict py, const double* __restrict pz,
                                                          const double* __restrict fx, const double* __restrict fy,
                                                          const double* __restrict fz, std::size_t j0, std::size_t j1,
                                                          std::size_t corner, double skip_r2, bool bounded,
                                                          double* __restrict sum, double* __restrict comp) {
    const Factors k{_mm512_set1_pd(skip_r2), _mm512_set1_pd(1e200)};
    // Bounded data first take the pass that tests no pair; a block with a pair to leave out is
    // then summed again with the tests.
    if (bounded) {
        if (!block<true, false>(k, rows, px, py, pz, fx, fy, fz, j0, j1, corner, sum, comp))
            block<true, true>(k, rows, px, py, pz, fx, fy, fz, j0, j1, corner, sum, comp);
    } else {
        block<false, true>(k, rows, px, py, pz, fx, fy, fz, j0, j1, corner, sum, comp);
    }
}

}  // namespace kvor
#endif
