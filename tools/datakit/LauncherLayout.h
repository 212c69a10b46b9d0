// Where the launcher's bank puts its buttons and panel, shared by the generator and the tests
// that check the launcher's window. Rectangles are inclusive pixels of the 400 x 300 window.
#pragma once

#include <cstdint>

namespace datakit {

struct LauncherButtonPlace {
    const char* sprite;
    const char* label;
    uint32_t rgb;  // the button's colour at the middle of its face, normal state
    int32_t left, top, right, bottom;
};

constexpr int32_t kLauncherWidth = 400;
constexpr int32_t kLauncherHeight = 300;

constexpr LauncherButtonPlace kLauncherButtons[] = {
    {"Play", "Play", 0x2E9E44, 236, 62, 383, 99},
    {"Tervane", "Tervane Web Site", 0x2F6FC0, 236, 108, 383, 139},
    {"Orvandel", "Orvandel Web Site", 0x2F6FC0, 236, 148, 383, 179},
    {"Update", "Check for Updates", 0xD08A1E, 236, 188, 383, 219},
    {"Exit", "Exit", 0xB8322E, 236, 236, 383, 267},
};

// The update status panel and its OK button.
constexpr int32_t kStatusPanelLeft = 20, kStatusPanelTop = 20, kStatusPanelRight = 379,
                  kStatusPanelBottom = 279;
constexpr int32_t kStatusOkLeft = 160, kStatusOkTop = 245, kStatusOkRight = 239, kStatusOkBottom = 270;

}  // namespace datakit
