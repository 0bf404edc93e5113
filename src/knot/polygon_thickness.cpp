#include "knot/polygon_thickness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/cell_list.hpp"

namespace kvor {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Edges whose directions differ by less than about 1e-7 rad count as parallel.
constexpr double kParallelSin2 = 1e-14;

struct Topology {
    PointList x, e;  // vertices; edge k = x[next[k]] - x[k]
    std::vector<double> len;
    std::vector<std::size_t> comp, pos, size, next, prev;

    explicit Topology(const std::vector<PointList>& components) {
        for (std::size_t c = 0; c < components.size(); ++c) {
            const PointList& p = components[c];
            if (p.size() < 3)
                throw std::invalid_argument("polygon_thickness: every component needs at least 3 vertices");
            const std::size_t start = x.size(), n = p.size();
            for (std::size_t k = 0; k < n; ++k) {
                const Vec3& v = p[k];
                if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])))
                    throw std::invalid_argument("polygon_thickness: coordinates must be finite");
                x.push_back(v);
                comp.push_back(c);
                pos.push_back(k);
                size.push_back(n);
                next.push_back(start + (k + 1) % n);
                prev.push_back(start + (k + n - 1) % n);
            }
        }
        e.resize(x.size());
        len.resize(x.size());
        for (std::size_t k = 0; k < x.size(); ++k) {
            e[k] = x[next[k]] - x[k];
            len[k] = norm(e[k]);
            if (!(len[k] > 0.0)) throw std::invalid_argument("polygon_thickness: two consecutive vertices coincide");
        }
    }

    // Edges a and b are on two components, or at least two steps apart along one.
    bool nonadjacent(std::size_t a, std::size_t b) const {
        if (comp[a] != comp[b]) return true;
        const std::size_t d = pos[a] > pos[b] ? pos[a] - pos[b] : pos[b] - pos[a];
        return std::min(d, size[a] - d) >= 2;
    }

    // Vertex k is a critical point of the distance to p_k - w.
    bool vertex_critical(std::size_t k, const Vec3& w) const { return dot(w, e[prev[k]]) * dot(w, e[k]) <= 0.0; }
};

// The least value of one kind of pair, ties to the first pair in (first, second) order.
struct Best {
    ThicknessKind kind;
    double d = kInf;
    std::array<std::size_t, 2> at{};
    std::array<Vec3, 2> chord{};
    bool found = false;
    void offer(double dist, std::size_t a, std::size_t b, const Vec3& p, const Vec3& q) {
        if (dist < d || (found && dist == d && std::make_pair(a, b) < std::make_pair(at[0], at[1]))) {
            d = dist;
            at = {a, b};
            chord = {p, q};
            found = true;
        }
    }
};

struct Pairs {
    Best vv{ThicknessKind::vertex_vertex}, ve{ThicknessKind::vertex_edge}, ee{ThicknessKind::edge_edge};
};

void vertex_vertex(const Topology& T, std::size_t k, std::size_t m, Best& best) {
    if (m <= k) return;
    const std::size_t pk = T.prev[k], pm = T.prev[m];
    if (!(T.nonadjacent(pk, pm) || T.nonadjacent(pk, m) || T.nonadjacent(k, pm) || T.nonadjacent(k, m))) return;
    const Vec3 w = T.x[k] - T.x[m];
    if (!T.vertex_critical(k, w) || !T.vertex_critical(m, -1.0 * w)) return;
    best.offer(norm(w), k, m, T.x[k], T.x[m]);
}

void vertex_edge(const Topology& T, std::size_t k, std::size_t j, Best& best) {
    if (j == k || j == T.prev[k]) return;
    if (!(T.nonadjacent(T.prev[k], j) || T.nonadjacent(k, j))) return;
    const Vec3 r = T.x[k] - T.x[j];
    const double s = dot(r, T.e[j]) / (T.len[j] * T.len[j]);
    if (!(s > 0.0 && s < 1.0)) return;
    const Vec3 y = T.x[j] + s * T.e[j];
    const Vec3 w = T.x[k] - y;
    if (!T.vertex_critical(k, w)) return;
    best.offer(norm(w), k, j, T.x[k], y);
}

