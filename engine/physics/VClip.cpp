/*
 * Moves a pair of features, one on each of two convex polyhedra, towards the closest pair. VClip
 * picks a handler by the kinds of the two features; the handler either replaces one of them with a
 * neighbour and returns kContinue, or ends the search with closest points. Handlers change the
 * caller's feature pointers through Side, so the next round sees the move. Each side's cache holds
 * its feature in the other polyhedron's frame and lives for one search. The edge-face work arrays,
 * the call count and the dump names are shared by all searches, so searches must run one at a
 * time.
 */
#include "engine/physics/VClip.h"

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// VClip loops only on kContinue. It does not pass the other two codes on, so its caller tells
// apart from contact by the sign of the returned distance.
enum Result : int32_t { kContinue = 0, kApart = 1, kContact = -1 };

const Vertex* AsVertex(const Feature* f) { return static_cast<const Vertex*>(f); }
const Edge* AsEdge(const Feature* f) { return static_cast<const Edge*>(f); }
const Face* AsFace(const Feature* f) { return static_cast<const Face*>(f); }

// The vertex's position in the other frame, recomputed only when the cached feature changed.
const CVector3& CachedPoint(FeatureCache& c, const Vertex* v, const FrameTransform& X) {
    // One key guards all fields of the cache: point counts while feature is a vertex, tail, head
    // and delta while it is an edge. Code that fills the fields itself must set feature as well.
    if (c.feature != v) {
        c.point = X.Map(v->position);
        c.feature = v;
    }
    return c.point;
}

void CacheEdge(FeatureCache& c, const Edge* e, const FrameTransform& X) {
    if (c.feature != e) {
        c.tail = X.Map(e->tail->position);
        c.head = X.Map(e->head->position);
        c.delta = c.head - c.tail;
        c.feature = e;
    }
}

// One side of a search: its current feature (in/out), its cache and its closest point.
struct Side {
    const Feature*& feature;
    FeatureCache& cache;
    CVector3& closest;
};

int32_t VertexVertex(Side a, Side b, const FrameTransform& Xab, const FrameTransform& Xba, float& distance) {
    const Vertex* va = AsVertex(a.feature);
    const Vertex* vb = AsVertex(b.feature);
    const CVector3& B = CachedPoint(b.cache, vb, Xba);
    // A vertex's planes are positive on the vertex's own side, so a negative value puts B beyond
    // the plane, towards that neighbour. Exactly zero stays put, here and in the edge tests, so
    // two features do not hand a point on their common plane back and forth.
    for (const NeighbourPlane& np : va->neighbours)
        if (np.plane->Value(B) < 0.0f) {
            a.feature = np.neighbour;
            return kContinue;
        }
    const CVector3& A = CachedPoint(a.cache, va, Xab);
    for (const NeighbourPlane& np : vb->neighbours)
        if (np.plane->Value(A) < 0.0f) {
            b.feature = np.neighbour;
            return kContinue;
        }
    a.closest = va->position;
    b.closest = vb->position;
    distance = (A - vb->position).Length();
    return distance > 0.0f ? kApart : kContact;
}

