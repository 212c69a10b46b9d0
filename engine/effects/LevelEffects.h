// What the level loader makes of the effects placements in a level's meshes: triggers (id 61),
// static terrain attachments (62), cloud regions (10002) and cloud layers (10003).
#pragma once

#include <cstdint>

class CGameWorld;
class CMeshInstance;

namespace EffectPlacement {
constexpr uint32_t Triggers = 61;
constexpr uint32_t AttachEffects = 62;
constexpr uint32_t CloudRegion = 10002;
constexpr uint32_t CloudLayer = 10003;
}  // namespace EffectPlacement

// The triggers of every id-61 placement of the instance.
void LoadInstanceTriggers(CMeshInstance* instance);
// One placement of ids 62, 10002 and 10003; other ids make nothing. False when nothing was made.
bool CreateEffectFromPlacement(CGameWorld& world, CMeshInstance* instance, uint32_t placement);
