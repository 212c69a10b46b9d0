// The credits: a tall picture scrolling upwards through a window of the backdrop, faster while
// the left button is held, until its button is clicked.
#pragma once

#include "engine/runtime/GameActionLayer.h"
#include "engine/ui/Dib.h"

class CSprite;

class CCreditsScreen : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;

    static constexpr int32_t kOkId = 2;

    DibRect clip{43, 172, 499, 449};
    CSprite* credits = nullptr;
    float x = 0.0f;
    float scrollOffset = 100.0f;
};
