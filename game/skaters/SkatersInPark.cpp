/*
 * Connects the skaters to park files and level loading. InstallSkatersInPark hands over the
 * callbacks; from then on a save writes a count followed by one record per listed skater, and a
 * load creates that many skaters, each of which adds itself to the world in its Read.
 */
#include "game/skaters/SkatersInPark.h"

#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkFile.h"
#include "game/park/SkaterList.h"
#include "game/skaters/Skater.h"
#include "game/skaters/ThoughtQueue.h"
#include "platform/ByteStream.h"

namespace {

void WriteSkatersPart(std::vector<uint8_t>& out) {
    std::vector<CSkater*>& skaters = GetSkaterList();
    platform::AppendU32(out, uint32_t(skaters.size()));
    for (CSkater* s : skaters) s->Write(out);
}

bool ReadSkatersPart(platform::ByteReader& in, std::string& why) {
    const uint32_t n = in.U32();
    // Each record starts with a 4-byte version, so 10 skaters need at least 40 bytes; an
    // impossible count is turned down before anything is allocated.
    if (!in.Ok() || !in.Has(size_t(n) * 4)) return (why = "skater count beyond the file"), false;
    for (uint32_t i = 0; i < n; ++i) {
        auto* skater = new CSkater;
        if (!skater->Read(in) || !in.Ok()) {
            CGameWorld* world = GetCurrentWorld();
            // A skater the world already knows is marked, since deleting it directly would leave
            // the world with a dangling pointer.
            if (world && skater->id != kNoObjectId && world->GetObjectById(skater->id) == skater)
                skater->MarkForDestroy();
            else
                delete skater;
            return (why = "skater record " + std::to_string(i) + " cannot be read"), false;
        }
    }
    return true;
}

}  // namespace

void InstallSkatersInPark() {
    SetParkFileSkatersPart({WriteSkatersPart, ReadSkatersPart,
                            [](CGameObject* object) { return dynamic_cast<CSkater*>(object) != nullptr; }});
    SetLevelTextureLoader(LoadThoughtBubbleTextures);
}
