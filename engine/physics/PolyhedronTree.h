// A rigid body's collision shape: a node holding one convex polyhedron and, for a body of several
// convex pieces, one child per piece, the node's own polyhedron then being the hull of them all.
// The node also carries the mass properties of its shape.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/FrameTransform.h"
#include "engine/physics/Polyhedron.h"

// Rotation quaternion scalar first (s, x, y, z), then a translation.
struct QuaternionPose {
    float s = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    CVector3 translation;

    // v + 2s (u x v) + 2 u x (u x v), u = (x, y, z).
    CVector3 Rotate(const CVector3& v) const {
        const CVector3 u(x, y, z);
        const CVector3 uv = u.Cross(v);
        return v + uv * (2.0f * s) + u.Cross(uv) * 2.0f;
    }
    CVector3 Apply(const CVector3& p) const { return Rotate(p) + translation; }
};

class PolyhedronTree {
public:
    PolyhedronTree() = default;
    PolyhedronTree(const PolyhedronTree&) = delete;
    PolyhedronTree& operator=(const PolyhedronTree&) = delete;
    // Deletes the children, lets go of the polyhedron and forgets every cached feature pair of
    // the node, so no later tree at the same address meets them.
    ~PolyhedronTree();

    // A new node sharing other's polyhedra, with copies of everything else and of its children.
    static PolyhedronTree* Copy(const PolyhedronTree& other);

    // The hull of the children's vertices, each placed by its child's placement; vertices named
    // "v0", "v1", ... 0 on success, 1 when the hull failed (then the polyhedron has no faces).
    int32_t BuildHullOfChildren();
    // Volume, moments and products: integrated over the faces at a leaf, summed from the children
    // (carried into this node's frame) otherwise; then the radius about the centre of mass.
    void ComputeMassProperties();

    Polyhedron* GetPolyhedron() const { return polyhedron.get(); }
    void SetPolyhedron(Polyhedron* p) { polyhedron.Assign(p); }
    void SetName(const char* text);

    PolyhedronHandle polyhedron;
    float volume = 0.0f;
    CVector3 firstMoments;   // integrals of x, y, z
    CVector3 secondMoments;  // of x^2, y^2, z^2
    CVector3 products;       // of xy, yz, zx
    float radius = 0.0f;
    QuaternionPose placement;
    QuaternionPose secondPlacement;
    FrameTransform polyhedronToBody;
    FrameTransform bodyToPolyhedron;
    std::vector<PolyhedronTree*> children;  // owned
    char name[80] = {};
};
