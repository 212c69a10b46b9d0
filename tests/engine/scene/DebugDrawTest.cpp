/*
 * Checks the debug shapes by counting and measuring the line segments they emit. The fixture
 * installs a line sink that appends each segment to one shared list; a test draws a shape, then
 * reads the list back by position, so the order in which a shape emits its lines is part of what
 * is checked. The list has to be cleared between drawings that are counted separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundingSphereNode.h"
#include "engine/spatial/Octree.h"

namespace {

struct Segment {
    CVector3 a, b;
    uint32_t color;
};

// The sink lambda captures nothing and reaches its storage through this static. The list outlives
// each fixture, which is why the constructor clears it.
std::vector<Segment>& Lines() {
    static std::vector<Segment> lines;
    return lines;
}

struct DebugDrawTest : ::testing::Test {
    DebugDrawTest() {
        Lines().clear();
        SetDebugLineSink([](const CVector3& a, const CVector3& b, uint32_t c) { Lines().push_back({a, b, c}); });
    }
    ~DebugDrawTest() override { SetDebugLineSink(nullptr); }
    CRenderer renderer;
};

bool Near(const CVector3& a, const CVector3& b) { return (a - b).Length() < 1e-4f; }

TEST_F(DebugDrawTest, BoxesDrawTheirTwelveEdges) {
    DrawWireBox(&renderer, CBoundingBox(CVector3(0, 0, 0), CVector3(1, 2, 3)), 7);
    ASSERT_EQ(Lines().size(), 12u);
    for (const Segment& s : Lines()) {
        // Every edge runs along exactly one axis.
        const CVector3 d = s.b - s.a;
        // The comparisons count as 0 or 1, so the sum is the number of axes along which the edge
        // moves.
        EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1);
        EXPECT_EQ(s.color, 7u);
    }
    EXPECT_EQ(Lines()[0].a.z, 0.0f);   // the minimum-z face first
    EXPECT_EQ(Lines()[4].a.z, 3.0f);   // then the maximum-z face
    EXPECT_NE(Lines()[8].a.z, Lines()[8].b.z);  // then the joining edges

    Lines().clear();
    CXForm moved(CVector3(10, 0, 0));
    DrawWireOrientedBox(&renderer, 0, 0, 0, 1, 1, 1, moved, 1);
    ASSERT_EQ(Lines().size(), 12u);
    EXPECT_TRUE(Near(Lines()[0].a, CVector3(10, 0, 0)));
}

TEST_F(DebugDrawTest, SpheresDrawThreeClosedCircles) {
    DrawWireSphere(&renderer, CXForm(CVector3(1, 2, 3)), 2.0f, 5);
    ASSERT_EQ(Lines().size(), 48u);
    for (int c = 0; c < 3; ++c) {
        // Each circle has 16 segments in a row; the last must end where the first began.
        EXPECT_TRUE(Near(Lines()[16 * c + 15].b, Lines()[16 * c].a)) << c;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR((Lines()[16 * c + i].a - CVector3(1, 2, 3)).Length(), 2.0f, 1e-4);
    }
    EXPECT_TRUE(Near(Lines()[0].a, CVector3(3, 2, 3)));   // circle 0 starts on x
    EXPECT_TRUE(Near(Lines()[16].a, CVector3(1, 4, 3)));  // circle 1 on y
}

TEST_F(DebugDrawTest, SphereTreesDrawLeavesAndOptionallyTheRoot) {
    CBoundingSphereNode leaf;
    leaf.radius = 1.0f;
    // A root without children counts as a leaf: it is drawn in the leaf colour even though
    // drawRoot is false.
    DrawSphereTree(&renderer, &leaf, CXForm(), 1, 2, false);
    ASSERT_EQ(Lines().size(), 48u);
    EXPECT_EQ(Lines()[0].color, 2u);

    CBoundingSphereNode root;
    root.radius = 5.0f;
    root.AllocateChildren(2);
    root.children[0].AllocateChildren(2);  // an inner node below the root is never drawn
    root.children[0].children[0].centre = CVector3(1, 0, 0);
    for (bool drawRoot : {false, true}) {
        Lines().clear();
        DrawSphereTree(&renderer, &root, CXForm(CVector3(0, 10, 0)), 1, 2, drawRoot);
        // The leaves are the two below children[0] and children[1] itself, three in all; the root
        // makes a fourth sphere, drawn first.
        ASSERT_EQ(Lines().size(), (drawRoot ? 4u : 3u) * 48u) << drawRoot;
        EXPECT_EQ(Lines()[0].color, drawRoot ? 1u : 2u);
    }
    // The leaf's centre goes through the transform.
    EXPECT_NEAR(Lines()[48].a.y, 10.0f, 1e-5);
    // The last pass drew the root in segments 0 to 47, so 48 opens the first leaf. With that
    // leaf's radius left at 0, its circle starts on the centre itself.
    EXPECT_NEAR(Lines()[48].a.x, 1.0f, 1e-5);
}

TEST_F(DebugDrawTest, OctreeCellsOfTheMaskOnly) {
    COctree octree;
    octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(64, 64, 64)));
    ASSERT_TRUE(octree.root);
    // Takes the bit away from the root, so a walk with that mask draws nothing; mask 0 then draws
    // the same tree.
    octree.root->flags &= ~0x40000000u;
    DrawOctreeCells(&renderer, octree, 0x40000000u, 1);
    EXPECT_TRUE(Lines().empty());
    DrawOctreeCells(&renderer, octree, 0, 1);
    EXPECT_GE(Lines().size(), 12u);
    EXPECT_EQ(Lines().size() % 12, 0u);
}

TEST_F(DebugDrawTest, CrossesArrowsAndArcs) {
    DrawWireCross(&renderer, CVector3(1, 1, 1), 0.5f, 3);
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_TRUE(Near(Lines()[1].a, CVector3(1, 0.5f, 1)));
    EXPECT_TRUE(Near(Lines()[1].b, CVector3(1, 1.5f, 1)));

    Lines().clear();
    DrawWireArrow(&renderer, CVector3(0, 0, 0), CVector3(1, 0, 0), 12.0f, 3);
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_TRUE(Near(Lines()[0].b, CVector3(12, 0, 0)));
    // The head strokes point back toward the start, a sixth of the length long, a twelfth wide.
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(Near(Lines()[i].a, CVector3(12, 0, 0)));
        EXPECT_NEAR(Lines()[i].b.x, 10.0f, 1e-4);
        EXPECT_NEAR((Lines()[i].b - CVector3(10, 0, 0)).Length(), 1.0f, 1e-4);
    }

    struct Case {
        float start, end;
        size_t segments;
    };
    const Case cases[] = {{1.0f, 1.0f, 0}, {2.0f, 1.0f, 0}, {0.0f, 0.5f, 2}, {0.0f, float(M_PI), 15}};
    for (const Case& c : cases) {
        Lines().clear();
        DrawWireArc(&renderer, CVector3(0, 0, 0), CVector3(1, 0, 0), 0, 1, 0, 2.0f, c.start, c.end, 4);
        EXPECT_EQ(Lines().size(), c.segments) << c.end - c.start;
    }
    // The list still holds the last case, half a turn at radius 2, so it runs from x = 2 to x =
    // -2.
    EXPECT_TRUE(Near(Lines()[0].a, CVector3(2, 0, 0)));
    EXPECT_TRUE(Near(Lines().back().b, CVector3(-2, 0, 0)));
}

TEST_F(DebugDrawTest, ViewFrustumJoinsNearAndFarRectangles) {
    CCameraView view;
    view.nearDistance = 1.0f;
    view.farDistance = 100.0f;
    view.translation = CVector3(5, 5, 5);
    DrawViewFrustum(&renderer, view, 9);
    ASSERT_EQ(Lines().size(), 12u);
    // Segments 0 to 3 are the near rectangle and 4 to 7 the far one. Extents grow with depth, so
    // matching edges at 1 and 100 differ by a factor of 100.
    const float nearLength = (Lines()[0].b - Lines()[0].a).Length();
    const float farLength = (Lines()[4].b - Lines()[4].a).Length();
    EXPECT_NEAR(farLength / nearLength, 100.0f, 0.01f);
    // The joining edges start on the near corners.
    for (int i = 8; i < 12; ++i) EXPECT_NEAR((Lines()[i].a - view.translation).Length() * 100.0f,
                                             (Lines()[i].b - view.translation).Length(), 0.01f);
}

}  // namespace
