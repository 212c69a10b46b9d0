/*
 * Sweeps spheres against triangles, spheres and boxes, first as one beam and then as an array of
 * beams that must report the earliest contact. Expected contacts are worked out by hand as a
 * fraction of the sweep, a point and a normal, while the scans and the box-touching test compare a
 * quick check with a slower one over many inputs. A query writes its answer into the beam's own
 * result, which is why beams are often copied or built anew between queries.
 */
#include "engine/physics/BeamInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "engine/spatial/FloatOrder.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

// A horizontal triangle facing up at z = 10.
const CVector3 p0(10, 10, 10), p1(30, 10, 10), p2(10, 30, 10), up(0, 0, 1);

// One sweep from s to e with the expected answers of the one-sided and two-sided triangle tests.
// Fraction, point and normal are compared only if at least one of the two should hit, so misses
// leave them empty.
struct SweepCase {
    const char* name;
    CVector3 s, e;
    uint32_t flags;
    bool oneSided, twoSided;
    float fraction;
    CVector3 point, normal;
    float u, v;  // checked when u >= 0
};

TEST(BeamInfoTest, SphereAgainstTriangle) {
    const float r = 0.5f;
    // The centre runs 0.2 beside the edge, so it touches when sqrt(0.25 - 0.04) = 0.45826 above
    // it. Going from 0.7 to 0.3 above the plane, that is (0.7 - 0.45826) / 0.4 = 0.60436 of the
    // way.
    const float edgeT = 0.60436f;  // short sweep onto edge 0 from beside the triangle
    const CVector3 edgeNormal = CVector3(0, -0.2f, 0.45826f) * 2.0f;
    const float rise = std::sqrt(0.24f);
    // In the first case the centre falls from 11 to 9 and touches at 10.5, a quarter of the way; u
    // and v are (15 - 10) / 20 = 0.25. In the corner case it passes 0.4 beside the corner at x =
    // 30 and touches sqrt(0.25 - 0.16) = 0.3 before it, at 29.7, after 17.7 of 22.
    const SweepCase cases[] = {
        {"falls 2 m onto the face from 1 m above", {15, 15, 11}, {15, 15, 9}, 1, true, true, 0.25f,
         {15, 15, 10}, up, 0.25f, 0.25f},
        {"rises onto the back", {15, 15, 9}, {15, 15, 11}, 1, false, true, 0.25f, {15, 15, 10}, -up, -1, 0},
        {"resting and pressed", {15, 15, 10.5f}, {15, 15, 10.49f}, 1, true, true, 0.0f, {15, 15, 10}, up, -1, 0},
        {"resting and sliding", {15, 15, 10.5f}, {15.01f, 15, 10.5f}, 1, true, true, 1.0f, {15.01f, 15, 10}, up,
         -1, 0},
        {"resting sunk in and lifting", {15, 15, 10.45f}, {15, 15, 10.48f}, 1, true, true, 1.0f, {15, 15, 9.98f},
         up, -1, 0},
        {"short sweep ending beyond edge 0", {15, 9.8f, 10.7f}, {15, 9.8f, 10.3f}, 1, true, true, edgeT,
         {15, 10, 10}, edgeNormal, 0.25f, 0.0f},
        {"long sweep down beside edge 0", {15, 9.9f, 12}, {15, 9.9f, 8}, 1, true, true, (12 - 10 - rise) / 4,
         {15, 10, 10}, CVector3(0, -0.1f, rise) * 2.0f, 0.25f, 0.0f},
        {"long sweep along edge 0 meets corner 1", {12, 9.6f, 10}, {34, 9.6f, 10}, 1, true, true, 17.7f / 22,
         {30, 10, 10}, {-0.6f, -0.8f, 0}, 1.0f, 0.0f},
        {"starts touching the plane beside the triangle", {5, 5, 10.2f}, {5, 5, 12}, 0x9, true, true, 0.0f,
         {5, 5, 10.2f}, up, -1, 0},
        {"the same, start over the triangle required", {5, 5, 10.2f}, {5, 5, 12}, 0x49, false, false, 0, {}, {},
         -1, 0},
        {"passes high above", {15, 15, 12}, {20, 15, 12}, 1, false, false, 0, {}, {}, -1, 0},
    };
    for (const SweepCase& c : cases) {
        BeamInfo one(c.s, c.e, r);
        one.flags = c.flags;
        EXPECT_EQ(one.IntersectTriangle(p0, p1, p2, up, false, nullptr), c.oneSided) << c.name;
        BeamInfo two(c.s, c.e, r);
        two.flags = c.flags;
        EXPECT_EQ(two.IntersectTriangleTwoSided(p0, p1, p2, up, false, nullptr), c.twoSided) << c.name;
        if (!c.oneSided && !c.twoSided) {
            EXPECT_EQ(one.result.fraction, kNoHitFraction) << c.name;
            continue;
        }
        // Where both tests hit, the contact is read from the one-sided beam; the two-sided one
        // serves just for the rise onto the back.
        const BeamInfo& hit = c.oneSided ? one : two;
        EXPECT_NEAR(hit.result.fraction, c.fraction, 1e-4f) << c.name;
        ExpectVec(hit.result.point, c.point, c.name);
        ExpectVec(hit.result.normal, c.normal, c.name);
        if (c.u >= 0) {
            EXPECT_NEAR(hit.result.u, c.u, 1e-4f) << c.name;
            EXPECT_NEAR(hit.result.v, c.v, 1e-4f) << c.name;
        }
    }
}

