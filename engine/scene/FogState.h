// Height fog: a band between two elevations in which visibility falls off with distance, its
// colour blended between an inside and an outside colour by how deep the camera is in the band.
#pragma once

#include <string>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"

struct CCameraView;
class CMeshInstance;

// The values of one fog block of a level's "terrain.ini".
struct FogSettings {
    bool constantFog = true;
    float fogStartElevation = 0.0f;
    float fogEndElevation = 0.0f;
    float zeroVisibilityDistance = 0.0f;
    float offsetCoefficient = 0.0f;
    float offsetCoefficientBG = 0.0f;
    CColor insideFogColor;
    CColor outsideFogColor;

    void SetDefaults() { *this = FogSettings(); }
    // Every field is assigned; a missing key gives the reader's value (false, 0, colour 255s).
    void Read(const char* blockText);
};

class CFogState {
public:
    static constexpr float kLargeInverse = 100000.0f;

    CFogState();

    void SetSettings(const FogSettings& s);
    void SetVisibilityDistance(float distance);
    void Disable();
    void UpdateForCamera(const CCameraView& view);
    CColor GetFogColor() const;
    // 1 at full visibility, 0 in full fog; distance measured along the camera's forward axis.
    float GetVertexFogFactor(const CVector3& point) const;
    // The same for a height factor and a distance already known (the software mesh path).
    float GetDistanceFogFactor(float heightFactor, float distance) const;
    // 1 with constant fog, else 0 at the end elevation rising to 1 at the start elevation.
    float GetHeightFactor(float z) const;
    bool IntersectsFogBand(CMeshInstance* instance) const;

    bool enabled = false;
    FogSettings settings;
    float inverseBandHeight = kLargeInverse;
    float inverseZeroVisibility = kLargeInverse;
    float cameraHeightFactor = 0.0f;
    float fogFloor = 0.0f;
    float fogFloorBG = 0.0f;
    CVector3 cameraPosition;
    CVector3 cameraForward{1.0f, 0.0f, 0.0f};
};

// The level's fog from its "terrain.ini" text: "lowfog" at detail 0, else "medfog" up to detail
// 0.5, else "fog"; elevations lowered by the terrain's placement height. Without a block (or
// without the text) fog is disabled and both colours become white.
void ApplyLevelFog(CFogState& fog, const char* terrainIni, float detail, float terrainHeight);
