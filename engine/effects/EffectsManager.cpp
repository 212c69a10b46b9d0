#include "engine/effects/EffectsManager.h"

void CEffectsManager::Render(CRenderer*) {}
void CEffectsManager::TriggerImpactContact(CCollisionObject*, const CVector3&, float, float) {}
void CEffectsManager::TriggerSlidingContact(CCollisionObject*, const CVector3&, float, float) {}
void CEffectsManager::TriggerRollingContact(CCollisionObject*, const CVector3&, float, float) {}