TEST(BeamInfoTest, LongSweepParallelToAnEdgeNeverReportsIt) {
    // The centre stays 0.3 from edge 0, inside the radius all the way, but its distance to the
    // edge line does not change, so there is no moment of coming into touch. The corners cannot
    // report a hit either: the nearest is sqrt(4 + 0.09) = 2.02 away.
    BeamInfo beam(CVector3(12, 9.7f, 10), CVector3(20, 9.7f, 10), 0.5f);
    EXPECT_FALSE(beam.EdgeCylinderSweep(p0, p1, 0.5f));
    EXPECT_FALSE(beam.IntersectTriangle(p0, p1, p2, up, false, nullptr));
}

// The triangle test turns a sweep away by its plane distance before running the pieces. Over a
// scan of steps just inside and outside reach of a tilted triangle far from the origin (short,
// long and overlap sweeps, a unit and a longer normal), every step turned away is one that no
// piece would have hit.
TEST(BeamInfoTest, PlaneDistanceTurnsAwayOnlyWhatEveryPieceMisses) {
    const CVector3 a(400, 380, 50), b(401.25f, 380, 50.4f), c(400, 381.25f, 49.8f);
    const CVector3 unit = (b - a).Cross(c - a).Normalized();
    const float r = 0.5f;
    int turnedAway = 0, reached = 0;
    for (const CVector3& n : {unit, unit * 3.0f})
        for (uint32_t flags : {0x1u, 0x9u})
            for (float length : {0.05f, 0.3f, 1.5f})
                for (int k = 0; k < 49 * 2 * 7; ++k) {
                    // Ends spread over and around the triangle at heights about r above and below.
                    static const float kBeyond[7] = {-0.02f, -0.005f, 0.005f, 0.0095f, 0.012f, 0.05f, 0.3f};
                    // k is read as mixed digits: k % 7 and k / 7 % 7 choose the place along the
                    // plane, k / 49 % 2 the side and k / 98 the height. For k = 100 that gives fx
                    // = 0.3, fy = -0.4, the side the normal points to and kBeyond[1], so h =
                    // 0.495, just within reach.
                    const float fx = float(k % 7) * 0.35f - 0.4f, fy = float(k / 7 % 7) * 0.35f - 0.4f;
                    const float h = (k / 49 % 2 ? -1.0f : 1.0f) * (r + kBeyond[k / 98]);
                    const CVector3 end = a + (b - a) * (fx / 1.25f) + (c - a) * (fy / 1.25f) + unit * h;
                    const CVector3 dir = CVector3(0.3f, -0.2f, float(k % 3) - 1.0f).Normalized();
                    BeamInfo beam(end - dir * length, end, r);
                    beam.flags = flags;
                    // Only a refusal is a promise: after false no piece may hit, while true just
                    // means the pieces have to be run. Reached steps are therefore counted and not
                    // examined.
                    if (beam.MayReachPlane(a, n)) {
                        ++reached;
                        continue;
                    }
                    ++turnedAway;
                    const CVector3* corners[3] = {&a, &b, &c};
                    // Pieces are run on fresh copies, since a hit in one would change the result
                    // the next starts from.
                    BeamInfo piece = beam;
                    EXPECT_FALSE(piece.FaceSweep(a, b, c, n.Normalized())) << k;
                    for (int e = 0; e < 3; ++e) {
                        piece = beam;
                        EXPECT_FALSE(piece.EdgeSweep(*corners[e], *corners[(e + 1) % 3])) << k << " edge " << e;
                        piece = beam;
                        EXPECT_FALSE(piece.VertexSweep(*corners[e])) << k << " corner " << e;
                    }
                    piece = beam;
                    EXPECT_FALSE(piece.IntersectTriangle(a, b, c, n, false, nullptr));
                    EXPECT_EQ(piece.result.fraction, kNoHitFraction);
                }
    // Both outcomes have to occur often, or the scan would pass without having tested the check.
    EXPECT_GT(turnedAway, 100);
    EXPECT_GT(reached, 100);
}

