/*
 * Draws the career map's sprite bank and writes the challenge list of each location. Every picture
 * is painted on a Canvas, encoded with Block and added to the bank as an image, which a sprite
 * frame then places on the screen. A location's number from 0 to 6 indexes both kCareerLocations
 * and kLists, and CareerMapToTerrainIndex turns it into the park's terrain index, so the two
 * tables must keep the same order. WriteCareerData runs both halves and joins their results.
 */
#include "tools/datakit/CareerBanks.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "game/park/ParkServices.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

uint8_t Gold() { return Colour(255, 204, 0); }
uint8_t Navy() { return Colour(0, 0, 51); }

// Fills an ellipse by testing each pixel's distance from the centre, scaled so that the edge lies
// at 1. Pixels off the canvas are skipped. The radii are divisors and must not be zero; the
// smallest used here is the marker pin's 4.
void Blob(Canvas& c, int cx, int cy, int rx, int ry, uint8_t index) {
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            const double u = double(x - cx) / rx, v = double(y - cy) / ry;
            if (x >= 0 && y >= 0 && x < c.width && y < c.height && u * u + v * v <= 1.0)
                c.pixels[size_t(y) * size_t(c.width) + size_t(x)] = index;
        }
}

// Adds a canvas as a sprite with a single frame, its top left at (x, y).
void Still(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x, int y) {
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}});
}

// The map: sea, land masses in two greens with sand edges, and a compass.
Canvas CareerBackground() {
    Canvas c(640, 480, 0);
    c.Gradient(0x00, 0x1A, 0x33, 0x00, 0x40, 0x33);
    c.TextCentred("Career", 320, 8, 36, true, kWhite);
    c.Text("Win most of a park's challenges to open the next.", 306, 52, 13, false, Colour(204, 204, 204));
    // The map panel.
    const int mx0 = 300, my0 = 70, mx1 = 629, my1 = 410;
    c.Rect(mx0, my0, mx1, my1, Colour(0, 51, 102));
    for (int y = my0 + 20; y < my1; y += 40) c.Rect(mx0, y, mx1, y, Colour(0, 77, 128));
    for (int x = mx0 + 20; x < mx1; x += 40) c.Rect(x, my0, x, my1, Colour(0, 77, 128));
    const uint8_t sand = Colour(204, 178, 102), land = Colour(51, 128, 51), hills = Colour(102, 153, 51);
    struct Mass {
        int cx, cy, rx, ry;
    };
    const Mass masses[] = {{360, 150, 52, 58}, {372, 240, 30, 40}, {420, 300, 22, 50},  // the Americas
                           {520, 130, 52, 40}, {560, 100, 64, 28}, {575, 230, 50, 62},  // Europe and Asia
                           {510, 270, 28, 52}};                                         // Africa
    // Each layer is painted for all masses before the next begins. Painting mass by mass would
    // draw the sand edge of a later one across the land of an earlier one where they overlap, as
    // the masses at (520, 130) and (560, 100) do.
    for (const Mass& m : masses) Blob(c, m.cx, m.cy, m.rx + 3, m.ry + 3, sand);
    for (const Mass& m : masses) Blob(c, m.cx, m.cy, m.rx, m.ry, land);
    // Hills sit up and left of the centre: the first mass gets them at (347, 136) with radii 17
    // and 14.
    for (const Mass& m : masses) Blob(c, m.cx - m.rx / 4, m.cy - m.ry / 4, m.rx / 3, m.ry / 4, hills);
    // Has to follow the land, because the sand round the mass at (560, 100) reaches row 69, one
    // above the panel, and the frame covers it.
    c.Frame(mx0 - 4, my0 - 4, mx1 + 4, my1 + 4, 4, kWhite);
    c.Text("N", 606, 376, 14, true, Gold());
    c.Rect(610, 392, 612, 404, Gold());
    c.Rect(306, 388, 500, 404, Colour(0, 26, 51));
    // The key's words use lighter tints written out here, not the markers' own fills, so a change
    // to kCareerCompleteRgb, kCareerOpenRgb or kCareerLockedRgb does not reach them.
    c.Text("Complete", 312, 390, 12, true, Colour(102, 204, 102));
    c.Text("Open", 386, 390, 12, true, Colour(255, 153, 51));
    c.Text("Locked", 434, 390, 12, true, Colour(170, 170, 170));
    // The left column: the location's name, its challenges and the description.
    c.Text("Location", 34, 134, 16, true, Gold());
    c.Rect(30, 160, 224, 192, Navy());
    // The frame ends at x 226, just left of kCareerPrevious at 228.
    c.Frame(28, 158, 226, 194, 2, kWhite);
    // The list's first row, at kCareerListLeft and kCareerListTop (29, 201), starts 4 and 3 pixels
    // inside this box, so the two must move together.
    c.Rect(25, 198, 290, 368, Navy());
    c.Frame(21, 194, 294, 372, 4, kWhite);
    c.Text("Challenge", 34, 380, 16, true, Gold());
    c.Rect(29, 402, 290, 476, Navy());
    c.Frame(27, 400, 292, 478, 2, kWhite);
    return c;
}

