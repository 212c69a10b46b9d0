// The in-game logic layer at the bottom of the layer stack: its tick runs the park's tick, its
// render draws the 3D scene.
#pragma once

#include "engine/core/Vector3.h"
#include "engine/runtime/GameActionLayer.h"

class CGameLogic : public CGameActionLayer {
public:
    CGameLogic() = default;

    void Update(float dt) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;

    CVector3 cameraPivot;
    CVector3 viewDirection;
    float largestTrickBonus = 0.0f;
    float currentExhibitionEarnings = 0.0f;
    float totalTrickBonuses = 0.0f;
};
