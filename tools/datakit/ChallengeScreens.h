// The pictures of the challenge and in-game screens: the victory banner, the end of the game,
// the tutorial's slides, the hints panel and the letter box; and the victory music.
#pragma once

#include <string>

#include "tools/datakit/Layout.h"

namespace datakit {

// The hints panel's buttons, placed from the panel's top-left corner.
constexpr ButtonPlace kHintButtons[] = {
    {"prev", "< Prev", 42, 216, 131, 241},
    {"close", "Close", 150, 216, 239, 241},
    {"next", "Next >", 258, 216, 347, 241},
};
constexpr int kHintPanelWidth = 390;
constexpr int kHintPanelHeight = 256;
// Slides of the tutorial; its picture has one frame more, which only marks the end.
constexpr int kTutorialSlides = 5;

bool WriteChallengeScreens(const std::string& dataFolder);

}  // namespace datakit
