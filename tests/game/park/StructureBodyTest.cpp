// Structure bodies: damage from impacts, contacts and radial messages, once per frame each, the
// trigger values, and the collision they build from their mesh.
#include "game/park/StructureBody.h"

#include <gtest/gtest.h>

#include "engine/spatial/BoundingSphereNode.h"
#include "tests/game/park/SectionTestPark.h"

using namespace sectiontest;

// Feeds a CStructureBody damage by direct calls and by messages, then reads its running total, its
// trigger values and the collision it builds. Impacts and radial damage are scaled by the park's
// dt, so the TestPark has to exist first and its dt and time are set by hand. Update marks the
// start of a new frame, in which a message already counted may count again. The collision test
// goes through the whole life of a body: initialise, add to the scene, rebuild, remove, release.
TEST(StructureBody, DamageThresholdsAndOncePerFrame) {
    TestPark p;
    p.park->dt = 0.5f;
    CStructureBody body;
    body.OnImpact(nullptr, 256.0f);
    EXPECT_EQ(body.damageTaken, 0.0f);
    body.OnImpact(nullptr, 257.0f);
    // Only the excess over 256 counts, times the park's dt and 0.2: 1 x 0.5 x 0.2 = 0.1.
    EXPECT_FLOAT_EQ(body.damageTaken, 1.0f * 0.5f * 0.2f);

    StructureValueMessage hit(StructureMessageKind::Damage);
    hit.value = 10.0f;
    CIntersectionResult contact;
    EXPECT_TRUE(body.HandleCollisionMessage(&hit, contact));
    // The repeat adds nothing but still returns true: the result tells that the message kind was
    // handled, not that damage was taken.
    EXPECT_TRUE(body.HandleCollisionMessage(&hit, contact));
    EXPECT_FLOAT_EQ(body.damageTaken, 10.1f);
    body.Update(0.033f);
    body.HandleCollisionMessage(&hit, contact);
    EXPECT_FLOAT_EQ(body.damageTaken, 20.1f);

    // Radial damage: distance 1 of radius 2 with falloff 1 keeps half.
    const CVector3 centre(1, 0, 0);
    StructureRadialMessage blast(StructureMessageKind::RadialDamage);
    blast.centre = &centre;
    blast.damage = 40.0f;
    blast.radius = 2.0f;
    blast.falloff = 1.0f;
    body.HandleCollisionMessage(&blast, contact);
    // The body is at the origin, so the distance is 1 and 1 - 1/2 remains; times dt that makes 40
    // x 0.5 x 0.5 = 10. Damage messages, by contrast, are not scaled by dt.
    EXPECT_FLOAT_EQ(body.damageTaken, 20.1f + 40.0f * 0.5f * 0.5f);

    // Landing exactly on the maximum holds there; more is ignored.
    StructureValueMessage last(StructureMessageKind::Damage);
    last.value = 100.0f - body.damageTaken;
    // No Update has come since the last hit, yet this different Damage message is counted in full.
    body.HandleCollisionMessage(&last, contact);
    EXPECT_EQ(body.damageTaken, 100.0f);
    body.ApplyDamage(nullptr, 5.0f);
    EXPECT_EQ(body.damageTaken, 100.0f);
    CContactMessage other(3);
    EXPECT_FALSE(body.HandleCollisionMessage(&other, contact));
}

TEST(StructureBody, TriggerValues) {
    TestPark p;
    CStructureBody body;
    struct Case {
        float damage;
        uint32_t event;
        float value;
    };
    // Events 1 and 2 hold only within a range of damage: event 2 is on at 25 and off at 30. Event
    // 5 needs the full 100, and 99 is not enough.
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {10, 1, 0}, {25, 2, 1}, {30, 2, 0}, {100, 5, 1}, {99, 5, 0},
                          {80, 6, 1}, {25, 8, 1}, {0, 9, 0}, {0, 12, 0}, {0, 30, 0}};
    for (const Case& c : cases) {
        body.damageTaken = c.damage;
        EXPECT_EQ(body.GetTriggerValue(c.event), c.value) << c.event << " at " << c.damage;
    }
    p.park->time = 5.0;
    StructureContactMessage touch;
    touch.value = 1.0f;
    body.HandleCollisionMessage(&touch, CIntersectionResult());
    EXPECT_EQ(body.GetTriggerValue(20), 1.0f);
    p.park->time = 6.5;
    // The contact was at 5.0 and no Update has run since, so the answer follows from the park's
    // time alone.
    EXPECT_EQ(body.GetTriggerValue(21), 1.0f);
}

TEST(StructureBody, CollisionFromSpheresOrFromTheMesh) {
    TestPark p;
    auto withSpheres = SectionMesh({});
    for (float x : {0.5f, 1.5f}) {
        MeshAttachPoint a;
        a.id = CStructureBody::kCollisionSphereId;
        a.xform.translation = CVector3(x, 0.5f, 0.5f);
        const float radius = 0.5f;
        // The radius travels as the attach point's raw data, one float.
        a.SetBlob(&radius, sizeof radius);
        withSpheres->attachPoints.push_back(a);
    }
    auto plain = SectionMesh({});
    CStructureBody spheres, faces;
    spheres.InitFromMesh(CXForm(CVector3(103, 102, 50)), withSpheres.get(), true, false, true, false);
    faces.InitFromMesh(CXForm(CVector3(106, 102, 50)), plain.get(), true, false, true, false);
    ASSERT_TRUE(spheres.HasStaticObstacle());
    EXPECT_EQ(spheres.GetSphereTree()->childCount, 2u);
    // Without sphere points the body gets no obstacle of its own; its mesh instance supplies
    // terrain polygons instead, which take the scene flags.
    EXPECT_FALSE(faces.HasStaticObstacle());
    EXPECT_GT(faces.GetMeshInstance()->terrainPolygonCount, 0u);
    spheres.AddToScene(CollisionFlags::PlacedSection);
    faces.AddToScene(CollisionFlags::PlacedSection);
    EXPECT_TRUE(faces.GetMeshInstance()->terrainPolygons[0].flags & CollisionFlags::PlacedSection);
    faces.RebuildCollision(CollisionFlags::PlacedSection);
    spheres.RemoveFromScene();
    spheres.ReleaseCollision();
    EXPECT_FALSE(spheres.HasStaticObstacle());
    EXPECT_EQ(spheres.GetSphereTree(), nullptr);
}
