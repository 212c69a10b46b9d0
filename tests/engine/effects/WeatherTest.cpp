// Cloud regions and their precipitation round the camera, cloud layers and the weather list.
#include <gtest/gtest.h>

#include "engine/effects/CloudLayer.h"
#include "engine/effects/CloudRegion.h"
#include "engine/effects/WeatherManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using effectstest::RegistryTest;

// Gives each test a cloud region from 100 to 300 on every axis, inside an octree large enough to
// file it and its precipitation. The tests place the camera, call the region's Update and then
// look at the particles, box, flags or velocity of its precipitation object. The last test needs
// no region of that kind: it builds a cloud layer's mesh, checks its shading and sorts layers in a
// weather manager. The region is released before the base fixture is torn down.
class WeatherTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        world.world->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(1000, 1000, 1000)));
    }
    CCloudRegion* Region(int32_t kind, float edge = 0.0f, float centre = 0.002f) {
        CloudRegionDesc d;
        d.box = CBoundingBox(CVector3(100, 100, 100), CVector3(300, 300, 300));
        d.kind = kind;
        d.edgeDensity = edge, d.centreDensity = centre;
        // Replaces any earlier region and so destroys it: a pointer from a previous call must not
        // be used after this.
        region = std::make_unique<CCloudRegion>();
        region->InitFromDescription(d);
        return region.get();
    }
    void TearDown() override {
        region.reset();
        RegistryTest::TearDown();
    }
    std::unique_ptr<CCloudRegion> region;
};

TEST_F(WeatherTest, TheCentreHoldsItsDensityInAVolumeRoundTheCamera) {
    ASSERT_EQ(PrecipitationRadius(), 25.0f);
    CCloudRegion* r = Region(PrecipitationKind::Rain);
    world.Look({200, 200, 200}, {201, 200, 200});
    r->Update(1.0f / 30.0f);
    CPrecipParticles* rain = r->precipitation;
    ASSERT_NE(rain, nullptr);
    // The volume reaches 25 from the eye each way, so it is a cube of side 50, and 50 * 50 * 50 *
    // 0.002 = 250 particles.
    EXPECT_EQ(rain->particles.size(), 250u);
    EXPECT_EQ(rain->box.minimum, CVector3(175, 175, 175));
    EXPECT_EQ(rain->box.maximum, CVector3(225, 225, 225));
    for (const CVector3& p : rain->particles) {
        ASSERT_TRUE(IsBetween(p.x, 175, 225) && IsBetween(p.y, 175, 225) && IsBetween(p.z, 175, 225));
    }
    // Filed where the scene pass finds what is in view.
    EXPECT_NE(rain->flags & CollisionFlags::InOctree, 0u);
    EXPECT_NE(rain->flags & CollisionFlags::Drawable, 0u);
}

TEST_F(WeatherTest, DensityFallsTowardTheEdgeAndStopsOutside) {
    CCloudRegion* r = Region(PrecipitationKind::Dust);
    struct Case {
        CVector3 eye;
        bool some;
    };
    // On a face counts as inside; just beyond it nothing falls.
    const Case cases[] = {{{200, 200, 200}, true}, {{300, 200, 200}, true}, {{300.5f, 200, 200}, false},
                          {{150, 150, 150}, true}};
    size_t nearCentre = 0;
    for (const Case& c : cases) {
        world.Look(c.eye, c.eye + CVector3(1, 0, 0));
        r->Update(0.1f);
        EXPECT_EQ(!r->precipitation->particles.empty(), c.some) << c.eye.x;
        if (c.eye.x == 200) nearCentre = r->precipitation->particles.size();
        if (c.eye.x == 150) {
            EXPECT_LT(r->precipitation->particles.size(), nearCentre);
        }
    }
    // The region behind r is gone after this call, so the lines below go through the fixture's own
    // pointer.
    Region(PrecipitationKind::Dust, 0.0f, 0.0f);
    world.Look({200, 200, 200}, {201, 200, 200});
    region->Update(0.1f);
    EXPECT_TRUE(region->precipitation->particles.empty());
}

TEST_F(WeatherTest, KindsOutsideTheSixMakeNoPrecipitation) {
    // These are the values just below and just above the valid kinds, and a negative one.
    for (int32_t kind : {0, 7, -1}) EXPECT_EQ(Region(kind)->precipitation, nullptr) << kind;
}