// Short steps ending around a triangle, inside and just beyond reach of its edges and corners:
// every step the edge test turns away is one that no piece would have hit. Tried on a tilted
// triangle far from the origin, a sliver, and a face whose given normal leans off its plane,
// with unit and longer normals.
TEST(BeamInfoTest, EdgeDistanceTurnsAwayOnlyWhatEveryPieceMisses) {
    struct Face {
        CVector3 a, b, c;
        CVector3 lean;  // added to the geometric unit normal
    };
    // On the last face the geometric normal (0, 0, 1) becomes (0.3, 0, 1), which is neither square
    // to the face nor of unit length.
    const Face faces[] = {
        {{400, 380, 50}, {401.25f, 380, 50.4f}, {400, 381.25f, 49.8f}, {}},
        {{200, 200, 20}, {203, 200.02f, 20}, {206, 200, 20.01f}, {}},
        {{30, 30, 30}, {32, 30, 30}, {30, 32, 30}, {0.3f, 0, 0}},
    };
    const float r = 0.5f;
    int turnedAway = 0, reached = 0;
    for (const Face& f : faces) {
        const CVector3 unit = (f.b - f.a).Cross(f.c - f.a).Normalized();
        const CVector3 centre = (f.a + f.b + f.c) * (1.0f / 3.0f);
        for (const CVector3& n : {unit + f.lean, (unit + f.lean) * 3.0f})
            for (int k = 0; k < 36 * 10 * 5; ++k) {
                // Ends in 36 directions from the centroid, short of the triangle's extent that
                // way or pushed out past it by distances about r, at heights across the plane's
                // reach.
                static const float kOut[10] = {-0.6f, -0.25f, 0.0f, 0.3f, 0.49f, 0.5f, 0.505f, 0.512f, 0.55f, 1.0f};
                static const float kHeight[5] = {0.0f, 0.2f, -0.35f, 0.45f, 0.499f};
                // k % 36 gives the direction in steps of 10 degrees, k / 36 % 10 the push outward
                // and k / 360 the height. For k = 500 these are 320 degrees, kOut[3] = 0.3 and
                // kHeight[1] = 0.2.
                const float angle = float(k % 36) * (6.2831853f / 36.0f);
                const CVector3 inPlane = unit.Cross(CVector3(std::cos(angle), std::sin(angle), 0.3f)).Normalized();
                // The triangle's farthest extent in that direction, then beyond it.
                float extent = 0.0f;
                for (const CVector3* p : {&f.a, &f.b, &f.c}) extent = std::max(extent, (*p - centre).Dot(inPlane));
                // Pushed 0.505 past the extent, the end is farther than r from the whole triangle;
                // pushed 0.49 past it at height 0, it can still touch.
                const CVector3 end =
                    centre + inPlane * (extent + kOut[k / 36 % 10]) + unit * kHeight[k / 360];
                BeamInfo beam(end + CVector3(0.01f, -0.02f, 0.03f), end, r);
                if (beam.MayReachEdges(f.a, f.b, f.c, n)) {
                    ++reached;
                    continue;
                }
                ++turnedAway;
                const CVector3* corners[3] = {&f.a, &f.b, &f.c};
                BeamInfo piece = beam;
                // Unlike in the plane scan, the face piece gets n as it is, leaning or three times
                // as long, just as the quick check did.
                EXPECT_FALSE(piece.FaceSweep(f.a, f.b, f.c, n)) << k;
                for (int e = 0; e < 3; ++e) {
                    piece = beam;
                    EXPECT_FALSE(piece.EdgeSweep(*corners[e], *corners[(e + 1) % 3])) << k << " edge " << e;
                    piece = beam;
                    EXPECT_FALSE(piece.VertexSweep(*corners[e])) << k << " corner " << e;
                }
            }
    }
    EXPECT_GT(turnedAway, 500);
    EXPECT_GT(reached, 500);
}

