#pragma once
// Thickness of a closed polygon (one or more components) as a polygon, not as samples of a
// smooth curve: Delta = min(2 MinRad, dcsd). MinRad is the least over the vertices of
// min(|e_{k-1}|, |e_k|) / (2 tan(theta_k / 2)), theta_k the turning angle at vertex k; dcsd the
// least doubly critical self-distance, the least |x - y| over points x, y of two non-adjacent
// edges each critical for the distance to the other: vertex-vertex, vertex-edge (the foot of
// the perpendicular inside the edge) and edge-edge pairs (the closest points of the two lines
// inside both edges; parallel edges: the perpendicular through the middle of their overlap).
// A vertex p_k is critical for y when ((p_k - y).e_{k-1}) ((p_k - y).e_k) <= 0.
//
// Vertices are numbered through the components in order; edge k joins vertex k to the next
// vertex of its component. Pairs are enumerated exactly (a pair is left out only when its two
// edges are farther apart than the least distance found so far), so the minimum does not
// depend on the order of the search.
#include <array>
#include <cstddef>
#include <vector>

#include "common/vec3.hpp"

namespace kvor {

enum class ThicknessKind { curvature, vertex_vertex, vertex_edge, edge_edge };

struct PolygonThickness {
    double thickness = 0.0;  // min(2 min_rad, dcsd)
    double min_rad = 0.0;
    double dcsd = 0.0;  // +inf when no pair is doubly critical
    double length = 0.0;
    ThicknessKind kind = ThicknessKind::curvature;  // the active constraint (curvature on a tie)
    // curvature: (vertex, vertex); vertex-vertex: (vertex, vertex); vertex-edge: (vertex, edge);
    // edge-edge: (edge, edge)
    std::array<std::size_t, 2> where{};
    std::array<Vec3, 2> chord{};  // the ends of the active chord (the vertex twice for curvature)
};

// Throws std::invalid_argument for a component of fewer than 3 vertices, a coordinate that is
// not finite, or two consecutive vertices that coincide.
PolygonThickness polygon_thickness(const std::vector<PointList>& components);

}  // namespace kvor
