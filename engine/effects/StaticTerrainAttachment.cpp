/*
 * Forwards update, draw and teardown to the carried attach effects and joins their boxes into one
 * bound for the object.
 */
#include "engine/effects/StaticTerrainAttachment.h"

CStaticTerrainAttachment::CStaticTerrainAttachment() { SetFlags(true, false, false, false, false, true, false); }

CStaticTerrainAttachment::~CStaticTerrainAttachment() { ReleaseAttachObjects(); }

void CStaticTerrainAttachment::Update(float dt) { TickAttachObjects(dt); }

void CStaticTerrainAttachment::Draw(CRenderer* renderer) { RenderAttachObjects(renderer); }

void CStaticTerrainAttachment::UpdateBounds() {
    box = CBoundingBox();
    bool taken = false;
    for (CAttachObject* effect : attachObjects) {
        CBoundingBox b;
        effect->GetBounds(b);
        // A box with no extent would pull the union towards its own position, so it is skipped.
        if ((b.maximum - b.minimum).LengthSquared() == 0.0f) continue;
        if (!taken) box = b;
        else box.GrowToBox(b);
        taken = true;
    }
    // Drawable is only ever added here; a later call that finds no box leaves it set.
    if (taken) CBoundedObject::flags |= CollisionFlags::Drawable;
    CBoundedObject::flags |= CollisionFlags::NoCellList;
}
