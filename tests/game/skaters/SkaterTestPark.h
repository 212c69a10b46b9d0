// The section suites' park with skaters in it: a small skater mesh with its contact points made
// in memory and handed out for every skater mesh path, a manual clock, and spawning as the
// in-game layer does it.
#pragma once

#include <memory>

#include "engine/core/DebugFlags.h"
#include "game/park/GameLogic.h"
#include "engine/scene/NodeAnimState.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterList.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "tests/game/park/SectionTestPark.h"

namespace skatertest {

inline ShadedMesh*& SkaterMeshSlot() {
    static ShadedMesh* mesh = nullptr;
    return mesh;
}

inline std::unique_ptr<ShadedMesh> SkaterMesh() {
    auto mesh = MakeMesh(Floor(-0.3f, -0.2f, 0.3f, 0.2f, 0.0f), "skater");
    const struct {
        const char* name;
        CVector3 at;
    } contacts[] = {{"FrontContact", {0.3f, 0, -0.4f}},
                    {"backcontact", {-0.3f, 0, -0.4f}},
                    {"crashfrontcontact", {0, 0.3f, -0.4f}},
                    {"crashbackcontact", {0, -0.3f, -0.4f}}};
    for (const auto& c : contacts) {
        MeshAttachPoint a;
        a.id = 50000;
        a.xform.translation = c.at;
        a.SetBlob(c.name, uint32_t(std::strlen(c.name) + 1));
        mesh->attachPoints.push_back(a);
    }
    mesh->UpdateBounds();
    return mesh;
}

class SkaterPark : public sectiontest::TestPark {
public:
    explicit SkaterPark(int32_t width = kWidth, int32_t height = kHeight) : TestPark(width, height) {
        platform::SetClock(&clock);
        platform::srand(1);
        mesh = SkaterMesh();
        SkaterMeshSlot() = mesh.get();
        GetSkaterServices().findMesh = [](const char*) { return SkaterMeshSlot(); };
        park->dt = 0.033f;
        // The moves' names and categories, without animation tracks: every move ends at once.
        static const AnimTrackTable noTracks;
        BuildMoveTable("skater", &noTracks, nullptr);
        // The ground the skaters roll on.
        ground.mesh = terrain.get();
        BuildTerrainCollision(&park->octree, &ground, nullptr, 6, nullptr, false, false);
    }
    ~SkaterPark() {
        for (CSkater* s : std::vector<CSkater*>(GetSkaterList())) park->RemoveObjectById(s->CGameObject::id);
        ReleaseTerrainCollision(&ground, &park->octree);
        park.reset();
        GetSkaterList().clear();
        GetSkaterServices() = SkaterServices();
        SkaterMeshSlot() = nullptr;
        platform::SetClock(nullptr);
        ResetMoveTable();
    }

    // Standing on a square's corner node, as a path step would leave it.
    CSkater* SpawnAt(int32_t column, int32_t row) {
        const CVector3 at = Grid().GetSquare(column, row)->position + CVector3(0.0f, 0.0f, 0.45f);
        return logic.SpawnSkaterAtTransform(CXForm(at), false);
    }

    // One tick of the park as the in-game layer runs it.
    void Tick() {
        clock.Advance(33);
        park->time += 0.033;
        park->clock.Advance(0.033f);
        park->Tick(0.033f);
        logic.UpdateArrivals(0.033f);
        park->NormaliseMoney();
    }

    platform::ManualClock clock;
    CMeshInstance ground;
    std::unique_ptr<ShadedMesh> mesh;
    CGameLogic logic;
};

// A food stand two squares wide whose serving place lies on the square corner (column, row).
inline CSkatableFacility* PlaceStand(sectiontest::TestPark& p, int32_t column, int32_t row, float fee, float baseFee,
                                     uint32_t kind = ObjectKind::FoodStand, const char* target = "buy_food",
                                     int32_t slot = 20150) {
    CObjectDefinition* d = p.Define(slot, 2, 1, kind, 800.0, 0.0f);
    d->useFee = baseFee;
    const std::string node0 = std::string("skatenode 0 target ") + target + " action link dest 1 type walk";
    auto* stand = dynamic_cast<CSkatableFacility*>(
        p.PlaceNew(d, p.Mesh({{{0, 0, 0}, node0}, {{1, 0, 0}, "skatenode 1 link dest 0 type walk"}}), column, row));
    if (stand) stand->fee = fee;
    return stand;
}

}  // namespace skatertest
