#include <gtest/gtest.h>

#include <memory>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "game/park/SkateSettings.h"

namespace {

// An object whose 16-byte state goes to every player in every cycle.
class Chatty : public CGameObject {
public:
    Chatty() { flags = ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal | ObjectFlags::SendsStateUpdates; }
    float GetDistanceTo(CPlayer*) override { return 0.0f; }
    WorldMessage BuildCreateMessage(bool) override {
        return GetCurrentWorld()->NewMessage(16, id, msg::kTypeCreateReplica);
    }
};

// The update interval after one full cycle of 32 updates with 50 objects (800 bytes an update),
// for a player on a 64000 bit/s line (a budget of 4000 bytes/s).
float IntervalAfterOneCycle(uint32_t networkBudget) {
    CSkateSettings* settings = GetSkateSettings();
    const uint32_t saved = settings->networkBandwidth;
    settings->networkBandwidth = networkBudget;
    auto world = std::make_unique<CGameWorld>(nullptr, nullptr);
    CSessionManager* session = world->GetSessionManager();
    session->BeginSession(3, 4, true, true, false, nullptr, nullptr, false, false);
    world->mode = WorldMode::Server;
    for (int i = 0; i < 50; ++i) world->AddObject(new Chatty);
    auto* player = new CPlayer;
    player->Setup("Remote", session->GetTeamId(1), 5, 64000);
    world->AddObject(player);
    for (int i = 0; i < 32; ++i) player->SendUpdate(player->updateInterval);
    const float interval = player->updateInterval;
    world->mode = WorldMode::Local;
    settings->networkBandwidth = saved;
    return interval;
}

TEST(PlayerStreaming, TheRateIsTheSmallerOfThePlayersBudgetAndTheSettingsShare) {
    // 25600 bytes over 32 updates: at 4000 bytes/s (the player's budget, below 100000 / 16)...
    EXPECT_FLOAT_EQ(IntervalAfterOneCycle(100000), 0.2f);
    // ... and at 16000 / 16 = 1000 bytes/s once the settings' budget is the smaller.
    EXPECT_FLOAT_EQ(IntervalAfterOneCycle(16000), 0.8f);
}

}  // namespace
