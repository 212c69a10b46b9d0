/*
 * Builds view volumes from a camera or from eight points and checks plane counts, bounds, point
 * containment and the Inside, Partial or Outside class of spheres and boxes. The flag passed with
 * the camera picks the form: false gives five planes for a perspective view, true gives six,
 * including a near plane. Boxes are judged by bounds, planes and projected outlines, the
 * silhouettes; one test empties the outlines in a copy to see what they add.
 */
#include "engine/spatial/ViewVolume.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/CameraView.h"

namespace {

// Eye at (100, 100, 100) looking along +x, 90 degrees, square, far 100: the far-plane corners
// lie at (200, 100 +- 100, 100 +- 100).
CCameraView StraightView() {
    CCameraView view;
    view.translation = CVector3(100, 100, 100);
    // Equal extents give 45 degrees to each side, so at depth d the volume reaches d from the
    // axis; at x = 150 its sides lie at y = 50 and y = 150.
    view.SetFieldOfViewFromExtents(1, 1);
    view.aspect = 1;
    view.nearDistance = 1;
    view.farDistance = 100;
    return view;
}

TEST(ViewVolumeTest, PerspectiveVolumeHasFivePlanesAndNoNearPlane) {
    const CViewVolume volume(StraightView(), false);
    EXPECT_EQ(volume.planeCount, 5u);
    EXPECT_NEAR(volume.bounds.minimum.x, 100, 1e-3f);
    EXPECT_NEAR(volume.bounds.maximum.y, 200, 1e-3f);
    struct Case {
        CVector3 p;
        bool inside;
    };
    // The point at x = 99 lies behind the eye, where the side planes exclude it.
    const Case cases[] = {
        {{150, 100, 100}, true},  {{150, 150, 100}, true},  // exactly on the left plane
        {{150, 151, 100}, false}, {{100.5f, 100, 100}, true},  // no near plane
        {{99, 100, 100}, false},  {{200, 100, 100}, true},  {{201, 100, 100}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(volume.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y;
    // A default volume has no planes, so nothing can exclude a point.
    EXPECT_TRUE(CViewVolume().ContainsPoint(CVector3(-1e9f, 0, 0)));
}

TEST(ViewVolumeTest, ClassifySphere) {
    const CViewVolume volume(StraightView(), false);
    // Size of the x and y components of the left plane's unit normal. Moving d along y changes the
    // signed value by d * s, so 2 / s gives 2, beyond the radius 1, and 0.5 / s gives 0.5, within
    // it.
    const float s = std::sqrt(0.5f);
    struct Case {
        CVector3 centre;
        float radius;
        int want;
    };
    const Case cases[] = {
        {{150, 100, 100}, 1, ViewClass::Inside},
        {{150, 150, 100}, 1, ViewClass::Partial},                  // centre on the left plane
        {{150, 150 + 2 / s, 100}, 1, ViewClass::Outside},          // signed value 2
        {{150, 150 + 0.5f / s, 100}, 1, ViewClass::Partial},
        {{250, 100, 100}, 10, ViewClass::Outside},
    };
    for (const Case& c : cases) EXPECT_EQ(volume.ClassifySphere(c.centre, c.radius), c.want) << c.centre.y;
    EXPECT_EQ(CViewVolume().ClassifySphere(CVector3(), 1), ViewClass::Inside);
}

TEST(ViewVolumeTest, ClassifyBoxByBoundsAndPlanes) {
    const CViewVolume volume(StraightView(), false);
    struct Case {
        const char* name;
        CBoundingBox box;
        int want;
    };
    // The box beside the left plane overlaps the bounds, so a plane has to reject it: its nearest
    // corner (150, 152) is 52 off the axis at depth 50. The box that reaches back has the corner
    // (160, 152), 52 off at depth 60, and so is Partial.
    const Case cases[] = {
        {"well inside", {{140, 95, 95}, {160, 105, 105}}, ViewClass::Inside},
        {"encloses the volume", {{0, 0, 0}, {300, 300, 300}}, ViewClass::Partial},
        {"beyond the far plane", {{205, 95, 95}, {210, 105, 105}}, ViewClass::Outside},
        {"far from the bounds", {{500, 500, 500}, {510, 510, 510}}, ViewClass::Outside},
        {"across the far plane", {{190, 95, 95}, {210, 105, 105}}, ViewClass::Partial},
        // The corner with the largest signed value lies exactly on the far plane.
        {"touching the far plane from inside", {{190, 95, 95}, {200, 105, 105}}, ViewClass::Partial},
        // The corner with the smallest signed value lies exactly on the left plane.
        {"touching the left plane from outside", {{150, 150, 95}, {160, 160, 105}}, ViewClass::Partial},
        {"beside the left plane", {{140, 152, 95}, {150, 160, 105}}, ViewClass::Outside},
        {"reaching back across the left plane", {{150, 152, 95}, {160, 160, 105}}, ViewClass::Partial},
    };
    for (const Case& c : cases) EXPECT_EQ(volume.ClassifyBox(c.box), c.want) << c.name;
}

TEST(ViewVolumeTest, SilhouettesRejectOnlyBoxesThatAreReallyOutside) {
    // A yawed and pitched view, so that the projected outlines have edges no plane has.
    CCameraView view = StraightView();
    const float yaw = 0.5f, pitch = 0.35f;
    view.row[0] = CVector3(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch));
    view.row[1] = CVector3(-std::sin(yaw), std::cos(yaw), 0);
    // Completes an orthonormal basis from two unit rows at right angles.
    view.row[2] = view.row[0].Cross(view.row[1]);
    const CViewVolume volume(view, false);
    CViewVolume planesOnly = volume;
    // Without outlines this copy classifies by bounds and planes alone, so a different answer from
    // volume is due to the silhouettes.
    for (auto& s : planesOnly.silhouettes) s.clear();
    for (auto& s : volume.silhouettes) EXPECT_GE(s.size(), 3u);

    int caughtBySilhouette = 0;
    const CVector3 lo = volume.bounds.minimum - CVector3(10, 10, 10);
    const CVector3 hi = volume.bounds.maximum;
    for (float x = lo.x; x < hi.x; x += 10)
        for (float y = lo.y; y < hi.y; y += 10)
            for (float z = lo.z; z < hi.z; z += 10) {
                const CBoundingBox box(CVector3(x, y, z), CVector3(x + 12, y + 12, z + 12));
                const int full = volume.ClassifyBox(box);
                if (full != ViewClass::Outside || planesOnly.ClassifyBox(box) == ViewClass::Outside) continue;
                ++caughtBySilhouette;
                // Samples 7 * 7 * 7 points, 2 apart from 0 to 12, so the box's corners and faces
                // are included. One point inside the volume would mean that a visible box was
                // rejected.
                for (int i = 0; i <= 6; ++i)
                    for (int j = 0; j <= 6; ++j)
                        for (int k = 0; k <= 6; ++k) {
                            const CVector3 p(x + 2.0f * i, y + 2.0f * j, z + 2.0f * k);
                            ASSERT_FALSE(volume.ContainsPoint(p)) << p.x << " " << p.y << " " << p.z;
                        }
            }
    // Without a single such box the loop would pass having sampled nothing.
    EXPECT_GT(caughtBySilhouette, 0);
}

// Width 40 with aspect 2 gives height 20, so y runs from 80 to 120 and z from 90 to 110. Depth
// runs from 100 + 1 to 100 + 51.
TEST(ViewVolumeTest, OrthographicVolumeIsABoxOfSixPlanes) {
    CCameraView view;
    view.translation = CVector3(100, 100, 100);
    view.SetOrthographic().SetOrthographicWidth(40);
    view.aspect = 2;
    view.nearDistance = 1;
    view.farDistance = 51;
    const CViewVolume volume(view, true);
    EXPECT_EQ(volume.planeCount, 6u);
    EXPECT_NEAR(volume.bounds.minimum.x, 101, 1e-4f);
    EXPECT_NEAR(volume.bounds.maximum.x, 151, 1e-4f);
    EXPECT_NEAR(volume.bounds.minimum.y, 80, 1e-4f);
    EXPECT_NEAR(volume.bounds.maximum.z, 110, 1e-4f);
    EXPECT_TRUE(volume.ContainsPoint(CVector3(101, 80, 90)));  // a corner
    EXPECT_FALSE(volume.ContainsPoint(CVector3(100.5f, 100, 100)));  // before the near plane
    EXPECT_EQ(volume.ClassifyBox({{110, 90, 95}, {120, 110, 105}}), ViewClass::Inside);
    EXPECT_EQ(volume.ClassifyBox({{110, 90, 95}, {120, 130, 105}}), ViewClass::Partial);
}

TEST(ViewVolumeTest, PerspectiveEightPointVolumeMatchesTheFivePlaneOne) {
    const CCameraView view = StraightView();
    const CViewVolume five(view, false);
    const CViewVolume eight(view, true);
    EXPECT_EQ(eight.planeCount, 6u);
    for (const CVector3 p : {CVector3(150, 100, 100), CVector3(150, 149, 149), CVector3(199, 100, 198)})
        EXPECT_TRUE(five.ContainsPoint(p) && eight.ContainsPoint(p)) << p.y;
    // The last point lies before the near plane at x = 101. A five-plane volume accepts it, so
    // just the eight-point one is asked here.
    for (const CVector3 p : {CVector3(150, 152, 100), CVector3(201, 100, 100), CVector3(100.5f, 100, 100)})
        EXPECT_FALSE(eight.ContainsPoint(p)) << p.x;
}

TEST(ViewVolumeTest, CollapsedProjectionLeavesNoSilhouettes) {
    // A flat volume in the plane x = 50: the (x, y) outline is a line, so no projection keeps
    // edges, although the (y, z) outline alone would have four.
    const CVector3 points[8] = {{50, 15, 13}, {50, 10, 13}, {50, 15, 10}, {50, 10, 10},
                                {50, 15, 13}, {50, 10, 13}, {50, 15, 10}, {50, 10, 10}};
    const CVector3 normals[6] = {{0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    CViewVolume volume;
    volume.BuildFromEightPoints(points, normals);
    for (auto& s : volume.silhouettes) EXPECT_TRUE(s.empty());
    // Bounds and planes still classify without outlines: the box straddles x = 50 and so cannot be
    // Inside.
    EXPECT_EQ(volume.ClassifyBox({{49, 11, 11}, {51, 12, 12}}), ViewClass::Partial);
}

}  // namespace
