// Fog settings and factors, the four light kinds, and the world light list with its light sets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"

namespace {

TEST(Fog, BlockChoiceByDetail) {
    struct Case {
        const char* text;
        float detail;
        bool enabled;
        float zeroVisibility;
    };
    // Detail selects the block. At 0.5 "medfog" wins over "fog", while at 0.7 it no longer
    // applies, and without a plain "fog" block to fall back on the fog is off. At 0 "lowfog" is
    // preferred, yet "fog" alone is still used. A null text stands for a level without a fog file.
    const Case cases[] = {
        {"fog = { zeroVisibilityDistance = 50 }", 0.0f, true, 50.0f},
        {"medfog = { zeroVisibilityDistance = 30 }", 0.7f, false, 0.0f},
        {"medfog = { zeroVisibilityDistance = 30 } fog = { zeroVisibilityDistance = 50 }", 0.5f, true, 30.0f},
        {"lowfog = { zeroVisibilityDistance = 10 } fog = { zeroVisibilityDistance = 50 }", 0.0f, true, 10.0f},
        {nullptr, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        CFogState fog;
        ApplyLevelFog(fog, c.text, c.detail, 0.0f);
        EXPECT_EQ(fog.enabled, c.enabled) << (c.text ? c.text : "(no file)");
        if (c.enabled) {
            EXPECT_EQ(fog.settings.zeroVisibilityDistance, c.zeroVisibility);
        } else {
            // Disabled fog goes back to default settings, with opaque white as the inside colour.
            EXPECT_EQ(fog.settings.insideFogColor.ToArgb(), 0xFFFFFFFFu);
        }
    }
}

TEST(Fog, SettingsAndFactors) {
    CFogState fog;
    // The last argument is the terrain height: both elevations of 12 become 10 above a terrain at
    // 2.
    ApplyLevelFog(fog,
                  "fog = { fogStartElevation = 12 fogEndElevation = 12 zeroVisibilityDistance = 100 "
                  "offsetCoefficient = 0.2\n insideFogColor = 100, 100, 100\n outsideFogColor = 200, 200, 200, 0\n }",
                  1.0f, 2.0f);
    // Without "constantFog" the fog follows the band, and the terrain height comes off both ends.
    EXPECT_FALSE(fog.settings.constantFog);
    EXPECT_EQ(fog.settings.fogStartElevation, 10.0f);
    // Start and end coincide, so the reciprocal of the band height would divide by zero; 100000 is
    // used instead. The band then acts as a step: a hundredth above 10 gives 0, a hundredth below
    // gives 1.
    EXPECT_EQ(fog.inverseBandHeight, 100000.0f);
    EXPECT_EQ(fog.GetHeightFactor(10.01f), 0.0f);
    EXPECT_EQ(fog.GetHeightFactor(9.99f), 1.0f);

    CCameraView view;
    // At z = 5 the camera is below the band's edge, fully in the fog. That is why the floor equals
    // the whole offset coefficient and the colour is the inside one.
    view.translation = {0, 0, 5};
    fog.UpdateForCamera(view);
    EXPECT_EQ(fog.cameraHeightFactor, 1.0f);
    EXPECT_FLOAT_EQ(fog.fogFloor, 0.2f);
    EXPECT_FLOAT_EQ(fog.GetVertexFogFactor({0, 0, 5}), 0.8f);  // at the camera: only the floor
    // Half of the 100 units of visibility are used up, leaving 0.5. The floor of 0.2 is a minimum
    // and is not added; a sum would leave 0.3.
    EXPECT_FLOAT_EQ(fog.GetVertexFogFactor({50, 0, 5}), 0.5f);
    // Beyond the visibility distance the factor stays at 0 and does not go negative.
    EXPECT_FLOAT_EQ(fog.GetVertexFogFactor({150, 0, 5}), 0.0f);
    EXPECT_EQ(fog.GetFogColor().ToArgb(), CColor(100, 100, 100, 255).ToArgb());
    // A distance of zero has no finite reciprocal, so the same cap of 100000 applies.
    fog.SetVisibilityDistance(0.0f);
    EXPECT_EQ(fog.inverseZeroVisibility, 100000.0f);
    // A fresh state has fog off: factor 1 means unfogged at any distance, and the colour is opaque
    // black.
    CFogState off;
    EXPECT_EQ(off.GetVertexFogFactor({100, 0, 0}), 1.0f);
    EXPECT_EQ(off.GetFogColor().ToArgb(), 0xFF000000u);
}

TEST(Fog, BandTouchingBoxesDoNotIntersect) {
    FogSettings s;
    s.constantFog = false;
    // The band spans 2 to 4 and the box below is 2 high, so moving it up by 2 each time makes it
    // touch the band from below, fill it, and touch it from above.
    s.fogStartElevation = 2.0f, s.fogEndElevation = 4.0f, s.zeroVisibilityDistance = 10.0f;
    CFogState fog;
    fog.SetSettings(s);
    ShadedMesh mesh;
    mesh.CreateProcedural("box", 2, 0, 0, 0, 0, 1);
    // Two opposite corners are enough, as the test needs the bounds and no faces.
    mesh.vertices = {{0, 0, 0}, {1, 1, 2}};
    mesh.UpdateBounds();
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, true, false, 0, 0, nullptr, false, nullptr);
    EXPECT_FALSE(fog.IntersectsFogBand(&instance));  // top at 2
    instance.SetLocalTransform(CXForm(CVector3(0, 0, 2)), 1);
    EXPECT_TRUE(fog.IntersectsFogBand(&instance));  // 2 to 4: the band itself
    instance.SetLocalTransform(CXForm(CVector3(0, 0, 4)), 1);
    EXPECT_FALSE(fog.IntersectsFogBand(&instance));  // bottom at 4
}

TEST(Lights, InfluenceAndRangeSetup) {
    CPointLight point;
    point.Setup({0.2f, 0.5f, 0.1f}, {0, 0, 0}, LightFlags::Enabled, 1.0f, 0.5f, 0);
    // Without ExplicitRanges the 1.0 and 0.5 passed in are not kept. Both ranges come out as 5,
    // here ten times the strongest colour component.
    EXPECT_FLOAT_EQ(point.outerRange, 5.0f);
    EXPECT_FLOAT_EQ(point.innerRange, 5.0f);
    const CXForm& pt = point.GetWorldTransform();
    // With equal inner and outer range there is no zone to fade in: influence drops from 1 to 0 at
    // distance 5.
    EXPECT_EQ(point.ComputeInfluence(4.99f, 0, 0, nullptr, pt, false, 0), 1.0f);
    EXPECT_EQ(point.ComputeInfluence(5.01f, 0, 0, nullptr, pt, false, 0), 0.0f);

    CSpotLight spot;
    spot.Setup({1, 1, 1}, CXForm(), 10.0f, 5.0f, 300.0f, 250.0f, 0, LightFlags::Enabled);
    // Angles are given as full cones in degrees and kept as half angles in radians; the factor is
    // pi / 360. Both 300 and 250 are limited to 179.
    EXPECT_FLOAT_EQ(spot.outerHalfAngle, 179.0f * 0.008726646f);
    EXPECT_FLOAT_EQ(spot.innerHalfAngle, 179.0f * 0.008726646f);
    spot.Setup({1, 1, 1}, CXForm(), 10.0f, 5.0f, 0.5f, -3.0f, 0, LightFlags::Enabled);
    // The outer cone has a lower limit of 1 degree, the inner one of 0.
    EXPECT_FLOAT_EQ(spot.outerHalfAngle, 0.008726646f);
    EXPECT_EQ(spot.innerHalfAngle, 0.0f);

    CDirectionalLight sun;
    sun.Setup({1, 1, 1}, {0, 0, 0}, {1, 0, 0}, LightFlags::Enabled | LightFlags::ExplicitRanges, 10.0f, 20.0f, 3.0f,
              1.0f);
    const CXForm& st = sun.GetWorldTransform();
    EXPECT_EQ(sun.innerLength, 10.0f);  // lowered to the outer length
    // Influence covers a beam starting at the light: points behind the origin get nothing, while
    // the far end at 10 still counts.
    EXPECT_EQ(sun.ComputeInfluence(-0.1f, 0, 0, nullptr, st, false, 0), 0.0f);
    EXPECT_EQ(sun.ComputeInfluence(5.0f, 0.5f, 0, nullptr, st, false, 0), 1.0f);
    EXPECT_EQ(sun.ComputeInfluence(10.0f, 0, 0, nullptr, st, false, 0), 1.0f);
    // The beam fades sideways between radius 1 and 3, so 2 units off the axis is half way: 0.5.
    EXPECT_FLOAT_EQ(sun.ComputeInfluence(5.0f, 2.0f, 0, nullptr, st, false, 0), 0.5f);

    CAmbientLight ambient;
    // The corners are passed with the larger one first, and the region is still the box from 0 to
    // 5.
    ambient.Setup({0.1f, 0.1f, 0.1f}, CBoundingBox({5, 5, 5}, {0, 0, 0}), LightFlags::Enabled, 0.0f);
    EXPECT_EQ(ambient.ComputeInfluence(2, 3, 5, nullptr, CXForm(), false, 0), 1.0f);
    EXPECT_EQ(ambient.ComputeInfluence(2, 3, 5.1f, nullptr, CXForm(), false, 0), 0.0f);
}

TEST(Lights, ColourByKindAndFalloff) {
    struct Case {
        uint32_t falloff;
        CVector3 normal;
        float expected;  // red of a unit colour at (0, 0, -2) below a light at the origin
    };
    // D = (0, 0, -2): facing up the normal sees the light; away or edge-on gives black.
    const Case cases[] = {{0, {0, 0, 1}, 1.0f},  {2, {0, 0, 1}, 0.5f},  {3, {0, 0, 1}, 0.25f},
                          {7, {0, 0, 1}, 1.0f},  {0, {0, 0, -1}, 0.0f}, {1, {1, 0, 0}, 0.0f},
                          {7, {1, 0, 0}, 1.0f}};
    // The point lies at distance 2, well inside the explicit range of 10, so the falloff kind
    // alone sets the brightness: 1/2 for kind 2 and 1/4 for kind 3. Kind 7 disregards the normal
    // and stays at 1 even edge-on.
    for (const Case& c : cases) {
        CPointLight light;
        light.Setup({1, 1, 1}, {0, 0, 0}, LightFlags::Enabled | LightFlags::ExplicitRanges, 10.0f, 10.0f, c.falloff);
        CVector3 out;
        light.GetColorAt(out, c.normal, {0, 0, -2}, light.GetWorldTransform());
        EXPECT_FLOAT_EQ(out.x, c.expected) << "falloff " << c.falloff;
    }
    CPointLight dark;
    dark.Setup({1, 1, 1}, {0, 0, 0}, LightFlags::Enabled, 0, 0, 0);
    // The weight scales the colour, so 0 turns a light black that would otherwise reach this
    // point.
    dark.weight = 0.0f;
    CVector3 out;
    EXPECT_EQ(dark.GetColorAt(out, {0, 0, 1}, {0, 0, -1}, dark.GetWorldTransform()).x, 0.0f);
    CPointLight off;
    off.Setup({1, 1, 1}, {0, 0, 0}, 0, 0, 0, 0);
    // Influence depends on position alone and is 1 even for a light that is not enabled; the
    // colour is where the flag counts. The normal faces the light, so black cannot come from its
    // direction.
    EXPECT_EQ(off.ComputeInfluence(1, 0, 0, nullptr, off.GetWorldTransform(), false, 0), 1.0f);
    EXPECT_EQ(off.GetColorAt(out, {-1, 0, 0}, {1, 0, 0}, off.GetWorldTransform()).x, 0.0f);
}

// The caller keeps ownership, since the list is given plain pointers; the light has to live as
// long as the list uses it.
std::unique_ptr<CPointLight> Priority(float priority) {
    auto light = std::make_unique<CPointLight>();
    light->Setup({1, 1, 1}, {0, 0, 0}, LightFlags::Enabled | LightFlags::Priority | LightFlags::ExplicitRanges, 10.0f,
                 1.0f, 0);
    light->priority = priority;
    light->lightFlags |= LightFlags::Priority;
    return light;
}

TEST(LightList, PriorityOrderAndGathering) {
    CLightList list(nullptr);
    // Reset puts in the three default lights, which makes 3 + 5 = 8 entries after the additions
    // below.
    list.Reset();
    auto p5 = Priority(5.0f), p3 = Priority(3.0f), p0 = Priority(0.0f), p2 = Priority(2.0f);
    CPointLight ordinary;
    ordinary.Setup({1, 1, 1}, {0, 0, 0}, LightFlags::Enabled | LightFlags::ExplicitRanges, 10.0f, 1.0f, 0);
    // Added out of order on purpose: the list sorts while inserting, so the final order must not
    // depend on the order of the calls.
    list.AddLight(p3.get());
    list.AddLight(&ordinary);
    list.AddLight(p5.get());
    list.AddLight(p0.get());
    list.AddLight(p2.get());
    ASSERT_EQ(list.GetCount(), 8u);
    EXPECT_EQ(list.entries[0].light, p5.get());
    EXPECT_EQ(list.entries[1].light, p3.get());
    EXPECT_EQ(list.entries[2].light, p2.get());  // before the defaults, which have priority 0
    EXPECT_EQ(list.entries[3].light, &GetDefaultAmbientLight());
    EXPECT_EQ(list.entries[7].light, p0.get());  // after them and the ordinary light

    list.GatherLights(CBoundingBox({1, 1, 1}, {1, 1, 1}), LightFlags::Enabled);
    std::vector<CLight*> taken;
    for (size_t i = 0; i < list.GetGatheredCount(); ++i) taken.push_back(list.GetGathered(i));
    // Among the priority lights that reach the box, only those with the highest priority are
    // taken, so 3, 2 and 0 give way to 5. Lights without the flag do not compete and stay in.
    const std::vector<CLight*> expected = {p5.get(), &GetDefaultAmbientLight(), &GetDefaultDirectionalLight(0),
                                           &ordinary};
    EXPECT_EQ(taken, expected);
    // A tie at the top keeps both lights, raising the count from 4 to 5. Changing the field is
    // enough, because priorities are compared again at each gathering.
    p3->priority = 5.0f;
    list.GatherLights(CBoundingBox({1, 1, 1}, {1, 1, 1}), LightFlags::Enabled);
    EXPECT_EQ(list.GetGatheredCount(), 5u);
}

TEST(LightList, BoxFacesAndLightSetFading) {
    CLightList list(nullptr);
    // No Reset here: the list holds this light alone, so counts of 0 and 1 are not disturbed by
    // the defaults.
    CAmbientLight box;
    box.Setup({1, 1, 1}, CBoundingBox({0, 0, 0}, {10, 10, 10}), LightFlags::Enabled, 0.0f);
    list.AddLight(&box);
    // A box region excludes its minimum faces and includes its maximum ones, so a point on the
    // face shared by two adjoining boxes belongs to just one of them.
    list.GatherLights(CBoundingBox({0, 5, 5}, {0, 5, 5}), LightFlags::Enabled);
    EXPECT_EQ(list.GetGatheredCount(), 0u);  // on the minimum face
    list.GatherLights(CBoundingBox({10, 5, 5}, {10, 5, 5}), LightFlags::Enabled);
    EXPECT_EQ(list.GetGatheredCount(), 1u);  // on the maximum face

    CLightSet set;
    // The first update lies outside the box and sets the time from which the next one measures:
    // 1.5 - 1.0 = 0.5 seconds of fading.
    list.UpdateLightSet(set, {20, 20, 20}, 1.0f, 0xFFFFFFFFu);
    EXPECT_TRUE(set.entries.empty());
    // Moving in: the light arrives at weight 0 and rises by the fade rate per second.
    list.UpdateLightSet(set, {5, 5, 5}, 1.5f, 0xFFFFFFFFu);
    ASSERT_EQ(set.entries.size(), 1u);
    EXPECT_FLOAT_EQ(set.entries[0].weight, 0.5f);
    list.UpdateLightSet(set, {5, 5, 9}, 1.5f, 0xFFFFFFFFu);  // same time: nothing
    // The whole update was skipped, so the stored point is still that of the previous call.
    EXPECT_EQ(set.lastPoint.z, 5.0f);
    list.UpdateLightSet(set, {5, 5, 5}, 2.5f, 0xFFFFFFFFu);
    // A full second would bring 0.5 to 1.5; the weight is limited to 1, and the entry then stops
    // fading.
    EXPECT_FLOAT_EQ(set.entries[0].weight, 1.0f);
    EXPECT_FALSE(set.entries[0].fading);
    // Moving out: the weight falls at the same rate and the entry goes at 0.
    list.UpdateLightSet(set, {30, 30, 30}, 3.0f, 0xFFFFFFFFu);
    // The light no longer reaches the point but stays in the set while it fades: 1.0 - 0.5 = 0.5.
    ASSERT_EQ(set.entries.size(), 1u);
    EXPECT_FLOAT_EQ(set.entries[0].weight, 0.5f);
    list.UpdateLightSet(set, {31, 30, 30}, 3.5f, 0xFFFFFFFFu);
    EXPECT_TRUE(set.entries.empty());
}

std::vector<uint8_t> Record(uint32_t kind, uint32_t flags) {
    // A light record has 120 bytes: the kind at offset 0, the flags at 4 and the colour at 8. The
    // rest stays zero.
    std::vector<uint8_t> r(120, 0);
    std::memcpy(&r[0], &kind, 4);
    std::memcpy(&r[4], &flags, 4);
    const float colour[3] = {0.5f, 0.5f, 0.5f};
    std::memcpy(&r[8], colour, 12);
    return r;
}

TEST(LightList, LevelLightsFromTerrainOrTheDefaults) {
    // An unknown kind yields no light instead of a default one.
    EXPECT_EQ(CreateLight(Record(5, 1).data(), 120), nullptr);
    for (bool onlyLocal : {false, true}) {
        CLightList list(nullptr);
        ShadedMesh mesh;
        mesh.CreateProcedural("terrain", 3, 1, 0, 0, 0, 1);
        mesh.vertices = {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}};
        mesh.faceIndices = {0, 1, 2};
        // The two runs differ in bit 0x80, which marks a light as local.
        const std::vector<uint8_t> record = Record(3, onlyLocal ? 0x81u : 0x1u);
        MeshAttachPoint p;
        // The mesh carries its light as an attach point: this id goes with a light record in the
        // blob, and the transform supplies the position.
        p.id = 10000;
        p.xform.translation = {5, 5, 5};
        p.SetBlob(record.data(), 120);
        mesh.AddAttachPoint(p);
        CMeshInstance terrain;
        terrain.SetMesh(&mesh, false, true, false, 0, 0, nullptr, false, nullptr);
        // The list is not reset first: this call decides whether the defaults go in.
        AddLevelLights(list, {&terrain});
        if (onlyLocal) {
            // A local light does not count as lighting for the level, so the three default lights
            // are used and it is not listed.
            ASSERT_EQ(list.GetCount(), 3u);
            EXPECT_EQ(list.entries[0].light, &GetDefaultAmbientLight());
        } else {
            // One light that is not local is enough to replace the defaults altogether.
            ASSERT_EQ(list.GetCount(), 1u);
            EXPECT_EQ(list.entries[0].light->kind, LightKind::Point);
            // The record's own position bytes are zero, so 5 can only come from the attach point.
            EXPECT_EQ(list.entries[0].light->GetWorldTransform().translation.x, 5.0f);
        }
    }
}

}  // namespace
