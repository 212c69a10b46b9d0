// The real game with a facility category whose id lies past the facility bank: the level still
// loads and runs, the category's items are left out with a line in the log, and nothing else of
// the catalogue is disturbed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using parktest::LevelUnderXvfb;
namespace fs = std::filesystem;

TEST_F(LevelUnderXvfb, AFacilityCategoryPastItsBankIsLeftOutAndTheParkLoads) {
    const fs::path ini = folder / "data/objects/facilities.ini";
    std::string text = testsupport::ReadTextFile(ini);
    const size_t at = text.rfind("CategoryID=1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 12, "CategoryID=10");
    fs::remove(ini);
    temp.Put("data/objects/facilities.ini", text);

    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    EXPECT_NE(Log().find("of category 10 lies outside its bank and is left out"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("is taken already"), std::string::npos) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
