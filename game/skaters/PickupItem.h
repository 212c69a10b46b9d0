// A pick-up: made by the object factory (class code 6). It keeps a radar marker of itself in the
// session manager's table while it lives.
#pragma once

#include "engine/core/Vector3.h"
#include "engine/runtime/GameObject.h"

class CPickupItem : public CGameObject {
public:
    CPickupItem() = default;
    ~CPickupItem() override;

    void Init(bool authoritative) override;

    CVector3 position;
};
