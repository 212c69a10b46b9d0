// The hull of one convex piece of a collision mesh, built incrementally: a starting tetrahedron,
// then each further point removes the triangles it sees and closes the hole with a fan from the
// point to the hole's rim. An edge-use count per undirected edge finds the rim (count 1).
#pragma once

#include <cstdint>
#include <vector>

// Three point indices; the triangle faces toward (c - a) x (b - a), so hull triangles run
// clockwise seen from outside.
struct HullTriangle {
    uint16_t a, b, c;
};

// Triangles appended to out; false (nothing appended) when there are fewer than 4 points, more
// than the 16-bit indices can name, a coordinate that is not finite, or the points do not span a
// solid. Exact arithmetic only.
bool BuildHullTriangles(const float* points, uint32_t count, std::vector<HullTriangle>& out);
