// kvor._native: core operations that the kvor package uses beyond the _bindings module
// (whose surface is fixed). Each function converts its arguments, calls one core operation
// and returns NumPy arrays.
#include "bindings/prelude.hpp"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/conversions.hpp"
#include "common/checked.hpp"
#include "common/cpu_dispatch.hpp"
#include "common/parallel.hpp"
#include "common/vec3.hpp"
#include "knot/fourier_fft.hpp"
#include "knot/polygon_thickness.hpp"
#include "topology/knot_group.hpp"
#include "topology/pd_code.hpp"

namespace {

using kvor::bindings::DArray;

kvor::PointList points_of(const DArray& a) {
    return kvor::bindings::array_to_points(a, "points: expected an (N, 3) array");
}

py::array_t<std::int64_t> pd_table(const DArray& points, int tries, int seed, double min_angle_deg, double depth_tol,
                                   bool fewest, bool strict) {
    const kvor::PdCode code =
        kvor::pd_table_from_curve(points_of(points), tries, seed, min_angle_deg, depth_tol, fewest, strict);
    py::array_t<std::int64_t> out({static_cast<py::ssize_t>(code.size()), py::ssize_t{4}});
    auto w = out.mutable_unchecked<2>();
    for (std::size_t k = 0; k < code.size(); ++k)
        for (py::ssize_t p = 0; p < 4; ++p) w(static_cast<py::ssize_t>(k), p) = code[k][static_cast<std::size_t>(p)];
    return out;
}

using IArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Rows (in, over, out, sign) of a Wirtinger presentation; the core checks the indices.
std::vector<kvor::WirtingerRelation> relations_of(const IArray& rel) {
    if (rel.ndim() != 2 || rel.shape(1) != 4) throw std::invalid_argument("relations: expected a (K, 4) int array");
    auto v = rel.unchecked<2>();
    std::vector<kvor::WirtingerRelation> rels;
    for (py::ssize_t k = 0; k < v.shape(0); ++k) {
        for (py::ssize_t c = 0; c < 4; ++c)
            if (v(k, c) < -1 || v(k, c) > 1'000'000'000) throw std::invalid_argument("relations: entry out of range");
        rels.push_back({static_cast<int>(v(k, 0)), static_cast<int>(v(k, 1)), static_cast<int>(v(k, 2)),
                        static_cast<int>(v(k, 3))});
    }
    return rels;
}

std::int64_t transitive_reps(int generators, const IArray& rel, int degree, std::int64_t budget) {
    return kvor::count_transitive_reps(generators, relations_of(rel), degree, budget);
}

std::vector<std::map<int, std::int64_t>> rep_cycle_types(int generators, const IArray& rel, int degree,
                                                         std::int64_t budget,
                                                         const std::vector<kvor::GroupWord>& words) {
    return kvor::transitive_rep_cycle_types(generators, relations_of(rel), degree, budget, words);
}

// Cosine and sine coefficients, (H, 3) arrays with row j - 1 for harmonic j, as a block.
kvor::FourierBlock block_of(const DArray& a, const DArray& b) {
    if (a.ndim() != 2 || b.ndim() != 2 || a.shape(1) != 3 || b.shape(1) != 3 || a.shape(0) != b.shape(0))
        throw std::invalid_argument("a, b: expected two (H, 3) arrays of the same shape");
    auto va = a.unchecked<2>();
    auto vb = b.unchecked<2>();
    kvor::FourierBlock block;
    std::vector<double>* lists[3][2] = {{&block.a_x, &block.b_x}, {&block.a_y, &block.b_y}, {&block.a_z, &block.b_z}};
    for (py::ssize_t c = 0; c < 3; ++c) {
        std::vector<double>& ac = *lists[c][0];
        std::vector<double>& bc = *lists[c][1];
        for (py::ssize_t j = 0; j < va.shape(0); ++j) {
            ac.push_back(va(j, c));
            bc.push_back(vb(j, c));
        }
    }
    return block;
}

py::array_t<double> fourier_points(const DArray& a, const DArray& b, long long n) {
    const kvor::FourierBlock block = block_of(a, b);
    return kvor::bindings::points_to_array(kvor::sample_fourier_block(block, kvor::checked_sample_count(n)));
}

py::tuple fourier_tangents(const DArray& a, const DArray& b, long long n) {
    const kvor::FourierBlock block = block_of(a, b);
    const kvor::FourierSamples f = kvor::sample_fourier_tangents(block, kvor::checked_sample_count(n));
    return py::make_tuple(kvor::bindings::points_to_array(f.d1), kvor::bindings::points_to_array(f.d2));
}

py::dict polygon_thickness(const std::vector<DArray>& components) {
    std::vector<kvor::PointList> comps;
    for (const DArray& c : components) comps.push_back(points_of(c));
    const kvor::PolygonThickness t = kvor::polygon_thickness(comps);
    static const char* const kinds[] = {"curvature", "vertex-vertex", "vertex-edge", "edge-edge"};
    py::dict out;
    out["thickness"] = t.thickness;
    out["min_rad"] = t.min_rad;
    out["dcsd"] = t.dcsd;
    out["length"] = t.length;
    out["kind"] = kinds[static_cast<int>(t.kind)];
    out["where"] = py::make_tuple(t.where[0], t.where[1]);
    out["chord"] = kvor::bindings::points_to_array(kvor::PointList{t.chord[0], t.chord[1]});
    return out;
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "Core operations used by the kvor package.";
    m.def("pd_table", &pd_table,
          "PD code in the knot-table layout (counter-clockwise from the incoming under-arc, as the\n"
          "viewer sees the projection), shape (K, 4), over `tries` seeded random projections: the one\n"
          "with the most crossings, or with `fewest` the fewest. Arc labels as in pd_from_curve. With\n"
          "`strict`, projections with a crossing flatter than min_angle_deg or closer in depth than\n"
          "depth_tol are not used (pd_from_curve leaves such crossings out).",
          py::arg("points"), py::arg("tries") = 40, py::arg("seed") = 12345, py::arg("min_angle_deg") = 1.0,
          py::arg("depth_tol") = 1e-6, py::arg("fewest") = false, py::arg("strict") = true);
    m.def("transitive_reps", &transitive_reps,
          "Number of homomorphisms of the Wirtinger presentation (rows: in, over, out, sign) into\n"
          "S_degree with a transitive image; -1 when the search exceeds `budget` partial assignments.",
          py::arg("generators"), py::arg("relations"), py::arg("degree"), py::arg("budget") = 2'000'000);
    m.def("rep_cycle_types", &rep_cycle_types,
          "For each word (a list of (generator, exponent)), how many of those homomorphisms send it\n"
          "to each cycle type (key: cycle lengths in decreasing order as decimal digits); empty dicts\n"
          "when the search exceeds `budget`.",
          py::arg("generators"), py::arg("relations"), py::arg("degree"), py::arg("budget"), py::arg("words"));
    m.def("thread_count", &kvor::worker_count,
          "Threads the large native loops use now (KVOR_NUM_THREADS, else the CPUs in the process's\n"
          "affinity mask).");
    m.def("fourier_points", &fourier_points,
          "Points r(s_k), s_k = 2 pi k / n (k < n), of the curve r(s) = sum_j a_j cos(j s) + b_j sin(j s)\n"
          "with (H, 3) coefficient arrays (row j - 1 for harmonic j), shape (n, 3); fast transforms on the\n"
          "uniform grid.",
          py::arg("a"), py::arg("b"), py::arg("n"));
    m.def("fourier_tangents", &fourier_tangents,
          "(r'(s_k), r''(s_k)) of the same curve at the same n parameters, two (n, 3) arrays.", py::arg("a"),
          py::arg("b"), py::arg("n"));
    m.def("polygon_thickness", &polygon_thickness,
          "Thickness of a closed polygon as a polygon: min(2 MinRad, least doubly critical distance over\n"
          "vertex-vertex, vertex-edge and edge-edge pairs of non-adjacent edges). `components`: (n, 3)\n"
          "arrays, n >= 3, each closing from its last vertex to its first. A dict: thickness, min_rad,\n"
          "dcsd (inf without a doubly critical pair), length, kind (the active constraint), where (its\n"
          "vertex or edge indices, numbered through the components) and chord (its two ends, (2, 3)).",
          py::arg("components"));
    m.def(
        "simd_level", [] { return std::string(kvor::isa_name(kvor::cpu_isa())); },
        "Instruction set of the vector kernels in this process: 'portable', 'avx2' or 'avx512'.");
}