int32_t VertexEdge(Side a, Side b, const FrameTransform& Xab, const FrameTransform& Xba, float& distance) {
    const Vertex* va = AsVertex(a.feature);
    const Edge* eb = AsEdge(b.feature);
    const CVector3 P = CachedPoint(a.cache, va, Xab);
    // An edge's planes have the opposite sign: positive is the neighbour's side. The comma
    // expression assigns the new feature, then yields kContinue.
    if (eb->tailPlane.Value(P) > 0.0f) return b.feature = eb->tail, kContinue;
    if (eb->headPlane.Value(P) > 0.0f) return b.feature = eb->head, kContinue;
    if (eb->leftPlane.Value(P) > 0.0f) return b.feature = eb->left, kContinue;
    if (eb->rightPlane.Value(P) > 0.0f) return b.feature = eb->right, kContinue;

    CacheEdge(b.cache, eb, Xba);
    const CVector3 T = b.cache.tail, H = b.cache.head, D = b.cache.delta;
    // [lo, hi] is the part of b's edge, as a fraction from T to H, that is still inside the
    // vertex's region; nlo and nhi are the neighbours whose planes cut it. With dt = -1 and dh = 3
    // the edge enters at -1 / (-1 - 3) = 0.25, so lo becomes 0.25. The signs differ in both
    // crossing cases, so the divisor is not zero.
    float lo = 0.0f, hi = 1.0f;
    const Edge* nlo = nullptr;
    const Edge* nhi = nullptr;
    bool stopped = false;
    for (const NeighbourPlane& np : va->neighbours) {
        const float dt = np.plane->Value(T), dh = np.plane->Value(H);
        if (dt < 0.0f && dh < 0.0f) {
            nlo = nhi = np.neighbour;
            stopped = true;
            break;
        }
        if (dt < 0.0f && dh >= 0.0f) {
            const float l = dt / (dt - dh);
            if (l > lo) {
                lo = l;
                nlo = np.neighbour;
                if (lo > hi) {
                    stopped = true;
                    break;
                }
            }
        } else if (dt >= 0.0f && dh < 0.0f) {
            const float l = dt / (dt - dh);
            if (l < hi) {
                hi = l;
                nhi = np.neighbour;
                if (hi < lo) {
                    stopped = true;
                    break;
                }
            }
        }
    }
    // The two are equal only when both ends lay beyond one plane, and that neighbour is then taken
    // outright. If the interval closed with lo > hi instead, they differ and the slope tests below
    // choose.
    if (stopped && nlo && nlo == nhi) return a.feature = nlo, kContinue;
    if (nlo) {
        const CVector3 w = T + D * lo - va->position;
        // The edge passes through the vertex. distance still holds the zero VClip gave it, because
        // handlers write it only on paths that end the search.
        if (w.IsZero()) {
            a.closest = va->position;
            b.closest = P;
            return kContact;
        }
        // The dot product is half the slope of the squared distance along D. Positive at lo means
        // the nearest point comes before lo, outside this region; negative at hi is the mirror
        // case. The slope grows along D, so when lo > hi one of the two tests must fire.
        if (w.Dot(D) > 0.0f) return a.feature = nlo, kContinue;
    }
    if (nhi) {
        const CVector3 w = T + D * hi - va->position;
        if (w.IsZero()) {
            a.closest = va->position;
            b.closest = P;
            return kContact;
        }
        if (w.Dot(D) < 0.0f) return a.feature = nhi, kContinue;
    }
    a.closest = va->position;
    // Relies on direction having unit length, which makes s a distance from the tail. It needs no
    // clamp, since the tail and head planes have already placed P between the ends.
    const float s = (P - eb->tail->position).Dot(eb->direction);
    b.closest = eb->tail->position + eb->direction * s;
    distance = (P - b.closest).Length();
    return kApart;
}

int32_t VertexFace(Side a, Side b, const FrameTransform& Xab, const std::list<Face>& faces, float& distance) {
    const Vertex* va = AsVertex(a.feature);
    const Face* fb = AsFace(b.feature);
    const CVector3 P = CachedPoint(a.cache, va, Xab);

    // Picks the plane P lies furthest beyond, not the first one found: of the values -1 and -3,
    // the edge with -3 wins.
    float smallest = 0.0f;
    const Edge* beyond = nullptr;
    for (const BoundaryEntry& e : fb->boundary) {
        const float v = e.plane->Value(P);
        if (v < smallest) {
            smallest = v;
            beyond = e.edge;
        }
    }
    if (beyond) return b.feature = beyond, kContinue;

    const float d = fb->plane.Value(P);
    if (d == 0.0f) {
        distance = 0.0f;
        a.closest = va->position;
        b.closest = P;
        return kContact;
    }
    // P is over the face, so look for an edge that leads from the vertex towards the face's plane.
    // With d = 2, another end at 0.5 qualifies, and so does one at -1, which crosses the plane and
    // is left to EdgeFace in the next round.
    for (const NeighbourPlane& np : va->neighbours) {
        const Edge* e = np.neighbour;
        const Vertex* w = e->tail == va ? e->head : e->tail;
        const CVector3 W = Xab.Map(w->position);
        const float dW = fb->plane.Value(W);
        if ((d < 0.0f && dW > d) || (d > 0.0f && dW < d)) {
            // P and W are already in b's frame. Storing them in tail-to-head order lets the next
            // CacheEdge call skip the mapping.
            a.cache.tail = e->tail == va ? P : W;
            a.cache.head = e->tail == va ? W : P;
            a.cache.delta = a.cache.head - a.cache.tail;
            a.cache.feature = e;
            a.feature = e;
            return kContinue;
        }
    }
    if (d > 0.0f) {
        distance = d;
        a.closest = va->position;
        b.closest = P - fb->plane.normal * d;
        return kApart;
    }
    // Local minimum below the face: the face nearest to the vertex, or the vertex is inside.
    float m = d;
    const Face* best = fb;
    for (const Face& f : faces) {
        const float v = f.plane.Value(P);
        if (v > m) {
            m = v;
            best = &f;
        }
    }
    b.feature = best;
    // With all heights at or below zero P is inside, and the largest is the shallowest depth: -5,
    // -2 and -3 give a distance of -2. A positive height moves the search to that face instead.
    // faces must therefore belong to b's polyhedron.
    if (m <= 0.0f) {
        distance = m;
        a.closest = va->position;
        b.closest = P - best->plane.normal * m;
        return kContact;
    }
    return kContinue;
}

