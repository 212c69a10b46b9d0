// The notice that a park was saved; it closes itself after its time.
#pragma once

#include "engine/runtime/GameActionLayer.h"

class CSavedOk : public CUIActionLayer {
public:
    explicit CSavedOk(float duration) : duration(duration) {}

    void Init(bool authoritative) override;
    void Update(float dt) override;

    float elapsed = 0.0f;
    float duration = 0.0f;
};
