// The screen fixture with the park as the game world, an in-game logic that is not on the stack,
// and a challenge of any kind to hand it.
#pragma once

#include "ScreenTestSupport.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/WorldServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"

namespace screentest {

class FakeChallenge : public CChallengeLogic {
public:
    FakeChallenge(int32_t k, int32_t target, bool takesInput = false) : target(target), takesInput(takesInput) {
        kind = k;
    }
    void Setup() override {}
    bool IsGoalReached() override { return false; }
    bool SpawnsVisitors() override { return true; }
    bool AllowsSponsorships() override { return true; }
    bool AllowsSelling() override { return true; }
    bool AllowsBuilding() override { return true; }
    bool CountsAsCompleted() override { return true; }
    bool TakesOverInput() override { return takesInput; }
    void ForceWin() override {}
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    int32_t GetTargetValue() const override { return target; }
    int32_t target = 0;
    bool takesInput = false;
};

class ParkScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        world.reset();
        auto owned = std::make_unique<CSkatePark>(nullptr, nullptr);
        park = owned.get();
        world = std::move(owned);
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        // The message panel was one of those layers.
        if (CSessionManager* session = park->GetSessionManager()) session->messagePanel = nullptr;
        SetCurrentWorld(park);
        park->gameLogic = &logic;
        StaticSkateSettings().width = 640;
        StaticSkateSettings().height = 480;
    }
    void TearDown() override {
        park->gameLogic = nullptr;
        SetCurrentWorld(nullptr);
        ScreenTest::TearDown();
    }
    // The question's picture of 320 x 160 with Yes and No in its bottom half.
    void SaveConfirmationBank() {
        CSpriteBankWriter question;
        question.AddSprite(Picture(question, "Background", 3, 0, 0, 320, 160));
        question.AddSprite(Picture(question, "Yes", 3, 40, 104, 100, 36));
        question.AddSprite(Picture(question, "No", 3, 180, 104, 100, 36));
        Save(question, "data/ui/confirmation/confirmation.bin");
    }
    // Every layer marked on the stack goes, as the world's next pass would do.
    void EraseMarked() {
        for (size_t i = world->layers.size(); i-- > 0;)
            if (world->layers[i]->IsDestroyPending()) {
                delete world->layers[i];
                world->layers.erase(world->layers.begin() + long(i));
            }
    }

    CSkatePark* park = nullptr;
    CGameLogic logic;
};

}  // namespace screentest