// The other edge S (tail T, head H, delta D in e's frame) against e's region. 1 when S lies in
// it, 0 when e moved to a neighbour, -1 at a degenerate contact with the point.
int32_t ClipEdgeAgainstRegion(const Feature*& e, const FeatureCache& S, CVector3& point) {
    const Edge* edge = AsEdge(e);
    const CVector3 T = S.tail, H = S.head, D = S.delta;
    float lo = 0.0f, hi = 1.0f;
    const Feature* nlo = nullptr;
    const Feature* nhi = nullptr;

    const Plane* vertexPlanes[2] = {&edge->tailPlane, &edge->headPlane};
    const Vertex* vertexOf[2] = {edge->tail, edge->head};
    for (int k = 0; k < 2; ++k) {
        // Negated because edge planes are positive on the neighbour's side; from here on negative
        // means outside, as in VertexEdge.
        const float at = -vertexPlanes[k]->Value(T), ah = -vertexPlanes[k]->Value(H);
        if (at < 0.0f && ah < 0.0f) return e = vertexOf[k], kContinue;
        if (at < 0.0f && ah >= 0.0f) {
            nlo = vertexOf[k];
            // The tail and head planes face opposite ways, so S cannot enter through both or leave
            // through both. That is why lo and hi are assigned without a comparison.
            lo = at / (at - ah);
        } else if (at >= 0.0f && ah < 0.0f) {
            nhi = vertexOf[k];
            hi = at / (at - ah);
        }
    }
    // The interval as cut by the end planes alone. If S lies wholly beyond a face plane, the end
    // vertices are tested with it first, and the face is taken only when neither of them is the
    // better move.
    const float vlo = lo, vhi = hi;
    const Feature* Vlo = nlo;
    const Feature* Vhi = nhi;

    const Plane* facePlanes[2] = {&edge->leftPlane, &edge->rightPlane};
    const Face* faceOf[2] = {edge->left, edge->right};
    bool empty = false;
    for (int k = 0; k < 2 && !empty; ++k) {
        const float at = -facePlanes[k]->Value(T), ah = -facePlanes[k]->Value(H);
        if (at >= 0.0f && ah < 0.0f) {
            const float l = at / (at - ah);
            if (l < hi) {
                hi = l;
                nhi = faceOf[k];
                if (hi < lo) empty = true;
            }
        } else if (at < 0.0f && ah >= 0.0f) {
            const float l = at / (at - ah);
            if (l > lo) {
                lo = l;
                nlo = faceOf[k];
                if (lo > hi) empty = true;
            }
        } else if (at < 0.0f && ah < 0.0f) {
            if (Vlo) {
                const CVector3 pos = AsVertex(Vlo)->position;
                const CVector3 w = T + D * vlo - pos;
                if (w.IsZero()) return point = pos, kContact;
                if (w.Dot(D) > 0.0f) return e = Vlo, kContinue;
            }
            if (Vhi) {
                const CVector3 pos = AsVertex(Vhi)->position;
                const CVector3 w = T + D * vhi - pos;
                if (w.IsZero()) return point = pos, kContact;
                if (w.Dot(D) < 0.0f) return e = Vhi, kContinue;
            }
            return e = faceOf[k], kContinue;
        }
    }

    // lo stays within 1 and hi does not drop below 0, so lo > hi requires a cut on each side and
    // neither pointer is null. At least one is a face, since the end planes alone cannot empty the
    // interval.
    if (empty) {
        if (nlo->kind == FeatureKind::Vertex) {
            const CVector3 pos = AsVertex(nlo)->position;
            const CVector3 w = T + D * lo - pos;
            if (w.IsZero()) return point = pos, kContact;
            e = w.Dot(D) >= 0.0f ? nlo : nhi;
            return kContinue;
        }
        if (nhi->kind == FeatureKind::Face) {
            const Plane& p = AsFace(nlo)->plane;
            const float dt = p.Value(T), dh = p.Value(H);
            // Both cuts come from faces, and d is the height of S at lo over nlo's plane. With dt
            // = 4, dh = 0 and lo = 0.5, d is 2 and S descends, so the nearest point lies further
            // along and nhi is taken. Below the plane the comparisons turn round.
            const float d = dt + lo * (dh - dt);
            if (d == 0.0f) return point = T + D * lo, kContact;
            if (d > 0.0f)
                e = dh <= dt ? nhi : nlo;
            else
                e = dt <= dh ? nhi : nlo;
            return kContinue;
        }
        const CVector3 pos = AsVertex(nhi)->position;
        const CVector3 w = T + D * hi - pos;
        if (w.IsZero()) return point = pos, kContact;
        e = w.Dot(D) > 0.0f ? nlo : nhi;
        return kContinue;
    }

    if (nlo) {
        if (nlo->kind == FeatureKind::Face) {
            const Plane& p = AsFace(nlo)->plane;
            const float dt = p.Value(T), dh = p.Value(H);
            const float dlo = dt + lo * (dh - dt);
            const float dhi = nhi ? dt + hi * (dh - dt) : dh;
            if (dlo == 0.0f) return point = T + D * lo, kContact;
            // If the height moves away from zero after lo, S is nearest where it enters, so the
            // face takes over: dlo = 1 with dhi = 3 moves, dlo = 3 with dhi = 1 stays. The test at
            // nhi mirrors this.
            if ((0.0f < dlo && dlo < dhi) || (dlo < 0.0f && dhi < dlo)) return e = nlo, kContinue;
        } else {
            const CVector3 pos = AsVertex(nlo)->position;
            const CVector3 w = T + D * lo - pos;
            if (w.IsZero()) return point = pos, kContact;
            if (w.Dot(D) > 0.0f) return e = nlo, kContinue;
        }
    }
    if (nhi) {
        if (nhi->kind == FeatureKind::Face) {
            const Plane& p = AsFace(nhi)->plane;
            const float dt = p.Value(T), dh = p.Value(H);
            const float dhi = dt + hi * (dh - dt);
            const float dlo = nlo ? dt + lo * (dh - dt) : dt;
            if (dhi == 0.0f) return point = T + D * hi, kContact;
            if ((0.0f < dhi && dhi < dlo) || (dhi < 0.0f && dlo < dhi)) return e = nhi, kContinue;
        } else {
            const CVector3 pos = AsVertex(nhi)->position;
            const CVector3 w = T + D * hi - pos;
            if (w.IsZero()) return point = pos, kContact;
            if (w.Dot(D) < 0.0f) return e = nhi, kContinue;
        }
    }
    return kApart;
}