TEST(BeamInfoTest, SphereAgainstSphere) {
    using Case = ProbeCase;
    const CVector3 c(13, 20, 20);
    // Both radii are 0.5, so contact comes with the centres 1 apart, at x = 12, and the point lies
    // at 12.5. From 8 to 16 that is 4 / 8 = 0.5. A long sweep ending exactly at touching distance
    // counts as a hit, but a short one must end overlapping.
    const Case cases[] = {
        {"head on, long", {10, 20, 20}, {12, 20, 20}, true, 1.0f, {12.5f, 20, 20}, {-1, 0, 0}},
        {"head on, half way", {8, 20, 20}, {16, 20, 20}, true, 0.5f, {12.5f, 20, 20}, {-1, 0, 0}},
        {"short, ends overlapping", {11.9f, 20, 20}, {12.1f, 20, 20}, true, 0.5f, {12.5f, 20, 20}, {-1, 0, 0}},
        {"short, ends touching", {11.8f, 20, 20}, {12.0f, 20, 20}, false, 0, {}, {}},
        {"passes beside", {10, 21.5f, 20}, {16, 21.5f, 20}, false, 0, {}, {}},
    };
    for (const Case& k : cases) {
        BeamInfo beam(k.s, k.e, 0.5f);
        ASSERT_EQ(beam.IntersectSphere(c, 0.5f), k.hit) << k.name;
        if (!k.hit) continue;
        EXPECT_NEAR(beam.result.fraction, k.fraction, 1e-5f) << k.name;
        ExpectVec(beam.result.point, k.point, k.name);
        ExpectVec(beam.result.normal, k.normal, k.name);
    }
}

TEST(BeamInfoTest, SphereAgainstBoxUsesTheSharpGrownBox) {
    const CBoundingBox box(CVector3(10, 0, 0), CVector3(15, 10, 10));
    BeamInfo beam(CVector3(0, 5, 5), CVector3(20, 5, 5), 1.0f);
    ASSERT_TRUE(beam.IntersectBox(box));
    EXPECT_FLOAT_EQ(beam.result.fraction, 0.45f);
    // For a box the reported point is the sphere's centre, not the touching point on the surface
    // as with triangles and spheres.
    ExpectVec(beam.result.point, CVector3(9, 5, 5), "centre at contact");
    EXPECT_EQ(beam.result.normal, CVector3(-1, 0, 0));
    // Past the corner of the real box but inside the grown one: sharp corners hit.
    BeamInfo corner(CVector3(0, 10.9f, 10.9f), CVector3(20, 10.9f, 10.9f), 1.0f);
    // The path runs 0.9 outside the box in both y and z, which is 0.9 * sqrt(2) = 1.27 from its
    // edge. A round sphere of radius 1 would miss, but the grown box reaches 11 on both axes.
    EXPECT_TRUE(corner.IntersectBox(box));
    const CBoundingBox bounds = beam.GetBounds();
    // Bounds reach 0.1 beyond the radius: 0 - 1 - 0.1 = -1.1 and 5 - 1.1 = 3.9.
    ExpectVec(bounds.minimum, CVector3(-1.1f, 3.9f, 3.9f), "bounds");
}

TEST(BeamInfoTest, NonFiniteBeamsMissEverything) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BeamInfo beam(CVector3(15, 15, 11), CVector3(15, 15, 9), nan);
    EXPECT_FALSE(beam.IntersectTriangle(p0, p1, p2, up, false, nullptr));
    EXPECT_FALSE(beam.IntersectSphere(CVector3(15, 15, 9), 1));
    EXPECT_FALSE(beam.IntersectBox(CBoundingBox(CVector3(0, 0, 0), CVector3(20, 20, 20))));
    EXPECT_EQ(beam.result.fraction, kNoHitFraction);
}

