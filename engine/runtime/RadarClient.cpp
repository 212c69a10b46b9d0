/*
 * Decides which radar markers a player may see and carries them as compact blips.
 * CollectRadarBlips tests each marker against the player's view points and converts those that
 * pass, scaling their positions to the octree's root box. The message functions pack such a list
 * and unpack it again, and CRadarClient holds a list together with its age. Writer and reader must
 * agree on the six-byte layout and the count at byte 7.
 */
#include "engine/runtime/RadarClient.h"

#include <algorithm>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Team.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"

namespace {

// A coordinate's place across [lo, hi], as 0 to 9999. Float arithmetic throughout: the last
// step of 0.9999 lands on 9999.
uint16_t Quantise(float value, float lo, float hi) {
    float extent = hi - lo;
    // Halfway across gives 5000: value 0 between -500 and 500 has u = 0.5. A box without extent
    // gives 0 instead of dividing by zero.
    float u = extent > 0.0f ? (value - lo) / extent : 0.0f;
    if (!(u > 0.0f)) u = 0.0f;  // NaN too
    if (u > 0.9999f) u = 0.9999f;
    float scaled = u * 10000.0f;
    return uint16_t(scaled);
}

float DistanceSquared(const CVector3& a, const CVector3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Bytes are written one by one, low byte first, so the format depends on neither the machine's
// byte order nor struct padding.
void RadarBlip::Write(uint8_t* out) const {
    out[0] = uint8_t(x);
    out[1] = uint8_t(x >> 8);
    out[2] = uint8_t(y);
    out[3] = uint8_t(y >> 8);
    out[4] = kind;
    out[5] = team;
}

RadarBlip RadarBlip::Read(const uint8_t* in) {
    RadarBlip b;
    b.x = uint16_t(in[0] | (in[1] << 8));
    b.y = uint16_t(in[2] | (in[3] << 8));
    b.kind = in[4];
    b.team = in[5];
    return b;
}

RadarBlip MakeRadarBlip(const RadarMarker& marker) {
    RadarBlip blip;
    CGameWorld* world = GetCurrentWorld();
    // Without a position, world or octree the blip keeps x and y at 0. Likewise the team stays 0
    // when the owner is not a team.
    if (marker.position && world && world->octree.root) {
        const CBoundingBox& box = world->octree.root->box;
        blip.x = Quantise(marker.position->x, box.minimum.x, box.maximum.x);
        blip.y = Quantise(marker.position->y, box.minimum.y, box.maximum.y);
    }
    blip.kind = uint8_t(marker.kind);
    if (world)
        if (auto* team = dynamic_cast<CTeam*>(world->GetObjectById(marker.owner))) blip.team = uint8_t(team->teamIndex);
    return blip;
}

void CollectRadarBlips(const std::map<uint32_t, RadarMarker>& markers, CPlayer* player, std::vector<RadarBlip>& out) {
    std::vector<RadarViewPoint> views;
    if (player) player->CollectViewPoints(views);
    CGameWorld* world = GetCurrentWorld();
    for (const auto& [id, marker] : markers) {
        // Always-visible markers skip the view loop, so they appear even for a player without an
        // avatar.
        bool seen = marker.visibility == radar::kAlways;
        for (size_t i = 0; !seen && marker.position && i < views.size(); ++i) {
            const RadarViewPoint& view = views[i];
            if (view.range * view.range < DistanceSquared(view.position, *marker.position)) continue;
            if (marker.visibility == radar::kInRange) {
                seen = true;
            } else if (marker.visibility == radar::kInSight && world) {
                RayInfo ray(view.position, *marker.position);
                CBoundedObject* hit = nullptr;
                // MarchRay returning false means nothing blocked the line. The loop ends at the
                // first view that sees the marker, so a marker yields one blip at most.
                seen = !world->octree.MarchRay(ray, &hit, radar::kSightBlockers, false, 0.5f, 0);
            }
        }
        if (seen) out.push_back(MakeRadarBlip(marker));
    }
}

bool ReadRadarBlipMessage(const WorldMessage& message, std::vector<RadarBlip>& out) {
    out.clear();
    if (!message.Has(7, 4)) return false;
    const uint32_t count = message.U32(7);
    // The product is computed in size_t, and out grows only once the data is known to be there, so
    // a count larger than the record allocates nothing.
    const uint8_t* data = message.Bytes(11, size_t(count) * radar::kBlipSize);
    if (!data) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = RadarBlip::Read(data + size_t(i) * radar::kBlipSize);
    return true;
}

WorldMessage BuildRadarBlipMessage(CGameWorld& world, const std::vector<RadarBlip>& blips, size_t maxSize) {
    constexpr size_t kHeader = 11;
    maxSize = std::min<size_t>(maxSize, 0xFFFF);
    // The message size must fit 16 bits. A limit of 100 leaves 89 bytes after the header, hence 14
    // blips and a 95-byte message.
    const size_t count = maxSize > kHeader ? std::min(blips.size(), (maxSize - kHeader) / radar::kBlipSize) : 0;
    WorldMessage m = world.NewMessage(uint16_t(kHeader + count * radar::kBlipSize), 1, SessionMsg::RadarBlips);
    m.PutU32(7, uint32_t(count));
    for (size_t i = 0; i < count; ++i) blips[i].Write(m.Data() + kHeader + i * radar::kBlipSize);
    return m;
}

CRadarClient::~CRadarClient() { delete texture; }

void CRadarClient::SetBlips(const RadarBlip* list, size_t count) {
    blips.assign(list, list + count);
    age = 0.0f;
}

void CRadarClient::ScaleRange(float factor) { range = std::clamp(range * factor, 10.0f, 1000.0f); }
