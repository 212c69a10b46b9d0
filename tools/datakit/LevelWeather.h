// The effects the levels and skaters show: the contact-effect table, the smoke and
// precipitation textures and the weather sounds; and the weather, triggers and attach effects
// of the rainy and the snowy park.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Vector3.h"

namespace datakit {

class LevelMesh;
struct ParkPlace;

// "particles/contacteffects/contacteffects.ini", "textures/particles/" smoke, fireball and dust
// pictures, "textures/" rain, gust, distortion and dust pictures, and "sounds/other/" rain and
// wind loops and a chime.
bool WriteEffectsData(const std::string& dataFolder);

// Slots of the terrain textures the weather draws with.
struct WeatherSlots {
    uint32_t cloud;  // the cloud layer's sheet
    uint32_t glow;   // lamp and window glows
};

// Rain and gusts over the whole level under a low grey cloud layer; the fountain plays, the
// lamps breathe, and a skater near the basin raises spray.
void AddRainyWeather(LevelMesh& mesh, const ParkPlace& park, const WeatherSlots& slots, const CVector3& fountain);
// Blowing snow under a pale cloud layer; the church chimney smokes and its windows glow.
void AddSnowyWeather(LevelMesh& mesh, const ParkPlace& park, const WeatherSlots& slots, const CVector3& chimney,
                     const CVector3& windows);

// The two pictures the weather adds to a level's terrain mesh.
WeatherSlots AddWeatherTextures(LevelMesh& mesh, bool rainy);

}  // namespace datakit
