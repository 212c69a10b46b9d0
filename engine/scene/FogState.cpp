/*
 * Turns a level's fog text into visibility factors and a fog colour. ApplyLevelFog picks a block
 * and passes its values to SetSettings, which derives the two reciprocals. UpdateForCamera then
 * caches the camera's position, forward axis, height factor and fog floors, which the colour and
 * visibility queries read. It has to run again after the camera or the settings change, or those
 * queries answer for the old state.
 */
#include "engine/scene/FogState.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Tokenizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"

namespace {
// The test order sends NaN to 0, since it fails the first comparison.
float Clamp01(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
}  // namespace

void FogSettings::Read(const char* text) {
    constantFog = ReadTextBool(text, "constantFog");
    fogStartElevation = ReadTextFloat(text, "fogStartElevation");
    fogEndElevation = ReadTextFloat(text, "fogEndElevation");
    offsetCoefficient = ReadTextFloat(text, "offsetCoefficient");
    zeroVisibilityDistance = ReadTextFloat(text, "zeroVisibilityDistance");
    insideFogColor = ReadTextColor(text, "insideFogColor");
    outsideFogColor = ReadTextColor(text, "outsideFogColor");
    offsetCoefficientBG = ReadTextFloat(text, "offsetCoefficientBG");
}

CFogState::CFogState() = default;

void CFogState::SetSettings(const FogSettings& s) {
    enabled = true;
    settings = s;
    SetVisibilityDistance(s.zeroVisibilityDistance);
    // The height is signed, so an end below the start works too. Start 0 and end 50 give 0.02, and
    // z = 25 then has the factor (50 - 25) * 0.02 = 0.5. Equal elevations give a near step at that
    // height instead of a division by zero.
    if (!s.constantFog) {
        const float band = s.fogEndElevation - s.fogStartElevation;
        inverseBandHeight = band != 0.0f ? 1.0f / band : kLargeInverse;
    }
}

void CFogState::SetVisibilityDistance(float distance) {
    settings.zeroVisibilityDistance = distance;
    inverseZeroVisibility = distance > 0.0f ? 1.0f / distance : kLargeInverse;
}

void CFogState::Disable() {
    enabled = false;
    settings.insideFogColor = CColor(255, 255, 255, 255);
    settings.outsideFogColor = CColor(255, 255, 255, 255);
}

float CFogState::GetHeightFactor(float z) const {
    if (settings.constantFog) return 1.0f;
    return Clamp01((settings.fogEndElevation - z) * inverseBandHeight);
}

void CFogState::UpdateForCamera(const CCameraView& view) {
    if (!enabled) return;
    cameraPosition = view.translation;
    cameraForward = view.row[0];
    cameraHeightFactor = GetHeightFactor(cameraPosition.z);
    fogFloor = cameraHeightFactor * settings.offsetCoefficient;
    fogFloorBG = cameraHeightFactor * settings.offsetCoefficientBG;
}

CColor CFogState::GetFogColor() const {
    if (!enabled) return CColor(0, 0, 0, 255);
    const CColor& in = settings.insideFogColor;
    const CColor& out = settings.outsideFogColor;
    auto mix = [this](uint8_t o, uint8_t i) {
        // The blend truncates toward zero: outside 100, inside 200 and factor 0.5 give 150.
        const int v = int(o) + int((float(i) - float(o)) * cameraHeightFactor);
        return uint8_t(std::clamp(v, 0, 255));
    };
    return CColor(mix(out.red, in.red), mix(out.green, in.green), mix(out.blue, in.blue), mix(out.alpha, in.alpha));
}

float CFogState::GetVertexFogFactor(const CVector3& point) const {
    if (!enabled) return 1.0f;
    // Height factor 0.5, depth 100 and zero visibility at 200 give 0.25 fog, so the result is
    // 0.75. Points behind the camera come out negative and are raised to the floor.
    float a = GetHeightFactor(point.z) * (point - cameraPosition).Dot(cameraForward) * inverseZeroVisibility;
    a = std::max(a, fogFloor);
    return 1.0f - Clamp01(a);
}

float CFogState::GetDistanceFogFactor(float heightFactor, float distance) const {
    if (!enabled) return 1.0f;
    return 1.0f - Clamp01(std::max(heightFactor * inverseZeroVisibility * distance, fogFloor));
}

bool CFogState::IntersectsFogBand(CMeshInstance* instance) const {
    if (!enabled || settings.constantFog || !instance || !instance->mesh) return false;
    const CVector3 at = instance->GetWorldTransform().translation;
    const float lo = instance->mesh->bounds.minimum.z + at.z, hi = instance->mesh->bounds.maximum.z + at.z;
    // The elevations may come in either order, so they are sorted before the overlap test.
    const float top = std::max(settings.fogStartElevation, settings.fogEndElevation);
    const float bottom = std::min(settings.fogStartElevation, settings.fogEndElevation);
    return lo < top && hi > bottom;
}

void ApplyLevelFog(CFogState& fog, const char* text, float detail, float terrainHeight) {
    std::string block;
    bool found = false;
    if (text) {
        // Each lookup runs only if the earlier ones found nothing, so detail 0 may try all three
        // names while detail 0.8 tries just "fog".
        if (detail == 0.0f) found = ReadTextBlock(text, "lowfog", block);
        if (!found && detail <= 0.5f) found = ReadTextBlock(text, "medfog", block);
        if (!found) found = ReadTextBlock(text, "fog", block);
    }
    if (!found) {
        fog.Disable();
        return;
    }
    FogSettings s;
    s.SetDefaults();
    s.Read(block.c_str());
    // Both ends move by the same amount, which leaves the band height unchanged.
    s.fogStartElevation -= terrainHeight;
    s.fogEndElevation -= terrainHeight;
    fog.SetSettings(s);
}
