/*
 * Builds a polyhedron of vertices, edges and faces linked by pointers, with planes that bound the
 * features' regions. BuildHull passes the vertices to qhull and adds a face for each facet of
 * three or more corners; AddFace computes the face plane and calls AddEdge for each side, which
 * creates an edge on its first walk and completes it on the second. Check belongs after the last
 * face, since it scales the summed vertex normals to unit length. Hull builds share static work
 * arrays, so two must not overlap.
 */
#include "engine/physics/Polyhedron.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/physics/QhullFacets.h"

namespace {

void CopyName(char (&out)[15], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

// Work arrays of the hull build, kept for the program's lifetime.
struct HullWork {
    std::vector<double> coordinates;
    std::vector<Vertex*> vertexOfPoint;
    std::vector<int32_t> used;
    std::vector<Vertex*> facet;
    HullWork() {
        coordinates.reserve(3000);
        vertexOfPoint.reserve(1000);
        used.reserve(1000);
        facet.reserve(100);
    }
};

HullWork& Work() {
    static HullWork work;
    return work;
}

}  // namespace

Vertex::Vertex(const CVector3& p, const char* text) : Feature(FeatureKind::Vertex), position(p) {
    CopyName(name, text);
}

void Vertex::SetName(const char* text) { CopyName(name, text); }

const char* Edge::GetName() const {
    // Shared by all calls, so the next call overwrites the returned text. Two names of 14
    // characters, a colon and the terminator need 30 bytes.
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s:%s", tail ? tail->name : "", head ? head->name : "");
    return buffer;
}

Face& Polyhedron::AddFace(const char* name, const std::vector<Vertex*>& v, bool reverse) {
    const size_t n = v.size();
    Face& face = faces.emplace_back();
    face.sideCount = uint32_t(n);
    CopyName(face.name, name);
    // Needs at least three vertices, the first three not in line. Their order is counterclockwise
    // seen from outside, or clockwise with reverse, which flips the normal here and the walk
    // below.
    CVector3 normal = (v[1]->position - v[0]->position).Cross(v[2]->position - v[1]->position);
    normal.Normalize();
    if (reverse) normal = -normal;
    face.plane.normal = normal;
    face.plane.offset = -normal.Dot(v[0]->position);

    for (size_t i = 0; i < n; ++i) {
        const CVector3 a = v[(i + 1) % n]->position - v[i]->position;
        const CVector3 b = v[(i + n - 1) % n]->position - v[i]->position;
        // Weighting by the corner angle makes the sum independent of how a flat face is split: one
        // 90 degree corner adds as much as two of 45.
        v[i]->normalSum += face.plane.normal * AngleBetween(a, b);
    }

    face.boundary.reserve(n);
    if (!reverse) {
        for (size_t i = 0; i + 1 < n; ++i) AddEdge(&face, v[i], v[i + 1]);
        AddEdge(&face, v[n - 1], v[0]);
    } else {
        // Stops at 1 so that the unsigned index does not wrap below zero; for n = 4 the walk is
        // 3-2, 2-1, 1-0, then 0-3.
        for (size_t i = n - 1; i >= 1; --i) AddEdge(&face, v[i], v[i - 1]);
        AddEdge(&face, v[0], v[n - 1]);
    }

    // Linked only after the last entry is added, because the entries point at each other and a
    // growing vector could move them.
    const size_t m = face.boundary.size();
    for (size_t i = 0; i < m; ++i) {
        BoundaryEntry& e = face.boundary[i];
        e.previous = &face.boundary[(i + m - 1) % m];
        e.next = &face.boundary[(i + 1) % m];
        e.index = uint32_t(i);
    }
    return face;
}

void Polyhedron::AddEdge(Face* face, Vertex* from, Vertex* to) {
    for (const NeighbourPlane& np : to->neighbours) {
        Edge* e = np.neighbour;
        // Two faces with consistent winding walk a shared edge in opposite directions, so the
        // second face finds the first one's edge with its head at from.
        if (e->head != from) continue;
        e->right = face;
        CVector3 normal = e->direction.Cross(face->plane.normal);
        normal.Normalize();
        e->rightPlane = {normal, -normal.Dot(e->tail->position)};
        face->boundary.push_back({&e->rightPlane, e, nullptr, nullptr, 0});
        return;
    }
    Edge& e = edges.emplace_back();
    e.tail = from;
    e.head = to;
    e.left = face;
    const CVector3 d = to->position - from->position;
    e.length = d.Length();
    e.direction = d / e.length;
    const CVector3& u = e.direction;
    // Positive beyond the tail, as headPlane is beyond the head: for an edge from x = 0 to x = 2,
    // the point x = 3 gives -3 here and 1 there.
    e.tailPlane = {-u, u.Dot(from->position)};
    e.headPlane = {u, -u.Dot(to->position)};
    CVector3 normal = face->plane.normal.Cross(u);
    normal.Normalize();
    // Contains the edge, stands at right angles to the face and points into it.
    e.leftPlane = {normal, -normal.Dot(from->position)};
    from->neighbours.push_back({&e.tailPlane, &e});
    to->neighbours.push_back({&e.headPlane, &e});
    face->boundary.push_back({&e.leftPlane, &e, nullptr, nullptr, 0});
}

int32_t Polyhedron::Check() {
    for (Vertex& v : vertices) {
        const float len = v.normalSum.Length();
        if (len != 0.0f) v.normalSum /= len;
    }
    bool failed = false;
    for (const Edge& e : edges) {
        // Negative for a convex edge: on a cube the two side-plane normals are perpendicular and s
        // is -1.
        const float s = e.leftPlane.normal.Cross(e.rightPlane.normal).Dot(e.direction);
        // A flat edge (coplanar faces) fails too: the closest-feature search needs every edge
        // to have a region of its own.
        if (s >= 0.0f) {
            std::fprintf(stderr, "\anonconvex edge:  tail=%s head=%s left=%s rght=%s angle=%f\n", e.tail->name,
                         e.head->name, e.left ? e.left->name : "", e.right ? e.right->name : "",
                         double(std::asin(-s)));
            std::fflush(stderr);
            failed = true;
        }
    }
    for (const Face& f : faces) {
        for (const BoundaryEntry& e : f.boundary) {
            const Edge* a = e.edge;
            const Edge* b = e.next->edge;
            CVector3 c = a->direction.Cross(b->direction);
            // Consecutive edges that share a tail or a head are stored in opposite senses along
            // the walk, which flips the cross product; when both run backwards the signs cancel.
            if (a->tail == b->tail || a->head == b->head) c = -c;
            const float k = c.Dot(f.plane.normal);
            if (k <= 0.0f) {
                const Vertex* between = a->left == &f ? a->head : a->tail;
                std::fprintf(stderr, "\anonconvex face:  %s  vertex=%s  angle=%f\n", f.name, between->name,
                             double(std::asin(-k)));
                std::fflush(stderr);
                failed = true;
            }
        }
    }
    const long nv = long(vertices.size()), ne = long(edges.size()), nf = long(faces.size());
    // A cube gives 8 - 12 + 6 = 2.
    if (nv - ne + nf != 2) {
        std::fprintf(stdout, "\apolyhedral Euler formula failure: nv=%ld ne=%ld nf=%ld\n", nv, ne, nf);
        std::fflush(stdout);
        return 1;
    }
    return failed ? 1 : 0;
}

int32_t Polyhedron::BuildHull() {
    HullWork& w = Work();
    const size_t count = vertices.size();
    w.coordinates.resize(3 * count);
    w.vertexOfPoint.resize(count);
    w.used.assign(count, 0);
    size_t i = 0;
    bool finite = true;
    for (Vertex& v : vertices) {
        finite = finite && std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z);
        w.coordinates[3 * i] = v.position.x;
        w.coordinates[3 * i + 1] = v.position.y;
        w.coordinates[3 * i + 2] = v.position.z;
        w.vertexOfPoint[i] = &v;
        ++i;
    }