int32_t EdgeEdge(Side a, Side b, const FrameTransform& Xab, const FrameTransform& Xba, float& distance) {
    CacheEdge(a.cache, AsEdge(a.feature), Xab);
    // A move of b ends the round here, because the second clip needs an edge on both sides and b
    // may now be a vertex or a face. A contact point comes out in b's frame and is mapped back for
    // a.
    int32_t r = ClipEdgeAgainstRegion(b.feature, a.cache, b.closest);
    if (r == kContact) {
        a.closest = Xba.Map(b.closest);
        return kContact;
    }
    if (r == kContinue) return kContinue;
    CacheEdge(b.cache, AsEdge(b.feature), Xba);
    r = ClipEdgeAgainstRegion(a.feature, b.cache, a.closest);
    if (r == kContact) {
        b.closest = Xab.Map(a.closest);
        return kContact;
    }
    if (r == kContinue) return kContinue;

    const Edge* ea = AsEdge(a.feature);
    const Edge* eb = AsEdge(b.feature);
    const CVector3 v = Xba.Rotate(eb->direction);
    const float k = ea->direction.Dot(v);
    // The nearest point of two lines, worked out in a's frame. For a's edge along x from the
    // origin with length 4, and b's along y with its tail at (1, -2, 3), k = 0 and f = 1, so t =
    // 1. Then s = 2, the points are (1, 0, 0) and (1, 0, 3), and distance is 3.
    const float f = (ea->direction - v * k).Dot(b.cache.tail - ea->tail->position);
    const float den = 1.0f - k * k;
    // Exactly parallel edges would divide by zero, so an end of a's edge stands for the whole.
    if (den == 0.0f) {
        a.closest = f <= 0.0f ? ea->tail->position : ea->head->position;
    } else {
        float t = f / den;
        if (t < 0.0f) t = 0.0f;
        if (t > ea->length) t = ea->length;
        a.closest = ea->tail->position + ea->direction * t;
    }
    const CVector3 Q = Xab.Map(a.closest);
    const float s = (Q - eb->tail->position).Dot(eb->direction);
    b.closest = eb->tail->position + eb->direction * s;
    distance = (Q - b.closest).Length();
    return kApart;
}

