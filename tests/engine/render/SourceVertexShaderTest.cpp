// Range-fog bounds of the source vertex shaders from the fog record.
#include <gtest/gtest.h>

#include <cfloat>

#include "engine/render/SourceVertexShader.h"
#include "engine/scene/FogState.h"

namespace {

TEST(RangeFogBoundsTest, FromHeightFactorAndFloor) {
    CFogState fog;
    float start = 0, end = 0;
    RangeFogBounds(nullptr, 0, false, start, end);
    EXPECT_EQ(start, 500000.0f);
    EXPECT_EQ(end, 1000000.0f);
    RangeFogBounds(&fog, 0, true, start, end);  // a silhouette takes the fog colour whole
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 1.0f);

    fog.enabled = true;
    fog.settings.constantFog = false;
    fog.settings.fogEndElevation = 20.0f;
    fog.settings.zeroVisibilityDistance = 300.0f;
    fog.inverseBandHeight = 0.1f;  // the band is 10 high
    RangeFogBounds(&fog, 5.0f, false, start, end);  // below the band: h = 1
    EXPECT_EQ(end, 300.0f);
    EXPECT_EQ(start, 0.0f);
    RangeFogBounds(&fog, 25.0f, false, start, end);  // above it: no fog however far
    EXPECT_EQ(end, FLT_MAX);
    RangeFogBounds(&fog, 15.0f, false, start, end);  // half way: twice as far
    EXPECT_FLOAT_EQ(end, 600.0f);
    for (float floor : {0.0f, 1.0f, 1.5f}) {
        fog.fogFloor = floor;
        RangeFogBounds(&fog, 5.0f, false, start, end);
        EXPECT_EQ(start, 0.0f) << floor;
    }
    fog.fogFloor = 0.25f;
    RangeFogBounds(&fog, 5.0f, false, start, end);
    EXPECT_FLOAT_EQ(start, -100.0f);  // linear fog at distance 0 is then the floor
    EXPECT_FLOAT_EQ((end - 0.0f) / (end - start), 0.75f);
}

}  // namespace
