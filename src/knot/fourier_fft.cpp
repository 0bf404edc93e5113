#include "knot/fourier_fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/constants.hpp"
#include "common/cpu_dispatch.hpp"
#include "common/polygon.hpp"

namespace kvor {
namespace {

struct Cplx {
    double re, im;
};

inline Cplx mul(Cplx a, Cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// e^{2 pi i num / den}, num < den. The symmetries of the circle move the angle into [0, pi/4]
// (num / den <= 1/8) before cos and sin are taken, so the error of the angle stays below one unit
// in the last place of the result; 1, i, -1 and -i come out exact.
Cplx root_of_unity(std::uint64_t num, std::uint64_t den) {
    if (2 * num > den) {  // conjugate of the root at -angle
        const Cplx z = root_of_unity(den - num, den);
        return {z.re, -z.im};
    }
    if (4 * num > den) {  // angle = pi - phi
        const Cplx z = root_of_unity(den - 2 * num, 2 * den);
        return {-z.re, z.im};
    }
    if (8 * num > den) {  // angle = pi/2 - phi
        const Cplx z = root_of_unity(den - 4 * num, 4 * den);
        return {z.im, z.re};
    }
    const double a = kTwoPi * (static_cast<double>(num) / static_cast<double>(den));
    return {std::cos(a), std::sin(a)};
}

// e^{2 pi i k / n} for any k < n as the product of two tabulated roots (k = h S + l, S the power of
// two at or above sqrt(n)): about 2 sqrt(n) cos/sin evaluations, a few units in the last place.
class UnitRoots {
public:
    explicit UnitRoots(std::size_t n) : n_(n) {
        while ((std::uint64_t{1} << (2 * shift_)) < n) ++shift_;
        const std::size_t step = std::size_t{1} << shift_;
        low_.resize(std::min(step, n));
        for (std::size_t l = 0; l < low_.size(); ++l) low_[l] = root_of_unity(l, n);
        high_.resize((n + step - 1) / step);
        for (std::size_t h = 0; h < high_.size(); ++h) high_[h] = root_of_unity(h * step, n);
    }
    std::size_t size() const { return n_; }
    Cplx operator()(std::size_t k) const {
        const std::size_t h = k >> shift_, l = k & ((std::size_t{1} << shift_) - 1);
        if (l == 0) return high_[h];
        if (h == 0) return low_[l];
        return mul(high_[h], low_[l]);
    }

private:
    std::size_t n_;
    unsigned shift_ = 0;
    std::vector<Cplx> low_, high_;
};

// The roots of a transform of n = L Q samples: e^{2 pi i k / n} for the twist, and the roots
// w_L^i = e^{2 pi i i / L} = e^{2 pi i i Q / n} of the passes as two arrays.
struct Roots {
    Roots(std::size_t n, std::size_t L) : rows(L), of_n(n), wr(L), wi(L) {
        const std::size_t Q = n / L;
        for (std::size_t i = 0; i < L; ++i) {
            const Cplx e = of_n(i * Q);
            wr[i] = e.re;
            wi[i] = e.im;
        }
    }
    std::size_t rows;
    UnitRoots of_n;
    std::vector<double> wr, wi;
};

// Row counts up to this keep their roots per thread for the next call with the same sizes.
constexpr std::size_t kKeptRoots = std::size_t{1} << 16;

// ---------------------------------------------------------------- the transform of the rows

// One Stockham pass of radix p over L rows of V complex values (split into real and imaginary
// arrays), rows s apart within a sub-transform: the p inputs of butterfly k are the blocks of s rows
// at k + r m (m = L / (s p)), its outputs b_u = sum_r a_r w_p^{r u}, times w_L^{k u s}, the blocks
// at p k + u. After the passes of all radices the rows are in natural order.
struct Pass {
    double *xr, *xi;  // the input is scratch after the pass
    double *yr, *yi;
    std::size_t L, s, V;
    const double *wr, *wi;
};

// The blocks of butterfly k of a radix-R pass and its output factors w_L^{k u s}.
template <std::size_t R>
struct Butterfly {
    const double* xr[R];
    const double* xi[R];
    double* yr[R];
    double* yi[R];
    double cr[R], ci[R];

    Butterfly(const Pass& P, std::size_t k) {
        const std::size_t m = P.L / (R * P.s), len = P.s * P.V;
        for (std::size_t r = 0; r < R; ++r) {
            xr[r] = P.xr + (k + r * m) * len;
            xi[r] = P.xi + (k + r * m) * len;
            yr[r] = P.yr + (R * k + r) * len;
            yi[r] = P.yi + (R * k + r) * len;
            cr[r] = P.wr[k * r * P.s];
            ci[r] = P.wi[k * r * P.s];
        }
    }
    // Output u, element i: (re + i im) w_L^{k u s}.
    void put(std::size_t u, std::size_t i, double re, double im) const {
        yr[u][i] = re * cr[u] - im * ci[u];
        yi[u][i] = re * ci[u] + im * cr[u];
    }
};

// kernel(B, i) for every element i of every butterfly B of a radix-R pass.
template <std::size_t R, typename Kernel>
KVOR_WIDE_BODY void for_each_butterfly(const Pass& P, Kernel kernel) {
    const std::size_t m = P.L / (R * P.s), len = P.s * P.V;
    for (std::size_t k = 0; k < m; ++k) {
        const Butterfly<R> B(P, k);
#pragma omp simd
        for (std::size_t i = 0; i < len; ++i) kernel(B, i);
    }
}

KVOR_WIDE_BODY void radix2_body(const Pass& P) {
    const auto kernel = [](const Butterfly<2>& B, std::size_t i) __attribute__((always_inline)) {
        B.yr[0][i] = B.xr[0][i] + B.xr[1][i];
        B.yi[0][i] = B.xi[0][i] + B.xi[1][i];
        B.put(1, i, B.xr[0][i] - B.xr[1][i], B.xi[0][i] - B.xi[1][i]);
    };
    for_each_butterfly<2>(P, kernel);
}

KVOR_WIDE_VARIANTS(void, radix2_pass, radix2_body, (const Pass& P), (P))

// b_1 = a_0 + c (a_1 + a_2) + i s (a_1 - a_2), b_2 the same with -i; c + i s = w_3.
KVOR_WIDE_BODY void radix3_body(const Pass& P) {
    const double c = P.wr[P.L / 3], sn = P.wi[P.L / 3];
    const auto kernel = [&](const Butterfly<3>& B, std::size_t i) __attribute__((always_inline)) {
        const double tr = B.xr[1][i] + B.xr[2][i], ti = B.xi[1][i] + B.xi[2][i];
        const double dr = B.xr[1][i] - B.xr[2][i], di = B.xi[1][i] - B.xi[2][i];
        const double pr = B.xr[0][i] + c * tr, pi = B.xi[0][i] + c * ti;
        const double qr = -(sn * di), qi = sn * dr;  // i s (a_1 - a_2)
        B.yr[0][i] = B.xr[0][i] + tr;
        B.yi[0][i] = B.xi[0][i] + ti;
        B.put(1, i, pr + qr, pi + qi);
        B.put(2, i, pr - qr, pi - qi);
    };
    for_each_butterfly<3>(P, kernel);
}

KVOR_WIDE_VARIANTS(void, radix3_pass, radix3_body, (const Pass& P), (P))

KVOR_WIDE_BODY void radix4_body(const Pass& P) {
    const auto kernel = [](const Butterfly<4>& B, std::size_t i) __attribute__((always_inline)) {
        const double t0r = B.xr[0][i] + B.xr[2][i], t0i = B.xi[0][i] + B.xi[2][i];
        const double t1r = B.xr[0][i] - B.xr[2][i], t1i = B.xi[0][i] - B.xi[2][i];
        const double t2r = B.xr[1][i] + B.xr[3][i], t2i = B.xi[1][i] + B.xi[3][i];
        const double t3r = B.xi[3][i] - B.xi[1][i], t3i = B.xr[1][i] - B.xr[3][i];  // i (a_1 - a_3)
        B.yr[0][i] = t0r + t2r;
        B.yi[0][i] = t0i + t2i;
        B.put(1, i, t1r + t3r, t1i + t3i);
        B.put(2, i, t0r - t2r, t0i - t2i);
        B.put(3, i, t1r - t3r, t1i - t3i);
    };
    for_each_butterfly<4>(P, kernel);
}

KVOR_WIDE_VARIANTS(void, radix4_pass, radix4_body, (const Pass& P), (P))

// With t_1 = a_1 + a_4, t_2 = a_2 + a_3, d_1 = a_1 - a_4, d_2 = a_2 - a_3 and w_5^u = c_u + i s_u:
// b_1, b_4 = a_0 + c_1 t_1 + c_2 t_2 +- i (s_1 d_1 + s_2 d_2), b_2, b_3 = a_0 + c_2 t_1 + c_1 t_2
// +- i (s_2 d_1 - s_1 d_2).
KVOR_WIDE_BODY void radix5_body(const Pass& P) {
    const double c1 = P.wr[P.L / 5], s1 = P.wi[P.L / 5], c2 = P.wr[2 * (P.L / 5)], s2 = P.wi[2 * (P.L / 5)];
    const auto kernel = [&](const Butterfly<5>& B, std::size_t i) __attribute__((always_inline)) {
        const double t1r = B.xr[1][i] + B.xr[4][i], t1i = B.xi[1][i] + B.xi[4][i];
        const double t2r = B.xr[2][i] + B.xr[3][i], t2i = B.xi[2][i] + B.xi[3][i];
        const double d1r = B.xr[1][i] - B.xr[4][i], d1i = B.xi[1][i] - B.xi[4][i];
        const double d2r = B.xr[2][i] - B.xr[3][i], d2i = B.xi[2][i] - B.xi[3][i];
        const double a0r = B.xr[0][i], a0i = B.xi[0][i];
        const double p1r = a0r + c1 * t1r + c2 * t2r, p1i = a0i + c1 * t1i + c2 * t2i;
        const double p2r = a0r + c2 * t1r + c1 * t2r, p2i = a0i + c2 * t1i + c1 * t2i;
        // i q with q_1 = s_1 d_1 + s_2 d_2, q_2 = s_2 d_1 - s_1 d_2
        const double q1r = -(s1 * d1i + s2 * d2i), q1i = s1 * d1r + s2 * d2r;
        const double q2r = -(s2 * d1i - s1 * d2i), q2i = s2 * d1r - s1 * d2r;
        B.yr[0][i] = a0r + t1r + t2r;
        B.yi[0][i] = a0i + t1i + t2i;
        B.put(1, i, p1r + q1r, p1i + q1i);
        B.put(2, i, p2r + q2r, p2i + q2i);
        B.put(3, i, p2r - q2r, p2i - q2i);
        B.put(4, i, p1r - q1r, p1i - q1i);
    };
    for_each_butterfly<5>(P, kernel);
}

KVOR_WIDE_VARIANTS(void, radix5_pass, radix5_body, (const Pass& P), (P))

// Any odd radix p: with the pair sums s_r = a_r + a_{p-r} and differences d_r = a_r - a_{p-r}
// (r = 1..p/2, kept in the input blocks, which the pass no longer needs),
//   b_u, b_{p-u} = a_0 + sum_r s_r cos(2 pi r u / p) +- i sum_r d_r sin(2 pi r u / p);
// the two sums accumulate in the rows of b_u and b_{p-u}, one term at a time.
KVOR_WIDE_BODY void odd_radix_body(const Pass& P, std::size_t p) {
    const std::size_t m = P.L / (p * P.s), len = P.s * P.V, h = p / 2, root_step = P.L / p;
    for (std::size_t k = 0; k < m; ++k) {
        double* x[2] = {P.xr + k * len, P.xi + k * len};
        double* y[2] = {P.yr + p * k * len, P.yi + p * k * len};
        for (int part = 0; part < 2; ++part) {
            const double* __restrict a0 = x[part];
            double* __restrict b0 = y[part];
#pragma omp simd
            for (std::size_t i = 0; i < len; ++i) b0[i] = a0[i];
            for (std::size_t r = 1; r <= h; ++r) {
                double* __restrict ar = x[part] + r * m * len;
                double* __restrict br = x[part] + (p - r) * m * len;
#pragma omp simd
                for (std::size_t i = 0; i < len; ++i) {
                    const double sum = ar[i] + br[i], difference = ar[i] - br[i];
                    ar[i] = sum;
                    br[i] = difference;
                    b0[i] += sum;
                }
            }
        }
        for (std::size_t u = 1; u <= h; ++u) {
            // real and imaginary parts of sum_r s_r cos in row u, of sum_r d_r sin in row p - u
            double* __restrict cre = y[0] + u * len;
            double* __restrict cim = y[1] + u * len;
            double* __restrict sre = y[0] + (p - u) * len;
            double* __restrict sim = y[1] + (p - u) * len;
            // four terms a sweep (a short last sweep padded with zero factors on a real row)
            for (std::size_t r0 = 1, q = u; r0 <= h; r0 += 4) {
                const double *s_re[4], *s_im[4], *d_re[4], *d_im[4];
                double c[4], sn[4];
                for (std::size_t t = 0; t < 4; ++t) {
                    const std::size_t r = r0 + t <= h ? r0 + t : r0;
                    s_re[t] = x[0] + r * m * len;
                    s_im[t] = x[1] + r * m * len;
                    d_re[t] = x[0] + (p - r) * m * len;
                    d_im[t] = x[1] + (p - r) * m * len;
                    c[t] = r0 + t <= h ? P.wr[q * root_step] : 0.0;
                    sn[t] = r0 + t <= h ? P.wi[q * root_step] : 0.0;
                    q = q + u < p ? q + u : q + u - p;  // (r + 1) u mod p
                }
#pragma omp simd
                for (std::size_t i = 0; i < len; ++i) {
                    const double cr = r0 == 1 ? 0.0 : cre[i], ci = r0 == 1 ? 0.0 : cim[i];
                    const double er = r0 == 1 ? 0.0 : sre[i], ei = r0 == 1 ? 0.0 : sim[i];
                    cre[i] = cr + (s_re[0][i] * c[0] + s_re[1][i] * c[1] + s_re[2][i] * c[2] + s_re[3][i] * c[3]);
                    cim[i] = ci + (s_im[0][i] * c[0] + s_im[1][i] * c[1] + s_im[2][i] * c[2] + s_im[3][i] * c[3]);
                    sre[i] = er + (d_re[0][i] * sn[0] + d_re[1][i] * sn[1] + d_re[2][i] * sn[2] + d_re[3][i] * sn[3]);
                    sim[i] = ei + (d_im[0][i] * sn[0] + d_im[1][i] * sn[1] + d_im[2][i] * sn[2] + d_im[3][i] * sn[3]);
                }
            }
            const double* __restrict a0r = x[0];
            const double* __restrict a0i = x[1];
#pragma omp simd
            for (std::size_t i = 0; i < len; ++i) {  // i sum d sin = -Im + i Re
                const double pr = a0r[i] + cre[i], pi = a0i[i] + cim[i], qr = -sim[i], qi = sre[i];
                cre[i] = pr + qr;
                cim[i] = pi + qi;
                sre[i] = pr - qr;
                sim[i] = pi - qi;
            }
        }
        if (k == 0) continue;  // the factors w_L^0 are 1
        for (std::size_t u = 1; u < p; ++u) {
            const double c = P.wr[k * u * P.s], sn = P.wi[k * u * P.s];
            double* __restrict yr = y[0] + u * len;
            double* __restrict yi = y[1] + u * len;
#pragma omp simd
            for (std::size_t i = 0; i < len; ++i) {
                const double re = yr[i], im = yi[i];
                yr[i] = re * c - im * sn;
                yi[i] = re * sn + im * c;
            }
        }
    }
}

KVOR_WIDE_VARIANTS(void, odd_radix_pass, odd_radix_body, (const Pass& P, std::size_t p), (P, p))

void run_pass(const Pass& pass, std::size_t p) {
    switch (p) {
        case 2: radix2_pass(pass); break;
        case 3: radix3_pass(pass); break;
        case 4: radix4_pass(pass); break;
        case 5: radix5_pass(pass); break;
        default: odd_radix_pass(pass, p);
    }
}

// ---------------------------------------------------------------- the plan

// Radices of the passes for a transform of length L: fours, at most one two, then the odd primes.
std::vector<std::size_t> radices_of(std::size_t L) {
    std::vector<std::size_t> r;
    while (L % 4 == 0) {
        r.push_back(4);
        L /= 4;
    }
    if (L % 2 == 0) {
        r.push_back(2);
        L /= 2;
    }
    for (std::size_t p = 3; p * p <= L; p += 2) {
        while (L % p == 0) {
            r.push_back(p);
            L /= p;
        }
    }
    if (L > 1) r.push_back(L);
    return r;
}

struct Plan {
    std::size_t rows = 0, cols = 0;  // n = rows * cols; rows = 0: the direct sum
    std::vector<std::size_t> radices;
    // Nonzero: the samples come from the chirp convolution in sections of this length (rows, cols
    // and radices then plan the band transform of this length).
    std::size_t chirp = 0;
    double cost = std::numeric_limits<double>::infinity();
};

// Estimated work, in units of about one vector floating-point operation: the direct sum spends
// kDirectPerSample on the cos and sin of each parameter and its own count per sample and harmonic;
// the transforms pay their passes, the twist and the setup (spectra, roots, the plan).
constexpr double kDirectPerSample = 350.0;

double pass_cost(std::size_t p) {
    switch (p) {
        case 2: return 7.0;
        case 3: return 11.0;
        case 4: return 10.5;
        case 5: return 14.0;
        default: return 3.0 * static_cast<double>(p) + 8.0;
    }
}

double passes_cost(const std::vector<std::size_t>& radices) {
    double c = 0.0;
    for (std::size_t p : radices) c += pass_cost(p);
    return c;
}

// The row count L (a divisor of n holding the band, L >= min(n, 2H + 1)) of least estimated work
// for `complex` transforms.
Plan band_plan(std::size_t n, std::size_t H, std::size_t complex) {
    Plan best;
    const double N = static_cast<double>(n), J = static_cast<double>(H), C = static_cast<double>(complex);
    const double setup = 2000.0 + 200.0 * std::sqrt(N) + 40.0 * J * C;
    const std::size_t need = std::min(n, 2 * H + 1);
    auto consider = [&](std::size_t L) {
        if (L < need) return;
        std::vector<std::size_t> radices = radices_of(L);
        const double per_sample = 1.0 + 16.0 * J / static_cast<double>(L) + passes_cost(radices);  // twist, passes
        const double cost = setup + N * C * per_sample;
        if (cost < best.cost) {
            best.cost = cost;
            best.rows = L;
            best.cols = n / L;
            best.radices = std::move(radices);
        }
    };
    for (std::size_t d = 1; d * d <= n; ++d) {
        if (n % d != 0) continue;
        consider(d);
        if (d * d != n) consider(n / d);
    }
    return best;
}

// Section lengths of the chirp convolution tried: the numbers 2^a 3^b 5^c from 4H + 2 (sections of
// more than 2H samples) up to the first at or above min(n + 2H, kLongestSection) (one section).
constexpr std::size_t kLongestSection = std::size_t{1} << 15;

std::vector<std::size_t> section_lengths(std::size_t n, std::size_t H) {
    const std::size_t one = std::min(n + 2 * H, kLongestSection), low = std::min(4 * H + 2, one);
    std::size_t top = 2 * one;  // the first smooth number at or above `one`
    for (std::size_t p2 = 1; p2 < 2 * one; p2 *= 2)
        for (std::size_t p3 = p2; p3 < 2 * one; p3 *= 3)
            for (std::size_t p5 = p3; p5 < 2 * one; p5 *= 5)
                if (p5 >= one) top = std::min(top, p5);
    std::vector<std::size_t> out;
    for (std::size_t p2 = 1; p2 <= top; p2 *= 2)
        for (std::size_t p3 = p2; p3 <= top; p3 *= 3)
            for (std::size_t p5 = p3; p5 <= top; p5 *= 5)
                if (p5 >= low) out.push_back(p5);
    return out;
}

// Chirps with up to this many doubles of section spectra stay with the thread for the next call
// with the same sizes.
constexpr std::size_t kKeptChirp = std::size_t{1} << 18;

// Work per sample of a complex product (the spectra of the sections, the chirp).
constexpr double kComplexProduct = 8.0;

// The transform of least estimated work for `complex` transforms: a band transform of length n,
// or for awkward n (large prime factors) the chirp convolution in sections of a smooth length B
// (a band transform of length B, then per section a product, a transform of length B and a
// product); the direct sum (rows = 0) when that is cheaper.
Plan find_plan(std::size_t n, std::size_t H, std::size_t complex, double direct_per_harmonic) {
    if (n == 0 || H == 0) return {};
    const double N = static_cast<double>(n), J = static_cast<double>(H), C = static_cast<double>(complex);
    Plan best = band_plan(n, H, complex);
    if (2 * H < n) {
        for (std::size_t B : section_lengths(n, H)) {
            const std::size_t sections = (n + B - 2 * H - 1) / (B - 2 * H);
            // the passes and the twisted transpose of the section transforms, two products
            const double rows = static_cast<double>(B * sections),
                         passes = passes_cost(radices_of(B)) + kComplexProduct;
            Plan inner = band_plan(B, H, complex);
            double cost = inner.cost + rows * C * (passes + 2.0 * kComplexProduct) + 1000.0;
            if (B * sections > kKeptChirp) cost += rows * (passes + 4.0);  // the section spectra each call
            if (cost < best.cost) {
                inner.cost = cost;
                inner.chirp = B;
                best = std::move(inner);
            }
        }
    }
    if (N * (kDirectPerSample + direct_per_harmonic * J) <= best.cost) return {};
    return best;
}

// find_plan, with the last few plans of the thread kept (the search tries many lengths).
Plan plan_for(std::size_t n, std::size_t H, std::size_t complex, double direct_per_harmonic) {
    struct Kept {
        std::size_t n, H, complex;
        double direct;
        Plan plan;
    };
    thread_local std::vector<Kept> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept)
        if (k.n == n && k.H == H && k.complex == complex && k.direct == direct_per_harmonic) return k.plan;
    Kept k{n, H, complex, direct_per_harmonic, find_plan(n, H, complex, direct_per_harmonic)};
    constexpr std::size_t kKeptPlans = 4;
    if (kept.size() < kKeptPlans) {
        kept.push_back(k);
    } else {
        kept[next] = k;
        next = (next + 1) % kKeptPlans;
    }
    return k.plan;
}

// ---------------------------------------------------------------- spectra and sums

// Real sums x_k = sum_{j=1..H} a_j cos(j s_k) + b_j sin(j s_k), taken two at a time as the real and
// imaginary parts of one complex sum z_k = sum_{0<|j|<=H} Z_j e^{i j s_k}:
//   Z_{+j} = ((a_j + b'_j) + i (a'_j - b_j)) / 2,  Z_{-j} = ((a_j - b'_j) + i (a'_j + b_j)) / 2
// for the pair (a, b), (a', b'). Each sum is component `comp` of the points of `out`.
struct RealSum {
    std::vector<double> a, b;
    PointList* out;
    std::size_t comp;
};

// A point list and the sums (2 c + 0 for the real part of complex sum c, 2 c + 1 for its
// imaginary part) that give its x, y and z.
struct Target {
    PointList* out;
    std::size_t part[3];
};

// Largest scaling (a power of two) between the two sums of a pair; beyond it the smaller loses
// relative accuracy instead of risking underflow.
constexpr int kMaxShift = 128;

struct Spectra {
    std::size_t count = 0, H = 0;        // complex sums, harmonics
    std::vector<double> pr, pi, mr, mi;  // Z_{+j}, Z_{-j} at [c H + j - 1]
    std::vector<double> unscale;         // per sum: the power of two that undoes its scaling
    std::vector<Target> targets;
    double magnitude = 0.0;  // sum of |Re| + |Im| over all Z
};

double coefficient_mass(const RealSum& x) {
    double m = 0.0;
    for (std::size_t j = 0; j < x.a.size(); ++j) m += std::abs(x.a[j]) + std::abs(x.b[j]);
    return m;
}

// The rounding of a complex sum is relative to both its parts: the second sum of a pair is scaled
// by a power of two (exact) to the size of the first, so a small one (r' beside r'') keeps its own
// relative accuracy.
Spectra spectra_of(const std::vector<RealSum>& sums, std::size_t H) {
    Spectra z;
    z.count = (sums.size() + 1) / 2;
    z.H = H;
    const std::size_t size = z.count * H;
    for (std::vector<double>* v : {&z.pr, &z.pi, &z.mr, &z.mi}) v->resize(size);
    z.unscale.assign(sums.size(), 1.0);
    const std::vector<double> none(H, 0.0);
    for (std::size_t c = 0; c < z.count; ++c) {
        const RealSum& x = sums[2 * c];
        const bool paired = 2 * c + 1 < sums.size();
        const std::vector<double>& a2 = paired ? sums[2 * c + 1].a : none;
        const std::vector<double>& b2 = paired ? sums[2 * c + 1].b : none;
        double scale = 1.0;
        if (paired) {
            const double m1 = coefficient_mass(x), m2 = coefficient_mass(sums[2 * c + 1]);
            if (m1 > 0.0 && m2 > 0.0 && std::isfinite(m1) && std::isfinite(m2)) {
                const int shift = std::clamp(std::ilogb(m1) - std::ilogb(m2), -kMaxShift, kMaxShift);
                scale = std::ldexp(1.0, shift);
                z.unscale[2 * c + 1] = std::ldexp(1.0, -shift);
            }
        }
        for (std::size_t j = 0; j < H; ++j) {
            const std::size_t at = c * H + j;
            const double a2j = a2[j] * scale, b2j = b2[j] * scale;
            z.pr[at] = (x.a[j] + b2j) / 2.0;
            z.pi[at] = (a2j - x.b[j]) / 2.0;
            z.mr[at] = (x.a[j] - b2j) / 2.0;
            z.mi[at] = (a2j + x.b[j]) / 2.0;
            z.magnitude += std::abs(z.pr[at]) + std::abs(z.pi[at]) + std::abs(z.mr[at]) + std::abs(z.mi[at]);
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        auto t =
            std::find_if(z.targets.begin(), z.targets.end(), [&](const Target& g) { return g.out == sums[i].out; });
        if (t == z.targets.end()) t = z.targets.insert(t, Target{sums[i].out, {0, 0, 0}});
        t->part[sums[i].comp] = i;
    }
    return z;
}

// Harmonics between exact twist factors; the ones between are products with e^{i s_q}, whose
// rounding grows by about an ulp a step.
constexpr std::size_t kExactEvery = 16;

// The rows of columns [q0, q0 + w) before the passes: Z_j e^{i j s_q} in row j mod L for every
// harmonic and sign, zero elsewhere. Row t holds the complex sums one after the other, w values
// each. er, ei, e1r, e1i: room for w values each.
KVOR_WIDE_BODY void twist_body(const Spectra& z, const UnitRoots& roots, std::size_t L, std::size_t q0, std::size_t w,
                               double* __restrict yr, double* __restrict yi, double* __restrict er,
                               double* __restrict ei, double* __restrict e1r, double* __restrict e1i) {
    const std::size_t n = roots.size(), V = z.count * w;
#pragma omp simd
    for (std::size_t i = 0; i < L * V; ++i) {
        yr[i] = 0.0;
        yi[i] = 0.0;
    }
    if (L == n) {  // one column, every factor 1; harmonics beyond n / 2 fold onto j mod n
        for (std::size_t j = 1; j <= z.H; ++j) {
            const std::size_t up = j % L, down = (L - up) % L;
            for (std::size_t c = 0; c < z.count; ++c) {
                const std::size_t at = c * z.H + j - 1;
                yr[up * V + c] += z.pr[at];
                yi[up * V + c] += z.pi[at];
                yr[down * V + c] += z.mr[at];
                yi[down * V + c] += z.mi[at];
            }
        }
        return;
    }
    for (std::size_t q = 0; q < w; ++q) {
        const Cplx e = roots(q0 + q);
        e1r[q] = e.re;
        e1i[q] = e.im;
    }
    for (std::size_t j = 1; j <= z.H; ++j) {
        if ((j - 1) % kExactEvery == 0) {
            const std::size_t step = j % n;
            std::size_t k = static_cast<std::size_t>((static_cast<std::uint64_t>(j) * q0) % n);
            for (std::size_t q = 0; q < w; ++q) {
                const Cplx e = roots(k);
                er[q] = e.re;
                ei[q] = e.im;
                k += step;
                if (k >= n) k -= n;
            }
        } else {
#pragma omp simd
            for (std::size_t q = 0; q < w; ++q) {
                const double re = er[q] * e1r[q] - ei[q] * e1i[q];
                ei[q] = er[q] * e1i[q] + ei[q] * e1r[q];
                er[q] = re;
            }
        }
        const std::size_t up = j, down = L - j;  // L > 2H here
        for (std::size_t c = 0; c < z.count; ++c) {
            const std::size_t at = c * z.H + j - 1;
            const double pr = z.pr[at], pi = z.pi[at], mr = z.mr[at], mi = z.mi[at];
            double* __restrict ur = yr + up * V + c * w;
            double* __restrict ui = yi + up * V + c * w;
            double* __restrict dr = yr + down * V + c * w;
            double* __restrict di = yi + down * V + c * w;
#pragma omp simd
            for (std::size_t q = 0; q < w; ++q) {
                ur[q] = pr * er[q] - pi * ei[q];
                ui[q] = pr * ei[q] + pi * er[q];
                dr[q] = mr * er[q] + mi * ei[q];  // times the conjugate factor
                di[q] = mi * er[q] - mr * ei[q];
            }
        }
    }
}

KVOR_WIDE_VARIANTS(void, twist, twist_body,
                   (const Spectra& z, const UnitRoots& roots, std::size_t L, std::size_t q0, std::size_t w,
                    double* __restrict yr, double* __restrict yi, double* __restrict er, double* __restrict ei,
                    double* __restrict e1r, double* __restrict e1i),
                   (z, roots, L, q0, w, yr, yi, er, ei, e1r, e1i))

// Columns a block: each row of a block holds 8 values of every complex sum (a 512-bit vector), so
// that the L rows of a block stay in cache through the passes. Very long rows (a band of 10^5
// harmonics and more) take fewer columns a block, down to one, to keep the blocks below
// kBlockDoubles.
constexpr std::size_t kBlockColumns = 8;
constexpr std::size_t kBlockDoubles = std::size_t{1} << 22;
// Largest scratch (doubles) a thread keeps between calls.
constexpr std::size_t kKeptScratch = std::size_t{1} << 18;

// Scratch of `size` doubles. A thread keeps one of up to kKeptScratch in each slot between calls
// instead of mapping fresh pages each time (slot 0: the band transform, 1: the chirp convolution
// around it).
class Scratch {
public:
    Scratch(std::size_t size, std::size_t slot) {
        thread_local std::vector<double> kept[2];
        std::vector<double>& buffer = size <= kKeptScratch ? kept[slot] : own_;
        if (buffer.size() < size) buffer.resize(size);
        data_ = buffer.data();
    }
    double* data() const { return data_; }

private:
    std::vector<double> own_;
    double* data_;
};

struct Rows {
    double *re, *im;
};

// The Stockham passes of `radices` over L rows of V values each (x the input, then scratch, y
// scratch); the arrays that hold the result.
Rows run_passes(const std::vector<std::size_t>& radices, std::size_t L, std::size_t V, const Roots& roots, double* xr,
                double* xi, double* yr, double* yi) {
    std::size_t s = 1;
    for (std::size_t p : radices) {
        run_pass(Pass{xr, xi, yr, yi, L, s, V, roots.wr.data(), roots.wi.data()}, p);
        std::swap(xr, yr);
        std::swap(xi, yi);
        s *= p;
    }
    return {xr, xi};
}

// Samples Q t + q0 + q (t < L, q < w) of every target, complex sum c of sample (t, q) at
// t V + c w + q of re and im (V = count w).
void store(const Spectra& z, const double* re, const double* im, std::size_t L, std::size_t Q, std::size_t q0,
           std::size_t w) {
    const std::size_t V = z.count * w;
    for (const Target& target : z.targets) {
        const double* src[3];
        double unscale[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t part = target.part[k];
            src[k] = (part % 2 == 0 ? re : im) + (part / 2) * w;
            unscale[k] = z.unscale[part];
        }
        for (std::size_t t = 0; t < L; ++t) {
            Vec3* dst = target.out->data() + Q * t + q0;
            const std::size_t row = t * V;
            for (std::size_t q = 0; q < w; ++q)
                dst[q] = {src[0][row + q] * unscale[0], src[1][row + q] * unscale[1], src[2][row + q] * unscale[2]};
        }
    }
}

// Sample q + Q t of every sum: the columns q in blocks, each twisted and transformed down the rows;
// sink(re, im, q0, w) takes each block (complex sum c of sample Q t + q0 + q at t V + c w + q).
template <typename Sink>
void transform(const Plan& plan, const Spectra& z, std::size_t n, Sink&& sink) {
    const std::size_t L = plan.rows, Q = plan.cols;
    thread_local std::unique_ptr<Roots> kept_roots;
    std::unique_ptr<Roots> own_roots;
    std::unique_ptr<Roots>& holder = L <= kKeptRoots ? kept_roots : own_roots;
    if (!holder || holder->of_n.size() != n || holder->rows != L) holder = std::make_unique<Roots>(n, L);
    const Roots& roots = *holder;

    // Two blocks of rows (real and imaginary parts) and the twist factors.
    const std::size_t width = std::clamp<std::size_t>(kBlockDoubles / (4 * L * z.count), 1, std::min(Q, kBlockColumns));
    const std::size_t size = L * z.count * width;
    const Scratch buffer(4 * size + 4 * width, 0);
    double* factors = buffer.data() + 4 * size;

    for (std::size_t q0 = 0; q0 < Q; q0 += width) {
        const std::size_t w = std::min(width, Q - q0);
        double *xr = buffer.data(), *xi = xr + size;
        twist(z, roots.of_n, L, q0, w, xr, xi, factors, factors + width, factors + 2 * width, factors + 3 * width);
        const Rows out = run_passes(plan.radices, L, z.count * w, roots, xr, xi, xi + size, xi + 2 * size);
        sink(out.re, out.im, q0, w);
    }
}

// ---------------------------------------------------------------- the chirp convolution

// A transform of length B = B1 B2 as two sets of passes over long rows (V values each for
// m = m1 + B1 m2 and k = k2 + B2 k1): w_B^{m k} = w_B^{m1 k2} w_B1^{m1 k1} w_B2^{m2 k2}, so
// transforms of length B2 down the rows m2 (a row holding every m1), the factors w_B^{m1 k2} on the
// way to rows m1, then transforms of length B1 down those; the result is in natural order.
struct FullTransform {
    explicit FullTransform(std::size_t B)
        : B1(balanced_divisor(B)),
          B2(B / B1),
          radices1(radices_of(B1)),
          radices2(radices_of(B2)),
          first(B, B2),
          second(B, B1),
          factor_r(B),
          factor_i(B) {
        for (std::size_t k2 = 0; k2 < B2; ++k2) {
            for (std::size_t m1 = 0; m1 < B1; ++m1) {
                const Cplx e = first.of_n(m1 * k2);
                factor_r[k2 * B1 + m1] = e.re;
                factor_i[k2 * B1 + m1] = e.im;
            }
        }
    }

    // The divisor of B nearest below sqrt(B).
    static std::size_t balanced_divisor(std::size_t B) {
        std::size_t d = 1;
        for (std::size_t k = 1; k * k <= B; ++k)
            if (B % k == 0) d = k;
        return d;
    }

    // Rows of V values in x (scratch afterwards, as y); the arrays that hold the result.
    Rows operator()(std::size_t V, double* xr, double* xi, double* yr, double* yi) const;

    std::size_t B1, B2;
    std::vector<std::size_t> radices1, radices2;
    Roots first, second;                     // the passes of length B2 (and w_B), then of length B1
    std::vector<double> factor_r, factor_i;  // w_B^{m1 k2} at k2 B1 + m1
};

// Row k2 of y (B1 blocks of V values) times the factors, to block k2 of row m1 of z.
KVOR_WIDE_BODY void transpose_body(const FullTransform& f, std::size_t V, const double* __restrict yr,
                                   const double* __restrict yi, double* __restrict zr, double* __restrict zi) {
    for (std::size_t k2 = 0; k2 < f.B2; ++k2) {
        for (std::size_t m1 = 0; m1 < f.B1; ++m1) {
            const double c = f.factor_r[k2 * f.B1 + m1], sn = f.factor_i[k2 * f.B1 + m1];
            const double* __restrict ar = yr + (k2 * f.B1 + m1) * V;
            const double* __restrict ai = yi + (k2 * f.B1 + m1) * V;
            double* __restrict br = zr + (m1 * f.B2 + k2) * V;
            double* __restrict bi = zi + (m1 * f.B2 + k2) * V;
#pragma omp simd
            for (std::size_t i = 0; i < V; ++i) {
                br[i] = ar[i] * c - ai[i] * sn;
                bi[i] = ar[i] * sn + ai[i] * c;
            }
        }
    }
}

KVOR_WIDE_VARIANTS(void, transpose_twisted, transpose_body,
                   (const FullTransform& f, std::size_t V, const double* __restrict yr, const double* __restrict yi,
                    double* __restrict zr, double* __restrict zi),
                   (f, V, yr, yi, zr, zi))

Rows FullTransform::operator()(std::size_t V, double* xr, double* xi, double* yr, double* yi) const {
    const Rows a = run_passes(radices2, B2, B1 * V, first, xr, xi, yr, yi);
    double* zr = a.re == xr ? yr : xr;
    double* zi = a.im == xi ? yi : xi;
    transpose_twisted(*this, V, a.re, a.im, zr, zi);
    return run_passes(radices1, B1, B2 * V, second, zr, zi, a.re, a.im);
}

// With a_m = e^{i pi m^2 / n} (a_{-m} = a_m) and j k = (j^2 + k^2 - (k - j)^2) / 2,
//   z_k = sum_{0<|j|<=H} Z_j e^{2 pi i j k / n} = a_k sum_j (Z_j a_j) conj(a_{k-j}),
// a convolution of the twisted spectrum (2H + 1 taps) with conj(a), taken in sections of
// S = B - 2H samples: section b (k = b S + r, r < S) is the cyclic convolution of length B of the
// spectrum with g_b(t) = conj(a_{b S - H + t}), t < B, read at t = r + H. With
// D(x)_m = sum_t x_t e^{2 pi i t m / B}, D of the spectrum is a band transform of length B, and a
// section is conj(D(conj(D(Z a)) conj(D(g_b)) / B)): transforms of length B, sections and sums side
// by side in the rows. Per (n, H, B): the chirp and conj(D(g_b)) / B.
struct Chirp {
    Chirp(std::size_t n_, std::size_t H_, std::size_t B_)
        : n(n_),
          H(H_),
          B(B_),
          S(B_ - 2 * H_),
          sections((n_ + S - 1) / S),
          full(B_),
          ar(sections * S + H),
          ai(sections * S + H),
          gr(B * sections),
          gi(B * sections) {
        const UnitRoots half(2 * n);
        std::uint64_t square = 0;  // m^2 mod 2n
        for (std::size_t m = 0; m < ar.size(); ++m) {
            const Cplx e = half(square);
            ar[m] = e.re;
            ai[m] = e.im;
            square = (square + 2 * m + 1) % (2 * n);
        }
        std::vector<double> scratch(4 * B * sections);
        double *xr = scratch.data(), *xi = xr + B * sections;
        for (std::size_t t = 0; t < B; ++t) {  // section b of row t: conj(a_|b S - H + t|)
            for (std::size_t b = 0; b < sections; ++b) {
                const std::size_t at = b * S + t, m = at >= H ? at - H : H - at;
                xr[t * sections + b] = ar[m];
                xi[t * sections + b] = -ai[m];
            }
        }
        const Rows g = full(sections, xr, xi, xi + B * sections, xi + 2 * B * sections);
        const double length = static_cast<double>(B);
        for (std::size_t m = 0; m < B; ++m) {
            for (std::size_t b = 0; b < sections; ++b) {
                gr[b * B + m] = g.re[m * sections + b] / length;
                gi[b * B + m] = -g.im[m * sections + b] / length;
            }
        }
    }
    std::size_t n, H, B, S, sections;
    FullTransform full;
    std::vector<double> ar, ai;  // a_m, m < sections S + H
    std::vector<double> gr, gi;  // conj(D(g_b)_m) / B at b B + m
};

// Complex products a b over arrays.
KVOR_WIDE_BODY void product_body(std::size_t count, const double* __restrict ar, const double* __restrict ai,
                                 const double* __restrict br, const double* __restrict bi, double* __restrict yr,
                                 double* __restrict yi) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        yr[i] = ar[i] * br[i] - ai[i] * bi[i];
        yi[i] = ar[i] * bi[i] + ai[i] * br[i];
    }
}

KVOR_WIDE_VARIANTS(void, product, product_body,
                   (std::size_t count, const double* __restrict ar, const double* __restrict ai,
                    const double* __restrict br, const double* __restrict bi, double* __restrict yr,
                    double* __restrict yi),
                   (count, ar, ai, br, bi, yr, yi))

// Rows of sections [b0, b0 + g) before their transforms: sum c of section b0 + s at m V + c g + s
// (V = count g), conj(D(Z a)_m) conj(D(g_b)_m) / B from D(Z a) of sum c at c B + m of tr, ti.
KVOR_WIDE_BODY void section_rows_body(const Chirp& chirp, std::size_t count, std::size_t b0, std::size_t g,
                                      const double* __restrict tr, const double* __restrict ti, double* __restrict xr,
                                      double* __restrict xi) {
    const std::size_t V = count * g, B = chirp.B;
    for (std::size_t c = 0; c < count; ++c) {
        for (std::size_t s = 0; s < g; ++s) {
            const double* __restrict kr = chirp.gr.data() + (b0 + s) * B;
            const double* __restrict ki = chirp.gi.data() + (b0 + s) * B;
            const double* __restrict ur = tr + c * B;
            const double* __restrict ui = ti + c * B;
            double* __restrict yr = xr + c * g + s;
            double* __restrict yi = xi + c * g + s;
#pragma omp simd
            for (std::size_t m = 0; m < B; ++m) {
                const double re = ur[m], im = -ui[m];
                yr[m * V] = re * kr[m] - im * ki[m];
                yi[m * V] = re * ki[m] + im * kr[m];
            }
        }
    }
}

KVOR_WIDE_VARIANTS(void, section_rows, section_rows_body,
                   (const Chirp& chirp, std::size_t count, std::size_t b0, std::size_t g, const double* __restrict tr,
                    const double* __restrict ti, double* __restrict xr, double* __restrict xi),
                   (chirp, count, b0, g, tr, ti, xr, xi))

// The samples k = (b0 + s) S + r < n of the transformed rows (as section_rows lays them out):
// z_k = a_k conj(row r + H), sum c at c w + k - b0 S of zr, zi.
KVOR_WIDE_BODY void section_samples_body(const Chirp& chirp, std::size_t count, std::size_t b0, std::size_t g,
                                         const double* __restrict xr, const double* __restrict xi, std::size_t w,
                                         double* __restrict zr, double* __restrict zi) {
    const std::size_t V = count * g, first = b0 * chirp.S;
    for (std::size_t s = 0; s < g; ++s) {
        const std::size_t k0 = (b0 + s) * chirp.S, r_end = std::min(chirp.S, chirp.n - k0);
        const double* __restrict ar = chirp.ar.data() + k0;
        const double* __restrict ai = chirp.ai.data() + k0;
        for (std::size_t c = 0; c < count; ++c) {
            const double* __restrict fr = xr + chirp.H * V + c * g + s;
            const double* __restrict fi = xi + chirp.H * V + c * g + s;
            double* __restrict yr = zr + c * w + k0 - first;
            double* __restrict yi = zi + c * w + k0 - first;
#pragma omp simd
            for (std::size_t r = 0; r < r_end; ++r) {
                const double re = fr[r * V], im = -fi[r * V];
                yr[r] = re * ar[r] - im * ai[r];
                yi[r] = re * ai[r] + im * ar[r];
            }
        }
    }
}

KVOR_WIDE_VARIANTS(void, section_samples, section_samples_body,
                   (const Chirp& chirp, std::size_t count, std::size_t b0, std::size_t g, const double* __restrict xr,
                    const double* __restrict xi, std::size_t w, double* __restrict zr, double* __restrict zi),
                   (chirp, count, b0, g, xr, xi, w, zr, zi))

void chirp_transform(const Plan& plan, const Spectra& z, std::size_t n) {
    const std::size_t B = plan.chirp, H = z.H, C = z.count;
    thread_local std::unique_ptr<Chirp> kept_chirp;
    std::unique_ptr<Chirp> own_chirp;
    const std::size_t sections = (n + B - 2 * H - 1) / (B - 2 * H);
    std::unique_ptr<Chirp>& holder = B * sections <= kKeptChirp ? kept_chirp : own_chirp;
    if (!holder || holder->n != n || holder->H != H || holder->B != B) holder = std::make_unique<Chirp>(n, H, B);
    const Chirp& chirp = *holder;

    Spectra twisted = z;  // Z_j a_j
    for (std::size_t c = 0; c < C; ++c) {
        const std::size_t at = c * H;
        product(H, chirp.ar.data() + 1, chirp.ai.data() + 1, z.pr.data() + at, z.pi.data() + at, twisted.pr.data() + at,
                twisted.pi.data() + at);
        product(H, chirp.ar.data() + 1, chirp.ai.data() + 1, z.mr.data() + at, z.mi.data() + at, twisted.mr.data() + at,
                twisted.mi.data() + at);
    }

    // D(Z a) of each sum, then the sections a group at a time: their rows, as much scratch, and
    // their samples
    const std::size_t g = std::clamp<std::size_t>(kKeptScratch / (8 * B * C), 1, sections), V = C * g;
    const Scratch buffer(2 * C * B + 4 * B * V + 2 * C * g * chirp.S, 1);
    double *tr = buffer.data(), *ti = tr + C * B, *xr = ti + C * B, *xi = xr + B * V, *zr = xi + 3 * B * V;
    double* zi = zr + C * g * chirp.S;
    transform(plan, twisted, B, [&](const double* re, const double* im, std::size_t q0, std::size_t w) {
        for (std::size_t t = 0; t < plan.rows; ++t) {
            for (std::size_t c = 0; c < C; ++c) {
                std::copy_n(re + (t * C + c) * w, w, tr + c * B + plan.cols * t + q0);
                std::copy_n(im + (t * C + c) * w, w, ti + c * B + plan.cols * t + q0);
            }
        }
    });
    for (std::size_t b0 = 0; b0 < sections; b0 += g) {
        const std::size_t now = std::min(g, sections - b0), samples = std::min(now * chirp.S, n - b0 * chirp.S);
        section_rows(chirp, C, b0, now, tr, ti, xr, xi);
        const Rows rows = chirp.full(C * now, xr, xi, xi + B * V, xi + 2 * B * V);
        section_samples(chirp, C, b0, now, rows.re, rows.im, samples, zr, zi);
        store(z, zr, zi, 1, 1, b0 * chirp.S, samples);
    }
}

// The samples of every target by the plan.
void run_plan(const Plan& plan, const Spectra& z, std::size_t n) {
    if (plan.chirp != 0) {
        chirp_transform(plan, z, n);
        return;
    }
    transform(plan, z, n, [&](const double* re, const double* im, std::size_t q0, std::size_t w) {
        store(z, re, im, plan.rows, plan.cols, q0, w);
    });
}

// Coefficient list v padded with zeros (or cut) to H entries.
std::vector<double> first(const std::vector<double>& v, std::size_t H) {
    std::vector<double> out(H, 0.0);
    std::copy_n(v.begin(), std::min(H, v.size()), out.begin());
    return out;
}

std::size_t longest(const FourierBlock& b) {
    return std::max({b.a_x.size(), b.b_x.size(), b.a_y.size(), b.b_y.size(), b.a_z.size(), b.b_z.size()});
}

// Partial sums of the transform stay below the spectrum's magnitude; beyond this bound (or for
// coefficients that are not finite) the direct sum decides how infinities and NaN combine.
constexpr double kLargestSpectrum = 1e300;

// Work per sample and harmonic of the direct sums (fourier_eval.cpp): positions, and r, r', r''.
constexpr double kDirectPositions = 30.0;
constexpr double kDirectDerivatives = 70.0;

// The samples of the sums by the plan, unless the spectrum is too large for its partial sums
// (false: the caller takes the direct sum).
bool run_if_bounded(const Plan& plan, const std::vector<RealSum>& sums, std::size_t H, std::size_t n) {
    const Spectra z = spectra_of(sums, H);
    if (!(z.magnitude <= kLargestSpectrum / static_cast<double>(std::max<std::size_t>(plan.chirp, 1)))) return false;
    run_plan(plan, z, n);
    return true;
}

PointList sample_positions(const FourierBlock& block, std::size_t n, std::size_t extra) {
    const std::size_t H = block.a_x.size();
    const Plan plan = plan_for(n, H, 2, kDirectPositions);
    if (plan.rows != 0) {
        PointList pts(n);
        pts.reserve(n + extra);
        std::vector<RealSum> sums;
        sums.push_back({block.a_x, first(block.b_x, H), &pts, 0});
        sums.push_back({first(block.a_y, H), first(block.b_y, H), &pts, 1});
        sums.push_back({first(block.a_z, H), first(block.b_z, H), &pts, 2});
        if (run_if_bounded(plan, sums, H, n)) return pts;
    }
    PointList pts = evaluate_fourier_block(block, periodic_parameters(n));
    pts.reserve(n + extra);
    return pts;
}

}  // namespace

