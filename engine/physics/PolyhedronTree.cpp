/*
 * Builds, copies and destroys the nodes of a collision shape and works out their mass properties.
 * A leaf turns volume integrals into sums over its faces, each face being reduced by IntegrateFace
 * to sums over its edges. A node with children moves their finished results into its own frame and
 * adds them, so mass properties have to be computed bottom-up. Copies share polyhedra through
 * counted handles.
 */
#include "engine/physics/PolyhedronTree.h"

#include <cmath>
#include <cstdio>

#include "engine/physics/FeaturePairCache.h"

namespace {

// Projection and face integrals of one face, after the published projection method for
// polyhedral mass properties; accumulated in double.
struct FaceIntegrals {
    // Area integrals of the monomial in the suffix: Faab is that of a * a * b, where a, b and c
    // are the coordinates on axes A, B and C.
    double Fa, Fb, Fc, Faa, Fbb, Fcc, Faaa, Fbbb, Fccc, Faab, Fbbc, Fcca;
};

// A, B and C must be a cyclic order of x, y, z with n[C] not zero, as the face is projected along
// C.
FaceIntegrals IntegrateFace(const Face& face, int A, int B, int C) {
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
    for (const BoundaryEntry& e : face.boundary) {
        const Edge* edge = e.edge;
        // The two faces sharing an edge walk it in opposite directions; taking its ends in this
        // face's order keeps the signs of da and db right.
        const bool forward = edge->left == &face;
        const CVector3& p0 = forward ? edge->tail->position : edge->head->position;
        const CVector3& p1 = forward ? edge->head->position : edge->tail->position;
        const double a0 = p0[A], b0 = p0[B], a1 = p1[A], b1 = p1[B];
        const double da = a1 - a0, db = b1 - b0;
        const double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const double b1_2 = b1 * b1, b1_3 = b1_2 * b1;
        const double C1 = a1 + a0;
        const double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        const double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        const double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        const double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        const double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        const double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;
        // Green's theorem turns each area integral into a sum over edges. In a unit square only
        // the side a = 1, running from b = 0 to 1, adds to P1: db * C1 = 2, halved below to an
        // area of 1.
        P1 += db * C1;
        Pa += db * Ca;
        Paa += db * Caa;
        Paaa += db * Caaa;
        Pb += da * Cb;
        Pbb += da * Cbb;
        Pbbb += da * Cbbb;
        Pab += db * (b1 * Cab + b0 * Kab);
        Paab += db * (b1 * Caab + b0 * Kaab);
        Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    P1 /= 2.0;
    Pa /= 6.0;
    // Sums over da get negative divisors because Green's theorem gives them the opposite sign.
    Pb /= -6.0;
    Paa /= 12.0;
    Pab /= 24.0;
    Pbb /= -12.0;
    Paaa /= 20.0;
    Paab /= 60.0;
    Pabb /= -60.0;
    Pbbb /= -20.0;

    const CVector3& n = face.plane.normal;
    const double w = face.plane.offset;
    const double nA = n[A], nB = n[B];
    // Where n[C] is negative the outline runs clockwise in the projection and the area P1 is
    // negative; the signed k1 cancels that.
    const double k1 = 1.0 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    FaceIntegrals f;
    f.Fa = k1 * Pa;
    f.Fb = k1 * Pb;
    // The plane equation replaces c by -(nA * a + nB * b + w) / n[C]. For the face z = 1 with
    // normal +z, w is -1 and Fc becomes P1, height 1 times the area.
    f.Fc = -k2 * (nA * Pa + nB * Pb + w * P1);
    f.Faa = k1 * Paa;
    f.Fbb = k1 * Pbb;
    f.Fcc = k3 * (nA * nA * Paa + 2 * nA * nB * Pab + nB * nB * Pbb + w * (2 * (nA * Pa + nB * Pb) + w * P1));
    f.Faaa = k1 * Paaa;
    f.Fbbb = k1 * Pbbb;
    f.Fccc = -k4 * (nA * nA * nA * Paaa + 3 * nA * nA * nB * Paab + 3 * nA * nB * nB * Pabb + nB * nB * nB * Pbbb +
                    3 * w * (nA * nA * Paa + 2 * nA * nB * Pab + nB * nB * Pbb) +
                    w * w * (3 * (nA * Pa + nB * Pb) + w * P1));
    f.Faab = k1 * Paab;
    f.Fbbc = -k2 * (nA * Pabb + nB * Pbbb + w * Pbb);
    f.Fcca = k3 * (nA * nA * Paaa + 2 * nA * nB * Paab + nB * nB * Pabb + w * (2 * (nA * Paa + nB * Pab) + w * Pa));
    return f;
}

// Symmetric 3x3 as rows.
struct Sym {
    double m[3][3] = {};
};

}  // namespace

PolyhedronTree::~PolyhedronTree() {
    for (PolyhedronTree* child : children) delete child;
    children.clear();
    polyhedron.Assign(nullptr);
    GetFeaturePairCache().Forget(this);
}

void PolyhedronTree::SetName(const char* text) { std::snprintf(name, sizeof name, "%s", text ? text : ""); }

PolyhedronTree* PolyhedronTree::Copy(const PolyhedronTree& other) {
    auto* t = new PolyhedronTree;
    // Adds a count instead of duplicating, so a change to the polyhedron shows in both trees.
    t->polyhedron = other.polyhedron;
    t->volume = other.volume;
    t->firstMoments = other.firstMoments;
    t->secondMoments = other.secondMoments;
    t->products = other.products;
    t->radius = other.radius;
    t->placement = other.placement;
    t->secondPlacement = other.secondPlacement;
    t->polyhedronToBody = other.polyhedronToBody;
    t->bodyToPolyhedron = other.bodyToPolyhedron;
    std::snprintf(t->name, sizeof t->name, "%s", other.name);
    for (const PolyhedronTree* child : other.children) t->children.push_back(Copy(*child));
    return t;
}

int32_t PolyhedronTree::BuildHullOfChildren() {
    auto* hull = new Polyhedron;
    polyhedron.Assign(hull);
    for (const PolyhedronTree* child : children) {
        if (!child->polyhedron) continue;
        for (const Vertex& v : child->polyhedron->vertices) hull->AddVertex(child->placement.Apply(v.position));
    }
    const int32_t r = hull->BuildHull();
    // Numbering waits for BuildHull, which drops interior vertices, so the names have no gaps.
    int i = 0;
    char text[16];
    for (Vertex& v : hull->vertices) {
        std::snprintf(text, sizeof text, "v%d", i++);
        v.SetName(text);
    }
    return r;
}

void PolyhedronTree::ComputeMassProperties() {
    double T0 = 0, T1[3] = {}, T2[3] = {}, TP[3] = {};
    if (children.empty()) {
        if (polyhedron) {
            for (const Face& face : polyhedron->faces) {
                const CVector3& n = face.plane.normal;
                const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
                // C becomes the axis where the normal is largest, keeping the divisor n[C] away
                // from zero: (0.6, 0, 0.8) gives C = 2, A = 0, B = 1.
                int C = 0;
                if (ay > ax) C = 1;
                if (az > (ax > ay ? ax : ay)) C = 2;
                const int A = (C + 1) % 3, B = (C + 2) % 3;
                if (n[C] == 0.0f) continue;
                const FaceIntegrals f = IntegrateFace(face, A, B, C);
                // By the divergence theorem, volume is the sum of n.x times the integral of x over
                // each face; the choice finds which of Fa, Fb, Fc is x. A unit cube with a corner
                // at the origin gets 1 from its x = 1 face and 0 from the others.
                T0 += n.x * (A == 0 ? f.Fa : (B == 0 ? f.Fb : f.Fc));
                T1[A] += n[A] * f.Faa;
                T1[B] += n[B] * f.Fbb;
                T1[C] += n[C] * f.Fcc;
                T2[A] += n[A] * f.Faaa;
                T2[B] += n[B] * f.Fbbb;
                T2[C] += n[C] * f.Fccc;
                TP[A] += n[A] * f.Faab;
                TP[B] += n[B] * f.Fbbc;
                TP[C] += n[C] * f.Fcca;
            }
        }
        for (int i = 0; i < 3; ++i) {
            T1[i] /= 2.0;
            T2[i] /= 3.0;
            TP[i] /= 2.0;
        }
    } else {
        for (const PolyhedronTree* child : children) {
            const FrameTransform M = FrameTransform::Compose(bodyToPolyhedron, child->polyhedronToBody);
            const double m = child->volume;
            const CVector3 Rs = M.Rotate(child->firstMoments);
            double R[3][3], t[3] = {M.t.x, M.t.y, M.t.z}, rs[3] = {Rs.x, Rs.y, Rs.z};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) R[i][j] = M.r[i][j];
            const CVector3& q = child->secondMoments;
            const CVector3& p = child->products;
            const double J[3][3] = {{q.x, p.x, p.z}, {p.x, q.y, p.y}, {p.z, p.y, q.z}};
            Sym K;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double rjr = 0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) rjr += R[i][a] * J[a][b] * R[j][b];
                    // Second moments of R * p + t, multiplied out. With volume 2, first moments
                    // zero and t = (3, 0, 0), K.m[0][0] grows by 2 * 9 = 18.
                    K.m[i][j] = rjr + rs[i] * t[j] + t[i] * rs[j] + m * t[i] * t[j];
                }
            T0 += m;
            for (int i = 0; i < 3; ++i) {
                T1[i] += rs[i] + m * t[i];
                T2[i] += K.m[i][i];
            }
            TP[0] += K.m[0][1];
            TP[1] += K.m[1][2];
            TP[2] += K.m[0][2];
        }
    }
    volume = float(T0);
    firstMoments = CVector3(float(T1[0]), float(T1[1]), float(T1[2]));
    secondMoments = CVector3(float(T2[0]), float(T2[1]), float(T2[2]));
    products = CVector3(float(TP[0]), float(TP[1]), float(TP[2]));

    // A shape without volume (no faces) has no centre of mass: measure from its origin.
    const CVector3 c = volume != 0.0f ? firstMoments / volume : CVector3();
    float largest = 0.0f;
    // A parent needs its hull built first, or the radius stays 0.
    if (polyhedron)
        for (const Vertex& v : polyhedron->vertices) largest = std::fmax(largest, (v.position - c).LengthSquared());
    radius = std::sqrt(largest);
}