TEST(BeamArrayInfoTest, EarliestBeamWinsAndTheLowerIndexOnTies) {
    BeamArrayInfo array;
    // beams and boxes run in parallel, so an entry must go into both at the same index. The box is
    // a copy taken here and does not follow later changes to the beam.
    auto add = [&](const CVector3& s, const CVector3& e) {
        array.beams.emplace_back(s, e, 0.5f);
        array.boxes.push_back(array.beams.back().GetBounds());
    };
    add({15, 15, 11}, {15, 15, 9});     // fraction 0.25
    add({20, 12, 11}, {20, 12, 9});     // fraction 0.25 too
    add({100, 100, 11}, {100, 100, 9}); // its box misses the triangle's: never tested
    array.beams[2].result.point = CVector3(7, 7, 7);
    ASSERT_TRUE(array.IntersectTriangle(p0, p1, p2, up, false, nullptr));
    EXPECT_FLOAT_EQ(array.result.fraction, 0.25f);
    // Beams 0 and 1 both touch at 0.25, so the point tells which one won: beam 1 would give (20,
    // 12, 10).
    ExpectVec(array.result.point, CVector3(15, 15, 10), "beam 0's contact");
    EXPECT_EQ(array.beams[2].result.point, CVector3(7, 7, 7));

    add({12, 12, 10.6f}, {12, 12, 9.6f});  // fraction 0.1: earlier than the others
    ASSERT_TRUE(array.IntersectTriangleTwoSided(p0, p1, p2, up, false, nullptr));
    EXPECT_NEAR(array.result.fraction, 0.1f, 1e-5f);
    ExpectVec(array.result.point, CVector3(12, 12, 10), "beam 3's contact");

    EXPECT_EQ(array.GetDisplacement(), CVector3(0, 0, -2));
    const CBoundingBox b = array.GetBounds();
    ExpectVec(b.maximum, CVector3(100.6f, 100.6f, 11.6f), "union of the beams' boxes");

    BeamArrayInfo none;
    EXPECT_FALSE(none.IntersectSphere(CVector3(15, 15, 10), 1));
    EXPECT_EQ(none.result.fraction, kNoHitFraction);
}

TEST(BeamArrayInfoTest, BoxAndSphereReplayOverTheBeams) {
    BeamArrayInfo array;
    array.beams.emplace_back(CVector3(0, 5, 5), CVector3(20, 5, 5), 1.0f);
    array.boxes.push_back(array.beams[0].GetBounds());
    ASSERT_TRUE(array.IntersectBox(CBoundingBox(CVector3(10, 0, 0), CVector3(15, 10, 10))));
    EXPECT_FLOAT_EQ(array.result.fraction, 0.45f);
    // Radii 1 + 1 put the contact at x = 10, half of the path. That is later than the 0.45 found
    // before, so a new query must not keep the previous hit as its limit.
    ASSERT_TRUE(array.IntersectSphere(CVector3(12, 5, 5), 1.0f));
    EXPECT_FLOAT_EQ(array.result.fraction, 0.5f);
}

// The first touching beam agrees with the key comparison of boxes for boxes that meet at a
// face, miss by one step of the floats, straddle zero or meet only at a signed zero.
TEST(BeamArrayInfoTest, FirstTouchingBeamFollowsTheKeyOrder) {
    const float below = std::nextafter(2.0f, 0.0f);
    const CBoundingBox primitives[] = {
        {{2, 0, 0}, {3, 1, 1}},      {{below, 0, 0}, {3, 1, 1}}, {{-3, -3, -3}, {-1, -1, -1}},
        {{0.0f, 0, 0}, {1, 1, 1}},   {{-1, -1, -1}, {-0.0f, 1, 1}}, {{0, 0, 2.0f}, {1, 1, 3}},
        {{0, 0, -5}, {1, 1, below}}, {{5, 5, 5}, {6, 6, 6}},
    };
    const CBoundingBox beamBoxes[] = {
        {{-2, 0, 0}, {below, 1, 1}}, {{-0.0f, 0, 0}, {1, 1, 1}}, {{-2, -2, -2}, {-0.0f, -0.0f, -0.0f}},
        {{0, 0, 0}, {1, 1, 2}},      {{5.5f, 5.5f, 5.5f}, {7, 7, 7}},
    };
    // Boxes are dropped from the front one at a time, so later ones get a turn at being first
    // instead of being hidden by earlier ones.
    for (size_t first = 0; first < std::size(beamBoxes); ++first) {
        BeamArrayInfo array;
        for (size_t i = first; i < std::size(beamBoxes); ++i) {
            array.beams.emplace_back(CVector3(), CVector3(), 0.5f);
            array.boxes.push_back(beamBoxes[i]);
        }
        for (size_t p = 0; p < std::size(primitives); ++p) {
            // The array size stands for no touching beam, and the loop stops once expected moves
            // away from it. FirstTouchingBeam must use the same convention.
            size_t expected = array.boxes.size();
            for (size_t i = 0; i < array.boxes.size() && expected == array.boxes.size(); ++i)
                if (KeyBoxesTouch(array.boxes[i], primitives[p])) expected = i;
            EXPECT_EQ(array.FirstTouchingBeam(primitives[p]), expected) << "beams from " << first << ", box " << p;
            EXPECT_EQ(array.AnyBeamTouches(primitives[p]), expected < array.boxes.size()) << p;
        }
    }
}

}  // namespace
