// A game object that carries the attach effects of one attach point of the level's terrain.
#pragma once

#include "engine/effects/AttachObject.h"
#include "engine/runtime/GameObject.h"
#include "engine/spatial/BoundedObject.h"

class CStaticTerrainAttachment : public CGameObject, public CAttachObjectCarrier, public CBoundedObject {
public:
    CStaticTerrainAttachment();
    ~CStaticTerrainAttachment() override;

    void Update(float dt) override;
    const char* GetName() override { return "<Static Terrain Attachment>"; }
    void Draw(CRenderer* renderer) override;
    // The union of the effects' boxes that are not empty; drawable when there was one.
    void UpdateBounds();
};