TEST_F(WeatherTest, GustsSwingTheFall) {
    // The wave has a period of 4 seconds, falling from 1 to 0 at 2 seconds and rising again.
    const std::pair<double, float> waves[] = {{0.0, 1.0f}, {1.0, 0.5f}, {2.0, 0.0f}, {3.0, 0.5f}, {4.0, 1.0f}};
    for (const auto& [t, g] : waves) EXPECT_FLOAT_EQ(CCloudRegion::GustWave(t), g) << t;
    CCloudRegion* r = Region(PrecipitationKind::RainGust);
    world.Look({200, 200, 200}, {201, 200, 200});
    // Two seconds is the low point of the wave. The step of zero keeps elapsed time out of the
    // result, so the velocity depends on the clock alone.
    world.world->time = 2.0;
    r->Update(0.0f);
    EXPECT_FLOAT_EQ(r->precipitation->velocity.z, 10.0f);
    EXPECT_GT(r->precipitation->direction.z, 0.0f);
}

TEST_F(WeatherTest, ALayerIsAShadedHeightfieldSortedByItsDroop) {
    CloudLayerDesc d;
    d.box = CBoundingBox(CVector3(0, 0, 50), CVector3(100, 100, 60));
    d.relief = 4.0f;
    d.color = CColor(200, 210, 220, 250);
    d.textureIndex = 3;  // beyond a terrain without textures
    ShadedMesh terrain;
    auto* high = new CCloudLayer;
    high->BuildMesh(d, &terrain);
    ASSERT_NE(high->mesh, nullptr);
    // A grid of 16 cells a side has 17 vertices a side.
    EXPECT_EQ(high->mesh->GetVertexCount(), 17u * 17u);
    // The droop is the height of the layer's box, 60 - 50.
    EXPECT_EQ(high->droopHeight, 10.0f);
    // With no shade or fade depth every corner keeps the layer's colour.
    for (const MeshFace& f : high->mesh->faces)
        for (const MeshCorner& c : f.corners) ASSERT_EQ(c.colour, d.color);
    // Sunk toward the edges by the droop height.
    float lowest = 1e9f;
    for (const CVector3& v : high->mesh->vertices) lowest = std::min(lowest, v.z);
    // The shading below takes 60 as the foot of the relief and 64 as its top, so a vertex more
    // than 5 under 60 can only come from the droop.
    EXPECT_LT(lowest, 60.0f - 5.0f);

    CloudLayerDesc shaded = d;
    // A shade depth of 0.5 halves the colour at the foot, 200 to 100, and leaves alpha at 250. A
    // fade depth of 1 takes alpha to 0 at the top.
    shaded.shadeDepth = 0.5f, shaded.fadeDepth = 1.0f;
    CCloudLayer probe;
    probe.desc = shaded;
    EXPECT_EQ(probe.ShadeAt(60.0f), CColor(100, 105, 110, 250));  // the foot: darkest, opaque
    EXPECT_EQ(probe.ShadeAt(64.0f), CColor(200, 210, 220, 0));    // the top: lit, faded out

    CWeatherManager weather;
    auto makeLayer = [&](float height) {
        auto* l = new CCloudLayer;
        l->droopHeight = height;
        return l;
    };
    CCloudLayer* ten = makeLayer(10.0f);
    CCloudLayer* twenty = makeLayer(20.0f);
    CCloudLayer* otherTen = makeLayer(10.0f);
    weather.Add(ten);
    weather.Add(twenty);
    weather.Add(otherTen);
    weather.Add(high);
    CCloudRegion notALayer;
    weather.Add(&notALayer);
    const std::vector<CGameObject*> order(weather.objects.begin(), weather.objects.end());
    // The greatest droop comes first, and layers of equal droop keep the order they were added in,
    // which puts high last of the three tens. The region is not a cloud layer and is left out.
    EXPECT_EQ(order, (std::vector<CGameObject*>{twenty, ten, otherTen, high}));
    high->scrollSpeed[0] = 2.0f;
    weather.Tick(0.5f);
    // The offset grows by speed times step: 2 * 0.5 = 1.
    EXPECT_FLOAT_EQ(high->scrollOffset[0], 1.0f);
}

}  // namespace
