#pragma once
// Finite quotients of a knot group: homomorphisms of a Wirtinger presentation into the
// symmetric group S_d. Their number is an invariant of the group, so of the knot up to mirror
// image; counts for small d tell apart many knots that polynomials and volume do not (mutants).
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvor {

// Wirtinger relation of one crossing: x_out = x_over^sign x_in x_over^-sign, with generators
// numbered 0 .. generators-1 (the arcs between under-passages) and sign +1 or -1.
struct WirtingerRelation {
    int in, over, out, sign;
};

// Number of homomorphisms of the group into S_degree whose image acts transitively on the
// degree points (degree 1 .. 8); -1 when the search would visit more than `budget` partial
// assignments. Throws std::invalid_argument for generator indices out of range.
std::int64_t count_transitive_reps(int generators, const std::vector<WirtingerRelation>& relations, int degree,
                                   std::int64_t budget);

// A word in the generators: (generator, exponent) factors, applied left to right as a product.
using GroupWord = std::vector<std::pair<int, int>>;

// For each word, how many of the transitive homomorphisms counted above send it to each cycle
// type (key: the cycle lengths in decreasing order read as decimal digits, 321 for a 3-cycle, a
// 2-cycle and a fixed point). Empty maps when the search would exceed `budget`.
std::vector<std::map<int, std::int64_t>> transitive_rep_cycle_types(int generators,
                                                                    const std::vector<WirtingerRelation>& relations,
                                                                    int degree, std::int64_t budget,
                                                                    const std::vector<GroupWord>& words);

}  // namespace kvor
