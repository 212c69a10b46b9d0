// A generated career park started in the real program without a screen, and a challenge started
// on it the way the career starts one: the fixture of the level tests of the challenges.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace leveltest {

constexpr int32_t kCalifornia = 3;
constexpr int32_t kChina = 5;  // a career park with a fly-over

class CareerLevel : public ::testing::Test {
protected:
    // California with its generated data; skipped when the data lacks the named file.
    void StartCalifornia(const char* neededFile) { StartPark(kCalifornia, "California", neededFile); }
    // A career park by its terrain index and folder.
    void StartPark(int32_t terrain, const char* folder, const char* neededFile) {
        const std::filesystem::path generated = testsupport::GeneratedDataFolder();
        if (!std::filesystem::exists(generated / "terrain" / folder / neededFile)) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {folder});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, terrain);
        ASSERT_NE(park, nullptr);
    }
    template <class T>
    T* Start(int32_t kind, const char* parameters) {
        auto* challenge = dynamic_cast<T*>(CreateChallengeLogic(kind, parameters));
        EXPECT_NE(challenge, nullptr);
        park->PushLayer(challenge);
        EXPECT_TRUE(game->Run(2));
        return challenge;
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

}  // namespace leveltest
