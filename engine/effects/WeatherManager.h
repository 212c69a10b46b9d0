// The world's weather list: the cloud layers, owned, kept in descending order of their droop
// height and ticked in list order.
#pragma once

#include <list>

class CGameObject;

class CWeatherManager {
public:
    CWeatherManager() = default;
    ~CWeatherManager();
    CWeatherManager(const CWeatherManager&) = delete;
    CWeatherManager& operator=(const CWeatherManager&) = delete;

    // Inserts a cloud layer before the first one with a lower key; other objects (cloud
    // regions are world objects) are not taken.
    void Add(CGameObject* object);
    // Update of every object in list order.
    void Tick(float dt);
    // Deletes every object and empties the list.
    void Clear();

    std::list<CGameObject*> objects;
};
