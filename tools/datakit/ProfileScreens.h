// The banks of the screens of a player's progress: the profile choice and its naming dialog, the
// load and save screens and the settings screen. The places of their buttons are shared with the
// tests that click them.
#pragma once

#include <string>

#include "tools/datakit/Layout.h"

namespace datakit {

constexpr ButtonPlace kProfileNew = {"new_button", "New", 60, 200, 259, 239};
constexpr ButtonPlace kProfileDelete = {"delete_button", "Delete", 60, 250, 259, 289};
constexpr ButtonPlace kProfileOk = {"ok_button", "Play", 60, 340, 259, 379};
constexpr ButtonPlace kProfileQuit = {"quit_button", "Back", 60, 400, 259, 439};
// The profile list's first row starts at this top (the list's area).
constexpr int32_t kProfileListLeft = 342;
constexpr int32_t kProfileListTop = 180;

// The naming dialog stands in the top-left corner, around its name field.
constexpr int32_t kNamingWidth = 290;
constexpr int32_t kNamingHeight = 120;
constexpr ButtonPlace kNamingOk = {"OK_button", "OK", 26, 72, 135, 105};
constexpr ButtonPlace kNamingCancel = {"cancel_button", "Cancel", 152, 72, 261, 105};

constexpr ButtonPlace kLoadLoad = {"LoadButton", "Load", 60, 250, 259, 289};
constexpr ButtonPlace kLoadDelete = {"DeleteButton", "Delete", 60, 320, 259, 359};
constexpr ButtonPlace kLoadCancel = {"CancelButton", "Cancel", 60, 400, 259, 439};
constexpr int32_t kLoadListTop = 178;

// On a 640 x 480 window; the screen moves them all by its centring offset.
constexpr ButtonPlace kSaveSave = {"SaveButton", "Save", 60, 250, 259, 289};
constexpr ButtonPlace kSaveDelete = {"DeleteButton", "Delete", 60, 320, 259, 359};
constexpr ButtonPlace kSaveCancel = {"CancelButton", "Cancel", 60, 400, 259, 439};
constexpr int32_t kSaveNameLeft = 346, kSaveNameTop = 171;
constexpr int32_t kSaveListTop = 215;

constexpr ButtonPlace kSettingsOk = {"OkButton", "OK", 440, 420, 599, 459};
// The groups' buttons in id order (2 to 23).
constexpr ButtonPlace kSettingsButtons[] = {
    {"Low", "Low", 200, 90, 289, 119},
    {"Medium", "Medium", 300, 90, 389, 119},
    {"High", "High", 400, 90, 489, 119},
    {"Button_Color_High", "16 bit", 200, 140, 289, 169},
    {"Button_Color_True", "32 bit", 300, 140, 389, 169},
    {"640x480", "640x480", 200, 190, 289, 219},
    {"800x600", "800x600", 300, 190, 389, 219},
    {"1024x768", "1024x768", 400, 190, 509, 219},
    {"Sound_Off", "Off", 200, 240, 249, 269},
    {"Sound1", "1", 260, 240, 309, 269},
    {"Sound2", "2", 320, 240, 369, 269},
    {"Sound3", "3", 380, 240, 429, 269},
    {"Sound4", "4", 440, 240, 489, 269},
    {"Sound5", "5", 500, 240, 549, 269},
    {"Music_Off", "Off", 200, 290, 249, 319},
    {"Music1", "1", 260, 290, 309, 319},
    {"Music2", "2", 320, 290, 369, 319},
    {"Music3", "3", 380, 290, 429, 319},
    {"Music4", "4", 440, 290, 489, 319},
    {"Music5", "5", 500, 290, 549, 319},
    {"VertexLightingButton", "Vertex", 200, 340, 309, 369},
    {"LightmapLighting", "Light maps", 320, 340, 449, 369},
};

// The statistics strip, relative to its corner; the page screen's picture and its buttons,
// relative to the picture's corner.
constexpr ButtonPlace kStatsPages[] = {
    {"current", "Current", 4, 4, 115, 29},
    {"cumulative", "Cumulative", 4, 34, 115, 59},
    {"exhibition", "Exhibition", 4, 64, 115, 89},
    {"admission", "Admission", 4, 94, 115, 119},
};
constexpr int32_t kStatsMenuWidth = 120, kStatsMenuHeight = 124;
constexpr int32_t kStatsScreenWidth = 284, kStatsScreenHeight = 420;
constexpr ButtonPlace kStatsClose = {"close", "Close", 94, 388, 189, 413};
constexpr ButtonPlace kStatsLower = {"lowerprice", "-", 20, 55, 49, 78};
constexpr ButtonPlace kStatsRaise = {"raiseprice", "+", 180, 55, 209, 78};

// The sponsors' strip under the tool bar, relative to its corner: one logo a sponsor, the question
// mark covering the same cell; the offer's picture (one frame a sponsor) with its OK button and the
// payment's box, relative to the picture's corner.
constexpr int32_t kSponsorMenuWidth = 45, kSponsorMenuHeight = 170;
constexpr int32_t kSponsorLogoLeft = 2, kSponsorLogoTop = 9, kSponsorLogoStep = 40;
constexpr int32_t kSponsorLogoWidth = 41, kSponsorLogoHeight = 37;
constexpr int32_t kSponsorNoticeWidth = 330, kSponsorNoticeHeight = 262;
constexpr ButtonPlace kSponsorNoticeOk = {"ok", "OK", 115, 222, 214, 251};

bool WriteProfileScreenBanks(const std::string& dataFolder);

}  // namespace datakit
