// The world's weather list (the cloud layers), owned, ticked in list order.
#pragma once

#include <list>

class CGameObject;

class CWeatherManager {
public:
    CWeatherManager() = default;
    ~CWeatherManager();
    CWeatherManager(const CWeatherManager&) = delete;
    CWeatherManager& operator=(const CWeatherManager&) = delete;

    // Update of every object in list order.
    void Tick(float dt);
    // Deletes every object and empties the list.
    void Clear();

    std::list<CGameObject*> objects;
};
