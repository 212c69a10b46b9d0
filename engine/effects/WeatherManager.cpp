/*
 * Owns the cloud layers and keeps them sorted as they are inserted, so ticking needs no sort.
 */
#include "engine/effects/WeatherManager.h"

#include "engine/effects/CloudLayer.h"
#include "engine/runtime/GameObject.h"

CWeatherManager::~CWeatherManager() { Clear(); }

void CWeatherManager::Add(CGameObject* object) {
    auto* layer = dynamic_cast<CCloudLayer*>(object);
    if (!layer) return;
    auto at = objects.begin();
    // Stops only at a strictly lower layer, so equal heights keep their order of arrival.
    for (; at != objects.end(); ++at)
        if (static_cast<CCloudLayer*>(*at)->droopHeight < layer->droopHeight) break;
    objects.insert(at, layer);
}

void CWeatherManager::Tick(float dt) {
    for (CGameObject* w : objects) w->Update(dt);
}

void CWeatherManager::Clear() {
    for (CGameObject* w : objects) delete w;
    objects.clear();
}