// Per-entry clip codes and parameters of the edge-face handler; only grow.
struct EdgeFaceWork {
    std::vector<int32_t> code;
    std::vector<float> parameter;
    EdgeFaceWork() : code(100), parameter(100) {}
};

EdgeFaceWork& FaceWork() {
    static EdgeFaceWork work;
    return work;
}

int32_t EdgeFace(Side a, Side b, const FrameTransform& Xab, float& distance) {
    const Edge* ea = AsEdge(a.feature);
    const Face* fb = AsFace(b.feature);
    EdgeFaceWork& w = FaceWork();
    // Entries address these arrays by their index, which must stay below the boundary's size.
    if (w.code.size() < fb->boundary.size()) {
        w.code.resize(fb->boundary.size());
        w.parameter.resize(fb->boundary.size());
    }
    CacheEdge(a.cache, ea, Xab);
    const CVector3 T = a.cache.tail, H = a.cache.head, D = a.cache.delta;

    float lo = 0.0f, hi = 1.0f;
    const BoundaryEntry* nlo = nullptr;
    const BoundaryEntry* nhi = nullptr;
    const BoundaryEntry* out = nullptr;
    // Codes: 0 both ends inside the entry's plane, 1 both outside, 2 enters at the parameter, 3
    // leaves at it. The loop does not stop at an entry with code 1, because the walk below reads
    // the codes of whichever entries it visits.
    for (const BoundaryEntry& e : fb->boundary) {
        const float dt = e.plane->Value(T), dh = e.plane->Value(H);
        int32_t& code = w.code[e.index];
        if (dt < 0.0f && dh < 0.0f) {
            code = 1;
            out = &e;
        } else if (dt < 0.0f) {
            code = 2;
            const float l = w.parameter[e.index] = dt / (dt - dh);
            if (l > lo) lo = l, nlo = &e;
        } else if (dh < 0.0f) {
            code = 3;
            const float l = w.parameter[e.index] = dt / (dt - dh);
            if (l < hi) hi = l, nhi = &e;
        } else {
            code = 0;
        }
    }

    if (!out && lo <= hi) {
        const float dt = fb->plane.Value(T), dh = fb->plane.Value(H);
        const float dlo = nlo ? dt + lo * (dh - dt) : dt;
        const float dhi = nhi ? dt + hi * (dh - dt) : dh;
        const CVector3& n = fb->plane.normal;
        // The clipped part passes through the face, and its end at or below the plane gives the
        // distance: dlo = 2 and dhi = -1 return -1. b.closest is that end projected onto the
        // plane.
        if (dlo > 0.0f && dhi <= 0.0f) {
            distance = dhi;
            a.closest = ea->tail->position + ea->direction * (hi * ea->length);
            b.closest = T + D * hi - n * dhi;
            return kContact;
        }
        if (dlo <= 0.0f && dhi >= 0.0f) {
            distance = dlo;
            a.closest = ea->tail->position + ea->direction * (lo * ea->length);
            b.closest = T + D * lo - n * dlo;
            return kContact;
        }
        // No crossing, so follow the shrinking height. With dt = 5 and dh = 1 the hi end is
        // nearest: move to the boundary edge that cut it, or to the head if nothing did. H is
        // already the head in b's frame, so it goes straight into the cache.
        if ((dlo > 0.0f && dh < dt) || (dlo < 0.0f && dt < dh) || dlo == 0.0f) {
            if (nhi) return b.feature = nhi->edge, kContinue;
            a.cache.point = H;
            a.cache.feature = ea->head;
            a.feature = ea->head;
            return kContinue;
        }
        if (nlo) return b.feature = nlo->edge, kContinue;
        a.cache.point = T;
        a.cache.feature = ea->tail;
        a.feature = ea->tail;
        return kContinue;
    }
    // Without an outside entry this point is reached only with lo > hi, so both cuts exist. lo =
    // 0.6 and hi = 0.3 sum to 0.9 and start the walk at nhi; 0.9 and 0.4 start it at nlo.
    if (!out) out = lo + hi <= 1.0f ? nhi : nlo;

    // Walk the boundary from out to the boundary feature nearest to the edge.
    const BoundaryEntry* c = out;
    const BoundaryEntry* from = out;
    bool reached = false;
    // A convex face's walk ends within one turn; the bound only guards against bad input.
    for (size_t steps = 0; steps <= fb->boundary.size(); ++steps) {
        const int32_t code = w.code[c->index];
        if (code == 0) break;
        const Edge* g = c->edge;
        // The stretch outside this entry's plane: [parameter, 1] for code 3, [0, parameter] for
        // code 2, the whole edge for code 1. The end planes of g then clip it further.
        float l0 = code == 3 ? w.parameter[c->index] : 0.0f;
        float l1 = code == 2 ? w.parameter[c->index] : 1.0f;
        const Vertex* vlo = nullptr;
        const Vertex* vhi = nullptr;
        const Vertex* toward = nullptr;
        bool leave = false;
        const Plane* planes[2] = {&g->tailPlane, &g->headPlane};
        const Vertex* ends[2] = {g->tail, g->head};
        for (int k = 0; k < 2 && !toward && !leave; ++k) {
            const float at = -planes[k]->Value(T), ah = -planes[k]->Value(H);
            bool isEmpty = false;
            if (at < 0.0f && ah < 0.0f) {
                toward = ends[k];
                break;
            }
            if (at < 0.0f && ah >= 0.0f) {
                const float l = at / (at - ah);
                if (l > l0) {
                    vlo = ends[k];
                    l0 = l;
                    if (l0 > l1) isEmpty = true;
                }
            } else if (at >= 0.0f && ah < 0.0f) {
                const float l = at / (at - ah);
                if (l < l1) {
                    vhi = ends[k];
                    l1 = l;
                    if (l1 < l0) isEmpty = true;
                }
            }
            if (isEmpty) {
                // Once the walk has been in some edge's region, an empty stretch means it has gone
                // past the nearest place, which is then the vertex between c and from. Before
                // that, it keeps walking.
                if (reached)
                    leave = true;
                else
                    toward = ends[k];
            }
        }
        if (leave) break;
        if (!toward) {
            reached = true;
            if (vlo && (T + D * l0 - vlo->position).Dot(D) > 0.0f)
                toward = vlo;
            else if (vhi && (T + D * l1 - vhi->position).Dot(D) < 0.0f)
                toward = vhi;
            else
                return b.feature = g, kContinue;
        }
        // An edge with the face on its left leads to next through its head, one with the face on
        // its right through its tail. A step back to from means both edges point at their shared
        // vertex, so the walk ends.
        const bool forward = (toward == g->head && g->left == fb) || (toward == g->tail && g->right == fb);
        const BoundaryEntry* next = forward ? c->next : c->previous;
        if (next == from) break;
        from = c;
        c = next;
    }
    const Edge* g = c->edge;
    // Chooses the vertex shared by the last two entries. If the walk came from c's next, that is
    // the end through which c leads to next: the head when the face is on the left.
    if (from == c->next)
        b.feature = g->left == fb ? g->head : g->tail;
    else
        b.feature = g->left == fb ? g->tail : g->head;
    return kContinue;
}

