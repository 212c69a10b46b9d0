#include "engine/effects/WeatherManager.h"

#include "engine/runtime/GameObject.h"

CWeatherManager::~CWeatherManager() { Clear(); }

void CWeatherManager::Tick(float dt) {
    for (CGameObject* w : objects) w->Update(dt);
}

void CWeatherManager::Clear() {
    for (CGameObject* w : objects) delete w;
    objects.clear();
}