// A location marker in its three button frames: normal, pointer over it, selected.
void AddLocationMarker(CSpriteBankWriter& bank, const ButtonPlace& place, const std::string& name, uint32_t rgb,
                       const char* state) {
    // The place's corners are inclusive, hence the added 1: Venice Beach, 306 to 411 by 150 to
    // 177, is 106 x 28.
    const int w = place.right - place.left + 1, h = place.bottom - place.top + 1;
    SpriteBankSprite sprite{name, {}};
    const uint8_t fill = Rgb(rgb);
    for (int frame = 0; frame < 3; ++frame) {
        Canvas c(w, h, fill);
        // The selected frame differs by a thicker edge and a gold pin as well as by its edge
        // colour.
        const uint8_t edge = frame == 0 ? Colour(0, 0, 0) : frame == 1 ? Gold() : kWhite;
        c.Frame(0, 0, w - 1, h - 1, frame == 2 ? 3 : 2, edge);
        // The pin, then the name and the state.
        Blob(c, 9, h / 2, 4, 4, frame == 2 ? Gold() : kWhite);
        // Both lines have fixed heights and are not shrunk to fit, so a longer name needs a wider
        // place in kCareerLocations.
        c.Text(place.label, 17, 2, 12, true, kWhite);
        c.Text(state, 17, 15, 9, false, frame == 1 ? Gold() : Colour(230, 230, 230));
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), place.left, place.top, w, h, 100.0f));
    }
    bank.AddSprite(std::move(sprite));
}

// One picture over the challenge list per location that can be locked (locations 1 to 6).
void AddLockedMarks(CSpriteBankWriter& bank) {
    // Location 0 has no picture, so the frame number is the location less one: frame 0 belongs to
    // Paris.
    SpriteBankSprite locked{"locked", {}};
    for (int location = 1; location < 7; ++location) {
        Canvas c(272, 180, Colour(26, 26, 26));
        c.Frame(0, 0, 271, 179, 3, Colour(153, 153, 153));
        const int cx = 136;
        const uint8_t steel = Colour(204, 204, 204);
        c.Rect(cx - 16, 22, cx + 16, 27, steel);
        c.Rect(cx - 16, 22, cx - 11, 52, steel);
        c.Rect(cx + 11, 22, cx + 16, 52, steel);
        // The padlock's body comes after the shackle and covers the ends of its legs, rows 48 to
        // 52.
        c.Rect(cx - 26, 48, cx + 26, 90, Gold());
        c.Rect(cx - 3, 60, cx + 3, 78, Colour(0, 0, 0));
        c.TextCentred("Locked", cx, 100, 22, true, kWhite);
        // Names the location before this one, so the picture for Paris asks for Venice Beach.
        c.TextCentred(std::string("Complete ") + kCareerLocations[location - 1].label, cx, 132, 14, false, Gold());
        c.TextCentred("to open this park", cx, 150, 14, false, Gold());
        locked.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, 272, 180, 1000.0f));
    }
    bank.AddSprite(std::move(locked));
}

bool WriteCareerBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Still(bank, "Background", CareerBackground(), 0, 0);
    AddButton(bank, kCareerCancel);
    AddButton(bank, kCareerStart);
    AddButton(bank, kCareerPrevious);
    AddButton(bank, kCareerNext);
    // The career state is part of the sprite's name and the pointer state is its frame, so each
    // location gets three sprites of three frames, such as "MAP_Locked_Paris".
    for (int i = 0; i < 7; ++i) {
        const ButtonPlace& p = kCareerLocations[i];
        AddLocationMarker(bank, p, std::string("MAP_Complete_") + p.sprite, kCareerCompleteRgb, "complete");
        AddLocationMarker(bank, p, std::string("MAP_Incomplete_") + p.sprite, kCareerOpenRgb, "open");
        AddLocationMarker(bank, p, std::string("MAP_Locked_") + p.sprite, kCareerLockedRgb, "locked");
    }
    Canvas cursor(258, 26, Colour(51, 102, 204));
    cursor.Frame(0, 0, 257, 25, 1, Gold());
    Still(bank, "cursor", cursor, 0, 0);
    AddLockedMarks(bank);
    return SaveBank(bank, dataFolder, "ui/CareerMode/CareerMode.bin");
}

