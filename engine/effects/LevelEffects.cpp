/*
 * Turns the marked attach points of a mesh instance into live effects. Triggers are loaded for the
 * whole instance at once, while the other placements are made one at a time, chosen by the id of
 * the attach point. Each case reads or attaches its data first and hands the object over last, so
 * a failure leaves nothing behind in the world.
 */
#include "engine/effects/LevelEffects.h"

#include <vector>

#include "engine/effects/CloudLayer.h"
#include "engine/effects/CloudRegion.h"
#include "engine/effects/StaticTerrainAttachment.h"
#include "engine/effects/Triggers.h"
#include "engine/effects/WeatherManager.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"

void LoadInstanceTriggers(CMeshInstance* instance) {
    if (!instance || !instance->mesh) return;
    std::vector<uint32_t> points;
    instance->mesh->CollectAttachPoints(EffectPlacement::Triggers, points);
    for (uint32_t p : points) LoadLevelTriggers(instance, p, nullptr);
}

bool CreateEffectFromPlacement(CGameWorld& world, CMeshInstance* instance, uint32_t placement) {
    // placement is an index into attachPoints, not an id; one past the end is refused here, before
    // the reference below is taken.
    if (!instance || !instance->mesh || placement >= instance->mesh->attachPoints.size()) return false;
    const MeshAttachPoint& p = instance->mesh->attachPoints[placement];
    switch (p.id) {
        case EffectPlacement::AttachEffects: {
            auto* attachment = new CStaticTerrainAttachment;
            attachment->AttachFromMeshProperty(instance, placement);
            attachment->UpdateBounds();
            // An attachment that found nothing to attach is deleted here, as the world has not
            // been given it yet.
            if (attachment->attachObjects.empty()) {
                delete attachment;
                return false;
            }
            world.AddObject(attachment);
            return true;
        }
        case EffectPlacement::CloudRegion: {
            CloudRegionDesc desc;
            if (!desc.Read(p.data.data(), p.data.size())) return false;
            // Only the translation of the placement is applied, not its rotation: a box from 0 to
            // 10 on x, placed at x = 100, ends up from 100 to 110.
            desc.box.Translate(p.xform.translation);
            auto* region = new CCloudRegion;
            region->InitFromDescription(desc);
            world.AddObject(region);
            return true;
        }
        case EffectPlacement::CloudLayer: {
            CloudLayerDesc desc;
            // Without a weather manager there is nobody to take the layer, so this is tested
            // before anything is read or allocated.
            if (!world.weather || !desc.Read(p.data.data(), p.data.size())) return false;
            desc.box.Translate(p.xform.translation);
            auto* layer = new CCloudLayer;
            layer->BuildMesh(desc, instance->mesh);
            // A layer is filed in the octree and then given to the weather manager; unlike the
            // other two kinds it does not pass through AddObject.
            layer->FileSheet(&world.octree);
            world.weather->Add(layer);
            return true;
        }
        // Id 61 ends here as well, since LoadInstanceTriggers deals with it.
        default:
            return false;
    }
}
