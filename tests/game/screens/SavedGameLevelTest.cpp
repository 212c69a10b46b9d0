// Saved games of the generated levels in the real program, loaded in a later run than the one that
// saved them, as a player does after a restart: a free-play park, one with a sponsor's sign and one
// saved during a career challenge; and a park of one level loaded after another level was played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkFile.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/ProfileScreens.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;

// Grids of 40 x 40 and 48 x 44 squares.
constexpr int32_t kWarehouse = 0, kNewHouse = 1;
constexpr const char* kProfile = "tester";

class SavedGameLevel : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        for (const char* level : {"warehouse", "new_house"})
            if (!fs::exists(generated / "terrain" / level / "terrain.mesh")) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {"warehouse", "new_house"});
    }
    // A run of the program with the player's profile chosen, in a working folder of its own.
    void NewRun() {
        park = nullptr;
        game.reset();
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        ASSERT_TRUE(game->Run(3));
        park = dynamic_cast<CSkatePark*>(game->World());
        ASSERT_NE(park, nullptr);
        park->GetUserProfile().name = kProfile;
    }
    // Put down on the square, as the build hand leaves a piece.
    CSkatableSection* Place(CObjectDefinition* d, int32_t column, int32_t row, int32_t sponsorSlot = -1) {
        auto* section = new CSkatableSection;
        section->CreateBody(CXForm(park->grid->GetSquare(column, row)->position), d->meshResource, false);
        section->sponsorSlot = sponsorSlot;
        const int32_t id = int32_t(park->AddObject(section));
        section->SetDefinition(d, true);
        park->gameLogic->PlaceSection(id);
        return section;
    }
    // The saved game alone in the profile's folder, loaded from the load screen's list as the
    // player loads it: the row, then Load.
    bool LoadFromTheList(const std::vector<uint8_t>& file) {
        game->Folder().Put(std::string("profiles/") + kProfile + "/saved_games/mypark.sav", file);
        park->CloseAllLayers();
        if (!game->Run(1)) return false;
        park->PushLayer(new CLoadScreen);
        game->Click(400, datakit::kLoadListTop + 12);
        if (!game->Run(3)) return false;
        game->Click((datakit::kLoadLoad.left + datakit::kLoadLoad.right) / 2,
                    (datakit::kLoadLoad.top + datakit::kLoadLoad.bottom) / 2);
        return game->Run(5);
    }
    size_t Sections() const { return GetSectionList().size(); }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

// The three kinds of park a player saves, each built and saved in one run and loaded in the next.
TEST_F(SavedGameLevel, EveryKindOfSavedGameLoadsAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(NewRun());
    park = testsupport::StartGeneratedLevel(*game, kNewHouse);
    ASSERT_NE(park, nullptr);
    ASSERT_NE(park->gameLogic, nullptr);
    CObjectDefinition* piece = nullptr;
    for (const BuildCategory& category : GetObjectCatalogue().buildCategories)
        for (const BuildMenuItem& item : category.items)
            if (!piece) piece = GetObjectDefinition(category.categoryId, item.index, 0, CatalogueBank::Building);
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(GetSponsorDefinition(0), nullptr);

    Place(piece, 10, 10);
    ASSERT_TRUE(game->Run(2));
    const size_t freePlaySections = Sections();
    const std::vector<uint8_t> freePlay = BuildParkFile(ParkFilePart::SavedGame);
    Place(GetSponsorDefinition(0), 20, 12, 0);
    ASSERT_TRUE(game->Run(2));
    const std::vector<uint8_t> withSign = BuildParkFile(ParkFilePart::SavedGame);
    CChallengeLogic* challenge = CreateChallengeLogic(ChallengeKind::Cash, nullptr);
    ASSERT_NE(challenge, nullptr);
    park->PushLayer(challenge);
    ASSERT_TRUE(game->Run(2));
    const std::vector<uint8_t> duringChallenge = BuildParkFile(ParkFilePart::SavedGame);
    ASSERT_EQ(duringChallenge[4], ParkFilePart::SavedGame);

    const struct {
        const char* kind;
        const std::vector<uint8_t>& file;
        size_t sections;
    } saves[] = {{"free play", freePlay, freePlaySections},
                 {"a sponsor's sign", withSign, freePlaySections + 1},
                 {"a career challenge", duringChallenge, freePlaySections + 1}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.kind);
        ASSERT_NO_FATAL_FAILURE(NewRun());
        platform::DebugCapture log;
        ASSERT_TRUE(LoadFromTheList(save.file));
        EXPECT_EQ(log.Text().find("refused"), std::string::npos) << log.Text();
        ASSERT_NE(park->gameLogic, nullptr);
        EXPECT_EQ(park->terrainIndex, kNewHouse);
        EXPECT_EQ(Sections(), save.sections);
        EXPECT_EQ(park->grid->squareCount, 48 * 44);
        const bool hasSign = &save.file != &freePlay;
        int32_t signId = -1;
        for (CSkatableSection* s : GetSectionList())
            if (s->sponsorSlot == 0) signId = int32_t(s->CGameObject::id);
        EXPECT_EQ(signId >= 0, hasSign);
        EXPECT_EQ(park->gameState.sponsors[0].sponsorId, signId);
        const CChallengeLogic* running = park->gameLogic->currentChallenge;
        const bool inChallenge = &save.file == &duringChallenge;
        EXPECT_EQ(running ? running->kind : -1, inChallenge ? ChallengeKind::Cash : -1);
        // The heads-up display shows the challenge's goal, as it does when a challenge starts.
        CHeadsUpDisplay* hud = nullptr;
        for (CGameActionLayer* layer : park->layers)
            if (auto* h = dynamic_cast<CHeadsUpDisplay*>(layer); h && !h->IsDestroyPending()) hud = h;
        ASSERT_NE(hud, nullptr);
        bool goalShown = false;
        for (int i = 0; i < hud->GetUIManager()->GetCount(); ++i)
            goalShown = goalShown || hud->GetUIManager()->GetElement(i) == hud->goalField;
        EXPECT_EQ(goalShown, inChallenge);
    }
}

