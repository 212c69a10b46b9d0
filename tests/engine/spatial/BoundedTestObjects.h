// Small bounded objects for the physics suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/GenericIntersection.h"
#include "engine/spatial/Octree.h"

// A plain box object.
class TestBox : public CBoundedObject {
public:
    explicit TestBox(const CBoundingBox& b, uint32_t f = 0) {
        box = b;
        flags = f;
    }
    TestBox(const CVector3& lo, const CVector3& hi, uint32_t f = 0) : TestBox(CBoundingBox(lo, hi), f) {}
};

// A sphere-shaped object that answers with the query's sphere test.
class TestSphere : public CBoundedObject {
public:
    TestSphere(const CVector3& c, float r, uint32_t f = 0) : centre(c), radius(r) {
        box.SetFromCenterRadius(c, r);
        flags = f;
    }
    bool Intersect(GenericIntersection& query) override { return query.IntersectSphere(centre, radius); }
    CVector3 centre;
    float radius;
};

// One row of a probe table: the probe's path, whether it hits, and where.
struct ProbeCase {
    const char* name;
    CVector3 s, e;
    bool hit;
    float fraction;
    CVector3 point, normal;
};

inline void ExpectVec(const CVector3& got, const CVector3& want, const char* what = "", float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

inline CBoundingBox Cube(const CVector3& lo, float size) {
    return CBoundingBox(lo, lo + CVector3(size, size, size));
}

// Objects live longer than the tree that files them: members are destroyed in reverse order.
struct ObjectStore {
    template <class T, class... Args>
    T& Make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *object;
        objects.push_back(std::move(object));
        return ref;
    }
    TestBox& Box(const CBoundingBox& b, uint32_t f = 0) { return Make<TestBox>(b, f); }
    std::vector<std::unique_ptr<CBoundedObject>> objects;
};

// A tree over a 640 m cube with its objects.
struct OctreeWorld : ObjectStore {
    explicit OctreeWorld(const CBoundingBox& world = CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640))) {
        tree.Create(world);
    }
    COctree tree;
};
