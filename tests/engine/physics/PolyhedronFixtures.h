// Convex shapes for the polyhedron, tracking and rigid-body suites.
#pragma once

#include <cmath>
#include <vector>

#include "engine/physics/HullTriangle.h"
#include "engine/physics/Polyhedron.h"
#include "engine/physics/PolyhedronTree.h"

// The hull of the points through qhull, holding one count (release with Release()).
inline Polyhedron* HullOf(const std::vector<CVector3>& points) {
    auto* p = new Polyhedron;
    p->AddRef();
    for (const CVector3& v : points) p->AddVertex(v);
    p->BuildHull();
    p->Check();
    return p;
}

// The hull of the points as the rigid-body builder makes it: one face per hull triangle, so
// coplanar triangles meet at flat edges.
inline Polyhedron* TrianglesOf(const std::vector<CVector3>& points) {
    std::vector<float> flat;
    for (const CVector3& v : points) flat.insert(flat.end(), {v.x, v.y, v.z});
    std::vector<HullTriangle> tris;
    BuildHullTriangles(flat.data(), uint32_t(points.size()), tris);
    auto* p = new Polyhedron;
    p->AddRef();
    std::vector<Vertex*> vertexOf(points.size(), nullptr);
    for (const HullTriangle& t : tris) {
        std::vector<Vertex*> ring;
        for (uint16_t i : {t.a, t.b, t.c}) {
            if (!vertexOf[i]) vertexOf[i] = &p->AddVertex(points[i]);
            ring.push_back(vertexOf[i]);
        }
        p->AddFace("t", ring, true);
    }
    p->Check();
    return p;
}

inline std::vector<CVector3> BoxCorners(const CVector3& lo, const CVector3& hi) {
    std::vector<CVector3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return c;
}

// n points spread over a sphere of the radius (a golden-angle spiral), a convex cloud.
inline std::vector<CVector3> SpherePoints(int n, float radius) {
    std::vector<CVector3> p;
    for (int i = 0; i < n; ++i) {
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        const float r = std::sqrt(1.0f - z * z);
        const float a = 2.3999632f * float(i);
        p.push_back(CVector3(r * std::cos(a), r * std::sin(a), z) * radius);
    }
    return p;
}

// A leaf tree over a polyhedron (the tree takes its own count).
inline PolyhedronTree* LeafOf(Polyhedron* p) {
    auto* t = new PolyhedronTree;
    t->SetPolyhedron(p);
    t->ComputeMassProperties();
    return t;
}

inline FrameTransform Translation(const CVector3& t) {
    FrameTransform x;
    x.t = t;
    return x;
}