// --- the challenge lists ---

struct ListedChallenge {
    const char* keyword;
    // Written to the file as it stands. It is text because some challenges take two numbers, as in
    // "90,10", and others one.
    const char* params;
};

// The first entry of the first list, money at 15000, repeats kFirstCashTarget in the header;
// change both together.
struct CareerList {
    // The number of wins that completes the location. It must not exceed the length of the list:
    // the first location asks 4 of 6, the fourth 4 of 5.
    int unlock;
    std::vector<ListedChallenge> challenges;
};

// By career location. A location is complete, and the next park opens, when most of its list is
// won: all but two at first, all but one from the fourth on. The career screen's list shows six
// rows, so no location lists more. The obstacle course takes its time
// limit and the coins to collect, the gem hunt its time limit and the seconds an extension coin
// adds, the exhibition the worst rank that still wins.
const CareerList kLists[7] = {
    {4, {{"money", "15000"}, {"flag", "0"}, {"threestar", "0"}, {"obstacle", "90,10"}, {"follow", "0"},
         {"exhibition", "9"}}},
    {3, {{"threestar", "0"}, {"money", "25000"}, {"gemhunter", "60,10"}, {"flag", "0"}, {"exhibition", "8"}}},
    {3, {{"fourstar", "0"}, {"obstacle", "100,15"}, {"money", "40000"}, {"flag", "0"}, {"follow", "0"}}},
    {4, {{"flag", "0"}, {"gemhunter", "75,8"}, {"fourstar", "0"}, {"money", "50000"}, {"exhibition", "6"}}},
    {4, {{"obstacle", "120,20"}, {"fivestar", "0"}, {"money", "75000"}, {"gemhunter", "70,8"}, {"follow", "0"}}},
    {4, {{"fivestar", "0"}, {"flag", "0"}, {"money", "100000"}, {"obstacle", "110,20"}, {"exhibition", "4"}}},
    {5, {{"money", "150000"}, {"gemhunter", "60,6"}, {"obstacle", "100,22"}, {"flag", "0"}, {"follow", "0"},
         {"exhibition", "2"}}},
};

bool WriteChallengeLists(const std::string& dataFolder) {
    bool ok = true;
    for (int location = 0; location < 7; ++location) {
        const char* folder = GetTerrainFolder(CareerMapToTerrainIndex(location));
        // A location without a terrain folder ends the run at once; lists already written stay on
        // disk.
        if (!folder) return false;
        // The table gives "data/terrain/..."; the data folder is "data" itself.
        const std::string level = dataFolder + "/" + std::string(folder).substr(5);
        // The result is not looked at here, since a folder that could not be made shows up as a
        // failed write below.
        platform::CreateDirectory(level);
        const CareerList& list = kLists[location];
        // The count comes from the table, and the numbered keys run from 0 to one less. In the
        // first location's file the fourth entry reads "challenge3=obstacle" and "params3=90,10".
        std::string text = "[Challenges]\r\nnum_challenges=" + std::to_string(list.challenges.size()) + "\r\n";
        for (size_t i = 0; i < list.challenges.size(); ++i) {
            text += "challenge" + std::to_string(i) + "=" + list.challenges[i].keyword + "\r\n";
            text += "params" + std::to_string(i) + "=" + list.challenges[i].params + "\r\n";
        }
        text += "unlock=" + std::to_string(list.unlock) + "\r\n";
        // A failed write is remembered but does not keep the remaining locations from being
        // written.
        ok &= platform::WriteWholeFile(level + "/challenge_list.ini", text.data(), text.size());
    }
    return ok;
}

}  // namespace

// Searches the locations for the terrain index, as the mapping is used from location to terrain.
// An index outside the career gives false. The keyword must match exactly, case included, and must
// not be null.
bool CareerParkHasChallenge(int32_t terrainIndex, const char* keyword) {
    for (int location = 0; location < 7; ++location) {
        if (CareerMapToTerrainIndex(location) != terrainIndex) continue;
        for (const ListedChallenge& c : kLists[location].challenges)
            if (std::string(c.keyword) == keyword) return true;
    }
    return false;
}

bool WriteCareerData(const std::string& dataFolder) {
    bool ok = WriteCareerBank(dataFolder);
    // The lists are written even when the bank has failed, and the result is then still false.
    ok &= WriteChallengeLists(dataFolder);
    return ok;
}

}  // namespace datakit