    QhullFacetList list;
    // qhull is never given a coordinate it cannot compute with.
    const int32_t exitCode = finite && count > 0 && count <= 0x7FFFFFFF
                                 ? ComputeQhullFacets(w.coordinates.data(), int32_t(count), list)
                                 : 1;
    if (exitCode != 0) {
        std::fprintf(stderr, "error building convex hull of Polyhedron \a\n");
        std::fprintf(stderr, "exitcode: %d\n", exitCode);
        return 1;
    }

    const int32_t* ids = list.pointIds;
    char name[16];
    for (int32_t f = 0; f < list.facetCount; ++f) {
        w.facet.clear();
        for (int32_t k = 0; k < list.sizes[f]; ++k, ++ids) {
            const int32_t id = *ids;
            // ids has to advance past a skipped id too, or the next facet would start at the wrong
            // place.
            if (id < 0 || size_t(id) >= count) continue;
            w.used[size_t(id)] = 1;
            w.facet.push_back(w.vertexOfPoint[size_t(id)]);
        }
        if (w.facet.size() < 3) continue;
        std::snprintf(name, sizeof name, "f%d", f);
        AddFace(name, w.facet, true);
    }

    i = 0;
    // i counts original positions and advances on erasure too, which keeps used in step with the
    // vertices. An erased vertex was named by no facet, so no edge added here refers to it.
    for (auto it = vertices.begin(); it != vertices.end(); ++i) {
        if (w.used[i])
            ++it;
        else
            it = vertices.erase(it);
    }
    return 0;
}