PointList sample_fourier_block(const FourierBlock& block, std::size_t n) { return sample_positions(block, n, 0); }

PointList sample_fourier_block_closed(const FourierBlock& block, std::size_t n) {
    if (n < 2) return evaluate_fourier_block(block, closed_parameters_with_end(n));
    PointList pts = sample_positions(block, n - 1, 1);
    pts.push_back(pts.front());
    return pts;
}

FourierSamples sample_fourier_tangents(const FourierBlock& block, std::size_t n) {
    const std::size_t H = longest(block);
    FourierSamples f;
    const Plan plan = plan_for(n, H, 3, kDirectDerivatives);
    if (plan.rows != 0) {
        f.d1.resize(n);
        f.d2.resize(n);
        const std::vector<double>* lists[3][2] = {
            {&block.a_x, &block.b_x}, {&block.a_y, &block.b_y}, {&block.a_z, &block.b_z}};
        // r' = sum j (b_j cos - a_j sin) for x, y, z, then r'' = sum -j^2 (a_j cos + b_j sin)
        std::vector<RealSum> sums;
        for (int order = 1; order <= 2; ++order) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::vector<double> a = first(*lists[c][0], H), b = first(*lists[c][1], H);
                RealSum d{std::vector<double>(H), std::vector<double>(H), order == 1 ? &f.d1 : &f.d2, c};
                for (std::size_t k = 0; k < H; ++k) {
                    const double j = static_cast<double>(k + 1);
                    d.a[k] = order == 1 ? j * b[k] : -(j * j) * a[k];
                    d.b[k] = order == 1 ? -j * a[k] : -(j * j) * b[k];
                }
                sums.push_back(std::move(d));
            }
        }
        if (run_if_bounded(plan, sums, H, n)) return f;
    }
    f = evaluate_fourier_derivatives(block, periodic_parameters(n), 2);
    f.r.clear();
    return f;
}

}  // namespace kvor