// A save of the house loaded after the warehouse was played in the same run: it is checked against
// the house's grid, not the warehouse's that stood last. A file the house cannot take sends the
// player back to the list with a box saying why, and nothing of it is left in the park.
TEST_F(SavedGameLevel, AParkOfOneLevelLoadsAfterAnotherWasPlayedAndAMisfitIsRefusedOnScreen) {
    ASSERT_NO_FATAL_FAILURE(NewRun());
    park = testsupport::StartGeneratedLevel(*game, kNewHouse);
    ASSERT_NE(park, nullptr);
    const std::vector<uint8_t> house = BuildParkFile(ParkFilePart::SavedGame);
    // The same park claiming the warehouse as its level: its grid record is the house's size.
    std::vector<uint8_t> misfit = house;
    misfit[8] = uint8_t(kWarehouse);

    ASSERT_NO_FATAL_FAILURE(NewRun());
    park = testsupport::StartGeneratedLevel(*game, kWarehouse);
    ASSERT_NE(park, nullptr);
    ASSERT_EQ(park->grid->squareCount, 40 * 40);
    {
        platform::DebugCapture log;
        ASSERT_TRUE(LoadFromTheList(house));
        EXPECT_EQ(log.Text().find("refused"), std::string::npos) << log.Text();
        ASSERT_NE(park->gameLogic, nullptr);
        EXPECT_EQ(park->terrainIndex, kNewHouse);
        EXPECT_EQ(park->grid->squareCount, 48 * 44);
    }

    platform::GetNullDisplayState()->lastMessageBox.clear();
    ASSERT_TRUE(LoadFromTheList(misfit));
    EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find("The park \"mypark\" cannot be loaded:\ngrid state for"),
              std::string::npos)
        << platform::GetNullDisplayState()->lastMessageBox;
    EXPECT_NE(dynamic_cast<CLoadScreen*>(game->TopLayer()), nullptr);
    EXPECT_EQ(park->gameLogic, nullptr);
    // The list is drawn by the menus' rasterizer again, not the level's.
    ASSERT_NE(GetCurrentRasterizer(), nullptr);
    EXPECT_TRUE(GetCurrentRasterizer()->IsSoftware());
    EXPECT_EQ(game->Folder().Get(std::string("profiles/") + kProfile + "/saved_games/mypark.sav"),
              std::string(misfit.begin(), misfit.end()));
}

// A save whose clock was damaged: a time that is no number is refused with the reason on screen;
// one absurdly late is brought into the park's day and the park runs on.
TEST_F(SavedGameLevel, ADamagedClockIsRefusedOrBroughtIntoTheDay) {
    ASSERT_NO_FATAL_FAILURE(NewRun());
    park = testsupport::StartGeneratedLevel(*game, kNewHouse);
    ASSERT_NE(park, nullptr);
    const std::vector<uint8_t> house = BuildParkFile(ParkFilePart::SavedGame);
    ASSERT_EQ(house[4], ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState);
    // Without a challenge the park state ends the file, and the clock's hour ends the state.
    auto withHour = [&](double hour) {
        std::vector<uint8_t> file = house;
        std::memcpy(file.data() + file.size() - 8, &hour, 8);
        return file;
    };

    ASSERT_NO_FATAL_FAILURE(NewRun());
    platform::GetNullDisplayState()->lastMessageBox.clear();
    ASSERT_TRUE(LoadFromTheList(withHour(std::nan(""))));
    EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find(
                  "The park \"mypark\" cannot be loaded:\npark state holds a number that is not finite"),
              std::string::npos)
        << platform::GetNullDisplayState()->lastMessageBox;
    EXPECT_NE(dynamic_cast<CLoadScreen*>(game->TopLayer()), nullptr);

    ASSERT_NO_FATAL_FAILURE(NewRun());
    ASSERT_TRUE(LoadFromTheList(withHour(1e300)));
    ASSERT_NE(park->gameLogic, nullptr);
    // Brought to the end of its day, it went on into the next one.
    uint32_t savedDay;
    std::memcpy(&savedDay, house.data() + house.size() - 12, 4);
    ASSERT_TRUE(game->Run(5));
    EXPECT_EQ(park->clock.day, savedDay % CSimClock::kDaysPerWeek + 1);
    EXPECT_LE(park->clock.hour, CSimClock::kDayEnd);
    EXPECT_GE(park->clock.hour, CSimClock::kDayStart);
}

}  // namespace
