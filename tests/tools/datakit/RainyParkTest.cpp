// The rainy park as the data kit writes it, loaded and run headless as a player starts it, from
// the build camera: its fountain plays inside its bounds, and the trigger over the park holds the
// build camera wherever the player turns it, so the park's message and rain sound start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/effects/AttachObject.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/StaticTerrainAttachment.h"
#include "engine/effects/Triggers.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kLeJardin = 7;
constexpr int kTicksPerSecond = 30;

class RainyPark : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "terrain/France/terrain.mesh")) GTEST_SKIP() << "the data is not built";
        // The level writes its caches beside its files: a copy of it, the rest as it is.
        for (const auto& entry : fs::directory_iterator(generated))
            if (entry.path().filename() != "terrain")
                fs::create_directory_symlink(entry.path(), data.Path() + "/" + entry.path().filename().string());
        fs::create_directories(fs::path(data.Path()) / "terrain");
        fs::copy(generated / "terrain/France", fs::path(data.Path()) / "terrain/France", fs::copy_options::recursive);
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        ASSERT_TRUE(game->Run(3));
        park = dynamic_cast<CSkatePark*>(game->World());
        ASSERT_NE(park, nullptr);
        ASSERT_TRUE(StartLevel(kLeJardin));
        // The level gave the panel its line, where the session's texts and the triggered texts go.
        CSessionManager* session = park->GetSessionManager();
        ASSERT_TRUE(session && session->messagePanel && session->messagePanel->uiManager);
        ASSERT_GT(session->messagePanel->uiManager->GetCount(), 0);
        panelLine = dynamic_cast<CUITextField*>(session->messagePanel->uiManager->GetElement(0));
        ASSERT_NE(panelLine, nullptr);
        ASSERT_TRUE(game->Run(kTicksPerSecond));
        ASSERT_NE(park->gameLogic, nullptr);
    }
    CCameraView* View() const {
        CGenericCam* camera = park->GetActiveCamera();
        return camera ? camera->view : nullptr;
    }
    // The effects the level's terrain carries, of the kind asked for.
    template <typename Kind>
    std::vector<Kind*> Effects() const {
        std::vector<Kind*> out;
        for (uint32_t id = 1; id < park->nextObjectId; ++id)
            if (auto* carrier = dynamic_cast<CStaticTerrainAttachment*>(park->GetObjectById(id)))
                for (CAttachObject* effect : carrier->attachObjects)
                    if (auto* kind = dynamic_cast<Kind*>(effect)) out.push_back(kind);
        return out;
    }
    // How often the panel's line shows the text.
    size_t Shown(const std::string& text) const {
        std::string shown;
        for (int line = 0; line < panelLine->GetLineCount(); ++line) shown += panelLine->GetLineText(line);
        size_t n = 0;
        for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
        return n;
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
    CUITextField* panelLine = nullptr;  // the panel's
};

TEST_F(RainyPark, TheFountainPlaysFromTheBuildViewInsideItsBounds) {
    ASSERT_NE(View(), nullptr);
    EXPECT_TRUE(View()->orthographic) << "the level starts in the build view";
    ASSERT_TRUE(game->Run(3 * kTicksPerSecond));
    const std::vector<CAttachParticleSystem*> systems = Effects<CAttachParticleSystem>();
    ASSERT_EQ(systems.size(), 1u);
    CParticleSystem* fountain = systems[0]->system;
    ASSERT_NE(fountain, nullptr);
    EXPECT_GT(fountain->activeCount, 100u);
    // An effect is drawn only while its bounds are in view: they hold the whole jet.
    CBoundingBox bounds;
    systems[0]->GetBounds(bounds);
    size_t outside = 0;
    fountain->ForEachActive([&](ParticleRecord& p, int32_t) { outside += !bounds.ContainsBox(CBoundingBox(p.position, p.position)); });
    EXPECT_EQ(outside, 0u) << "of " << fountain->activeCount;
}

TEST_F(RainyPark, TheBuildCameraIsOverTheParkWhereverItTurns) {
    CTrigger* overThePark = FindTriggerById(1);
    ASSERT_NE(overThePark, nullptr);
    EXPECT_EQ(overThePark->value, 1.0f);
    EXPECT_EQ(GetTriggerValueById(2), 0.0f);
    CGameLogic& logic = *park->gameLogic;
    // Round the park in quarter turns, tilted down as far as it goes and up as far as it goes.
    for (float tilt : {-0.15707964f, 0.15707964f}) {
        for (int step = 0; step < 8; ++step) logic.TiltCamera(tilt);
        for (int quarter = 0; quarter < 4; ++quarter) {
            for (int step = 0; step < 6; ++step) logic.TurnCamera(0.2617994f);
            ASSERT_TRUE(game->Run(2));
            EXPECT_EQ(overThePark->value, 1.0f) << "tilt " << tilt << ", quarter " << quarter << ", camera at "
                                                << View()->translation.x << ", " << View()->translation.y << ", "
                                                << View()->translation.z;
        }
    }
    // The park's message is shown at once, and once only, though the trigger holds for minutes.
    EXPECT_EQ(Shown("Rain over Le Jardin: mind the slick gravel!"), 1u);
    ASSERT_TRUE(game->Run(70 * kTicksPerSecond));
    EXPECT_EQ(Shown("Rain over Le Jardin: mind the slick gravel!"), 1u);
}

}  // namespace
