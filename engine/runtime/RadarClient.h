// The radar: the 6-byte blips a player's machine receives once a second, how the server works
// out which markers a player may see, and the holder that keeps the latest blips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/runtime/SessionManager.h"

class CGameWorld;
class CPlayer;
class CTexture;

namespace radar {
constexpr size_t kBlipSize = 6;
constexpr float kViewRange = 200.0f;
// Marker visibility.
constexpr uint32_t kAlways = 0;
constexpr uint32_t kInRange = 1;
constexpr uint32_t kInSight = 2;
// Flags of the objects that hide a marker from a view point.
constexpr uint32_t kSightBlockers = 0x40000;
}  // namespace radar

// x and y across the world's octree box, 0 to 9999; the marker's kind; its owner's team index.
struct RadarBlip {
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t kind = 0;
    uint8_t team = 0;

    void Write(uint8_t* out) const;
    static RadarBlip Read(const uint8_t* in);
    bool operator==(const RadarBlip&) const = default;
};

// Where a player looks from, and how far.
struct RadarViewPoint {
    CVector3 position;
    float range = 0.0f;
};

RadarBlip MakeRadarBlip(const RadarMarker& marker);
// Appends the blips the player may see, in the order of the marker table.
void CollectRadarBlips(const std::map<uint32_t, RadarMarker>& markers, CPlayer* player, std::vector<RadarBlip>& out);

// The radar message (type 18, to the session): u32 count at 7, then count blips. Reading checks
// the count against the record; building keeps the first blips that fit maxSize bytes.
bool ReadRadarBlipMessage(const WorldMessage& message, std::vector<RadarBlip>& out);
WorldMessage BuildRadarBlipMessage(CGameWorld& world, const std::vector<RadarBlip>& blips, size_t maxSize);

class CRadarClient {
public:
    CRadarClient() = default;
    ~CRadarClient();
    CRadarClient(const CRadarClient&) = delete;
    CRadarClient& operator=(const CRadarClient&) = delete;

    void SetBlips(const RadarBlip* list, size_t count);
    void AddTime(float seconds) { age += seconds; }
    // The range the player's keys set, kept within 10 to 1000.
    void ScaleRange(float factor);

    float range = 50.0f;
    uint8_t shown = 0;
    uint8_t secondFlag = 1;
    CTexture* texture = nullptr;  // owned
    float age = 0.0f;
    std::vector<RadarBlip> blips;
    std::vector<RadarBlip> secondBlips;
};
