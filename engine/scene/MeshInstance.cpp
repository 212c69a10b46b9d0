#include "engine/scene/MeshInstance.h"

void CMeshInstance::SetMesh(ShadedMesh* m, CTextureSet*, uint8_t, bool, float nearFade,
                            float farFade, const CMatrix44*, bool, CMeshInstance*) {
    mesh = m;
    fadeNear = nearFade;
    fadeFar = farFade;
}

void CMeshInstance::PlayAnimation(const char*, bool restart) {
    if (restart) animationTime = 0.0;
}

void CMeshInstance::AdvanceTime(float dt) { animationTime += dt; }