std::string g_dumpNames[2];
uint32_t g_lastCalls = 0;
constexpr const char* kDumpFile = "vclipCrash";

void WriteMatrixText(FILE* f, const FrameTransform& X) {
    for (const CVector3& r : X.r) std::fprintf(f, "[%g %g %g]\n", double(r.x), double(r.y), double(r.z));
    std::fprintf(f, "(%g %g %g)", double(X.t.x), double(X.t.y), double(X.t.z));
}

// The %g text keeps about six digits while the search compares exactly, so only these raw values
// can repeat a case. CVector3 must begin with its three floats in a row.
void WriteRaw(FILE* f, const FrameTransform& X) {
    // Rotation rows then translation, twelve floats as stored.
    for (const CVector3& r : X.r) std::fwrite(&r, sizeof(float), 3, f);
    std::fwrite(&X.t, sizeof(float), 3, f);
}

void WriteCycleDump(const Feature* f1, const Feature* f2, const FrameTransform& X12, const FrameTransform& X21) {
    // If the file cannot be opened only the record is lost; the message on stderr still appears.
    if (FILE* f = std::fopen(kDumpFile, "a")) {
        std::fseek(f, 0, SEEK_END);
        // A cycle that recurs every tick must not fill the disk.
        if (std::ftell(f) < kVClipDumpLimit) {
            std::fprintf(f, "(%s,%s)\n", g_dumpNames[0].c_str(), g_dumpNames[1].c_str());
            std::fprintf(f, "%s\n", f1->GetName());
            std::fprintf(f, "%s\n", f2->GetName());
            std::fputc('*', f);
            WriteRaw(f, X12);
            WriteRaw(f, X21);
            std::fputc('\n', f);
            std::fprintf(f, "X12\n");
            WriteMatrixText(f, X12);
            std::fprintf(f, "\n\nX21\n");
            WriteMatrixText(f, X21);
            std::fprintf(f, "\n\n ***** \n");
        }
        std::fclose(f);
    }
    std::fprintf(stderr, "vclip cycle detected! \a\n");
}

}  // namespace

