// Every generated button keeps its label inside its own face: no letter reaches the frame, at
// any window size the screens are drawn at (the pictures are the same, only moved).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "platform/FileSystem.h"
#include "tools/datakit/BuildScreens.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"
#include "tools/datakit/RidingData.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

struct Screen {
    const char* bank;
    std::vector<datakit::ButtonPlace> buttons;
};

struct View {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(640 * 480, 0);
    CImageView view;
    View() {
        view.bits = reinterpret_cast<uint8_t*>(pixels.data());
        view.width = 640;
        view.height = 480;
        view.pitch = 640 * 2;
        view.bitsPerPixel = 15;
    }
    uint16_t At(int x, int y) const { return pixels[size_t(y) * 640 + size_t(x)]; }
};

// The hover frame (frame 1) drawn on a cleared 640 x 480 view: inside the two-pixel frame, the
// columns next to the left and right edges hold nothing but the face's own colour.
std::string InkAtTheEdges(CSprite& sprite, const datakit::ButtonPlace& place) {
    View v;
    sprite.SetFrame(1);
    sprite.Draw(v.view, 0, 0, false);
    auto at = [&](int x, int y) { return v.At(x, y); };
    const uint16_t face = at(place.left + 2, place.top + 2);
    std::string found;
    for (int x : {place.left + 2, place.left + 3, place.right - 3, place.right - 2})
        for (int y = place.top + 2; y <= place.bottom - 2; ++y)
            if (at(x, y) != face) found += " (" + std::to_string(x - place.left) + "," + std::to_string(y - place.top) + ")";
    return found;
}

TEST(DatakitButtonLabels, EveryLabelFitsItsButton) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    using datakit::ButtonPlace;
    const Screen screens[] = {
        {"ui/maintoolbar/maintoolbar.bin", {std::begin(datakit::kMainToolBarTools), std::end(datakit::kMainToolBarTools)}},
        {"ui/mainscreen/main.bin", {std::begin(datakit::kMainMenuButtons), std::end(datakit::kMainMenuButtons)}},
        {"ui/SettingsScreen/SettingsScreen.bin", {std::begin(datakit::kSettingsButtons), std::end(datakit::kSettingsButtons)}},
        {"ui/statsmenu/statsmenu.bin", {std::begin(datakit::kStatsPages), std::end(datakit::kStatsPages)}},
        {"ui/statsscreen/statsscreen.bin", {datakit::kStatsClose, datakit::kStatsRaise, datakit::kStatsLower}},
        {"ui/exhibition/NEWexhibition.bin",
         {datakit::kExhibitionButtons[0], datakit::kExhibitionButtons[1], datakit::kCameraButtons[0],
          datakit::kCameraButtons[1], datakit::kCameraButtons[2], datakit::kCameraButtons[3]}},
    };
    for (const Screen& s : screens) {
        CSpriteBank bank;
        ASSERT_NE(bank.Load(Data(s.bank).c_str()), 0) << s.bank;
        for (const ButtonPlace& place : s.buttons) {
            CSprite* sprite = bank.CreateSprite(place.sprite);
            ASSERT_NE(sprite, nullptr) << s.bank << " " << place.sprite;
            EXPECT_EQ(InkAtTheEdges(*sprite, place), "") << s.bank << ": \"" << place.label << "\" reaches its edge";
        }
    }
}

// A piece's or a stand's popup in the bottom-right corner of a 640 x 480 screen, with its
// buttons, leaves the heads-up display's money, rating and skater count in sight.
TEST(DatakitButtonLabels, PopupsLeaveTheMoneyInSight) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    CSpriteBank bank;
    ASSERT_NE(bank.Load(Data("ui/piecePopup/piecePopup.bin").c_str()), 0);
    // The display's fields on 640 x 480: its origin is (0, -4).
    const struct {
        const char* field;
        int left, top, right, bottom;
    } fields[] = {{"money", 364, 444, 422, 461}, {"rating", 423, 444, 475, 475}, {"skaters", 378, 458, 449, 475}};
    for (const char* panel : {"Background", "structure"}) {
        CSprite* picture = bank.CreateSprite(panel);
        ASSERT_NE(picture, nullptr) << panel;
        const bool piece = std::string(panel) == "Background";
        const int x0 = 640 - picture->GetWidth() - 10, y0 = 480 - picture->GetHeight() - 10;
        View v;
        picture->Draw(v.view, x0, y0, false);
        ASSERT_NE(v.At(x0 + 200, y0 + 20), 0) << panel << " draws nothing";
        ASSERT_NE(v.At(x0 + 100, 466), 0) << panel << " does not reach the corner";
        for (const char* name : {"Button_SkateCam", "Button_ShowLinks", "Button_Move", "Button_Sell", "Button_Clone"})
            if (CSprite* tool = bank.CreateSprite(name)) tool->Draw(v.view, x0, piece ? y0 - 68 : y0, false);
        for (const char* name : {"Close", "LowerPrice", "RaisePrice"}) {
            if (piece && std::string(name) != "Close") continue;
            if (CSprite* button = bank.CreateSprite(name)) button->Draw(v.view, x0, y0, false);
        }
        for (const auto& f : fields) {
            int covered = 0;
            for (int y = f.top; y <= f.bottom; ++y)
                for (int x = f.left; x <= f.right; ++x) covered += v.At(x, y) != 0;
            EXPECT_EQ(covered, 0) << panel << " covers the " << f.field;
        }
    }
}

}  // namespace
