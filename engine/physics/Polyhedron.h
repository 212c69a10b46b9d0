// A convex polyhedron as a graph of features (vertices, edges, faces). Every feature carries the
// planes that bound its Voronoi region and knows the neighbour beyond each plane, so the
// closest-feature search only ever follows pointers. Features never move once added.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/core/Vector3.h"

// normal . p + offset; each user says which side is positive.
struct Plane {
    CVector3 normal;
    float offset = 0.0f;

    float Value(const CVector3& p) const { return normal.Dot(p) + offset; }
};

namespace FeatureKind {
constexpr int32_t Vertex = 0;
constexpr int32_t Edge = 1;
constexpr int32_t Face = 2;
}  // namespace FeatureKind

class Feature {
public:
    explicit Feature(int32_t k) : kind(k) {}
    virtual ~Feature() = default;
    virtual const char* GetName() const = 0;

    int32_t kind;
};

class Edge;
class Face;

// An edge meeting a vertex: the edge's tail plane when the vertex is its tail, else its head plane.
struct NeighbourPlane {
    const Plane* plane;
    Edge* neighbour;
};

class Vertex : public Feature {
public:
    explicit Vertex(const CVector3& p, const char* name = nullptr);
    const char* GetName() const override { return name; }
    void SetName(const char* text);

    CVector3 position;
    // Sum of the angle-weighted normals of the faces around the vertex; unit after Check.
    CVector3 normalSum;
    std::vector<NeighbourPlane> neighbours;  // in the order the edges were made
    char name[15];
};

class Edge : public Feature {
public:
    Edge() : Feature(FeatureKind::Edge) {}
    // "tail:head" in one buffer shared by every edge; the next call overwrites it.
    const char* GetName() const override;

    Vertex* tail = nullptr;
    Vertex* head = nullptr;
    Face* left = nullptr;   // made the edge, walks it tail to head
    Face* right = nullptr;  // walks it head to tail
    float length = 0.0f;
    CVector3 direction;  // unit, tail to head
    // The edge's region is where all four are <= 0.
    Plane tailPlane, headPlane, leftPlane, rightPlane;
};

struct BoundaryEntry {
    const Plane* plane;  // points into the face
    Edge* edge;
    BoundaryEntry* next;
    BoundaryEntry* previous;
    uint32_t index;
};

class Face : public Feature {
public:
    Face() : Feature(FeatureKind::Face) {}
    const char* GetName() const override { return name; }

    uint32_t sideCount = 0;
    Plane plane;  // outward unit normal; positive outside
    std::vector<BoundaryEntry> boundary;  // ring in vertex order; never resized once linked
    char name[15] = {};
};

class Polyhedron {
public:
    Polyhedron() = default;
    Polyhedron(const Polyhedron&) = delete;
    Polyhedron& operator=(const Polyhedron&) = delete;

    // Counted handles: the last release deletes.
    void AddRef() { ++referenceCount; }
    void Release() {
        if (--referenceCount <= 0) delete this;
    }

    Vertex& AddVertex(const CVector3& p, const char* name = nullptr) { return vertices.emplace_back(p, name); }
    // A face over vertices already in the polyhedron, in walking order; reverse for callers whose
    // order runs clockwise seen from outside. At least three vertices, the first three not
    // collinear.
    Face& AddFace(const char* name, const std::vector<Vertex*>& ring, bool reverse);
    void AddEdge(Face* face, Vertex* from, Vertex* to);
    // Finishes the vertex normals and tests edge and face convexity and Euler's formula; 0 when
    // sound, 1 when a test failed (reported on the standard streams). An edge between coplanar
    // faces fails as well.
    int32_t Check();
    // Replaces the (empty) face structure by the convex hull of the vertices; interior vertices
    // are removed. 0 on success, 1 when the hull failed (then no faces), also without calling
    // qhull for a vertex that is not finite.
    int32_t BuildHull();

    bool HasFaces() const { return !faces.empty(); }

    int32_t referenceCount = 0;
    std::list<Vertex> vertices;
    std::list<Edge> edges;
    std::list<Face> faces;

private:
    ~Polyhedron() = default;
};

// Holds one count of a polyhedron.
class PolyhedronHandle {
public:
    PolyhedronHandle() = default;
    explicit PolyhedronHandle(Polyhedron* p) { Assign(p); }
    PolyhedronHandle(const PolyhedronHandle& o) { Assign(o.p_); }
    PolyhedronHandle& operator=(const PolyhedronHandle& o) {
        Assign(o.p_);
        return *this;
    }
    ~PolyhedronHandle() { Assign(nullptr); }

    void Assign(Polyhedron* p) {
        if (p) p->AddRef();
        if (p_) p_->Release();
        p_ = p;
    }
    Polyhedron* get() const { return p_; }
    Polyhedron* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Polyhedron* p_ = nullptr;
};