void SetVClipDumpNames(const char* first, const char* second) {
    // The text is copied, so the caller's buffers need not outlive this call.
    g_dumpNames[0] = first ? first : "";
    g_dumpNames[1] = second ? second : "";
}

uint32_t GetVClipLastCallCount() { return g_lastCalls; }


float VClip(const Polyhedron* poly1, const Polyhedron* poly2, const FrameTransform& X12, const FrameTransform& X21,
            const Feature*& feature1, const Feature*& feature2, CVector3& closest1, CVector3& closest2,
            bool* failed) {
    float distance = 0.0f;
    // New for each search: cached positions are valid only for these transforms, while the
    // features themselves carry over from call to call.
    FeatureCache cache1, cache2;
    if (failed) *failed = false;
    Side s1{feature1, cache1, closest1};
    Side s2{feature2, cache2, closest2};
    for (uint32_t calls = 1;; ++calls) {
        int32_t r;
        // Kinds count 0 vertex, 1 edge, 2 face, so edge-face is 1 * 4 + 2 = 6 and face-edge is 2 *
        // 4 + 1 = 9. A swapped pair swaps sides and transforms together, because a handler's Xab
        // must lead from its first side to its second. Face-face gives 10 and falls to default.
        switch (feature1->kind * 4 + feature2->kind) {
            case 0: r = VertexVertex(s1, s2, X12, X21, distance); break;
            case 1: r = VertexEdge(s1, s2, X12, X21, distance); break;
            case 4: r = VertexEdge(s2, s1, X21, X12, distance); break;
            case 2: r = VertexFace(s1, s2, X12, poly2->faces, distance); break;
            case 8: r = VertexFace(s2, s1, X21, poly1->faces, distance); break;
            case 5: r = EdgeEdge(s1, s2, X12, X21, distance); break;
            case 6: r = EdgeFace(s1, s2, X12, distance); break;
            case 9: r = EdgeFace(s2, s1, X21, distance); break;
            default:
                g_lastCalls = calls;
                std::fprintf(stderr, "\ninvalid feature pair combination in vclip\n");
                if (failed) *failed = true;
                return FLT_MAX;
        }
        g_lastCalls = calls;
        if (r != kContinue) return distance;
        // Tested after the handler, so call 5001 still runs and can end the search normally.
        if (calls > kVClipStepLimit) {
            WriteCycleDump(feature1, feature2, X12, X21);
            if (failed) *failed = true;
            return distance > 0.0f ? distance : FLT_MAX;
        }
    }
}