void edge_edge(const Topology& T, std::size_t i, std::size_t j, Best& best) {
    if (j <= i || !T.nonadjacent(i, j)) return;
    const Vec3 &a = T.e[i], &b = T.e[j];
    const Vec3 r = T.x[i] - T.x[j];
    const double A = T.len[i] * T.len[i], C = T.len[j] * T.len[j];
    const double B = dot(a, b), Da = dot(a, r), Db = dot(b, r);
    const double den = A * C - B * B;
    double s = 0.0, t = 0.0;
    if (den <= kParallelSin2 * A * C) {
        // Parallel: the perpendicular through the middle of the overlap of the projections.
        const double li = T.len[i];
        const double q0 = -Da / li, q1 = q0 + B / li;
        const double lo = std::max(0.0, std::min(q0, q1)), hi = std::min(li, std::max(q0, q1));
        if (!(lo < hi)) return;
        s = 0.5 * (lo + hi) / li;
        const Vec3 x = T.x[i] + s * a;
        t = dot(x - T.x[j], b) / C;
    } else {
        s = (B * Db - C * Da) / den;
        t = (A * Db - B * Da) / den;
        if (!(s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0)) return;
    }
    const Vec3 x = T.x[i] + s * a, y = T.x[j] + t * b;
    best.offer(norm(x - y), i, j, x, y);
}

// Every pair whose doubly critical distance could be below `radius` (edges whose midpoints are
// within radius + the longest edge), and others near them.
Pairs search(const Topology& T, double radius) {
    const std::size_t n = T.x.size();
    PointList mid(n);
    double longest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        mid[k] = T.x[k] + 0.5 * T.e[k];
        longest = std::max(longest, T.len[k]);
    }
    CellList cells;
    cells.build(mid, radius + longest, 8 * n + 64);
    Pairs p;
    for (std::size_t i = 0; i < n; ++i) {
        cells.for_each_near(mid[i], [&](std::size_t j) {
            vertex_vertex(T, i, j, p.vv);
            vertex_edge(T, i, j, p.ve);
            edge_edge(T, i, j, p.ee);
        });
    }
    return p;
}

}  // namespace

PolygonThickness polygon_thickness(const std::vector<PointList>& components) {
    if (components.empty()) throw std::invalid_argument("polygon_thickness: no components");
    const Topology T(components);
    const std::size_t n = T.x.size();
    PolygonThickness out;
    for (std::size_t k = 0; k < n; ++k) out.length += T.len[k];

    // MinRad: tan(theta / 2) = |a - b| / |a + b| for the unit edges a, b meeting at vertex k.
    double min_rad = kInf;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 a = T.e[T.prev[k]] / T.len[T.prev[k]], b = T.e[k] / T.len[k];
        const double num = std::min(T.len[T.prev[k]], T.len[k]) * norm(a + b);
        const double den = 2.0 * norm(a - b);
        const double r = den > 0.0 ? num / den : kInf;
        if (r < min_rad) {
            min_rad = r;
            at = k;
        }
    }

    // The search radius grows until a doubly critical pair lies within it (then every pair
    // nearer than that one was visited) or it spans the whole polygon.
    Vec3 lo = T.x[0], hi = T.x[0];
    for (const Vec3& v : T.x)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    const double span = norm(hi - lo);
    double radius = std::isfinite(min_rad) ? std::min(2.0 * min_rad, span) : span;
    Pairs p;
    for (;;) {
        p = search(T, radius);
        const double least = std::min({p.vv.d, p.ve.d, p.ee.d});
        if (least < radius || radius >= span) break;
        radius = std::min(4.0 * radius, span);
    }
    const double dc = std::min({p.vv.d, p.ve.d, p.ee.d});
    out.min_rad = min_rad;
    out.dcsd = dc;
    if (2.0 * min_rad <= dc) {
        out.thickness = 2.0 * min_rad;
        out.kind = ThicknessKind::curvature;
        out.where = {at, at};
        out.chord = {T.x[at], T.x[at]};
        return out;
    }
    // On a tie the vertices go first: vertex-vertex, vertex-edge, edge-edge.
    const Best& b = dc == p.vv.d ? p.vv : dc == p.ve.d ? p.ve : p.ee;
    out.thickness = dc;
    out.kind = b.kind;
    out.where = b.at;
    out.chord = b.chord;
    return out;
}

}  // namespace kvor
