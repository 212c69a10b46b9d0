#include "tools/datakit/ChallengeCourses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/ui/SpriteBankWriter.h"
#include "game/screens/ChallengeLocations.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/Levels.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;
constexpr int kFirstCareerPark = 3;  // California; the parks before it have no career
constexpr float kRideHeight = 0.5f;  // a collectable's spot above the ground, where a rider touches it

// Grid coordinates (metres from the park's corner) to the world, where the level loader puts the
// terrain's lowest corner at (1000, 1000, 1000).
struct ParkFrame {
    ParkPlace place;
    CVector3 shift;
    float W() const { return float(place.width); }
    float H() const { return float(place.height); }
    CVector3 At(float u, float v, float up = kRideHeight) const {
        return CVector3(place.x0 + u, place.y0 + v, place.ground + up) + shift;
    }
    CXForm Facing(float u, float v, const CVector3& direction) const {
        CXForm x(At(u, v, 0.45f));
        x.TurnToward(x.translation + direction, true);
        return x;
    }
};

bool FrameOf(const std::string& dataFolder, const LevelDesign& d, ParkFrame& out) {
    std::vector<uint8_t> bytes;
    const std::string path = dataFolder + "/terrain/" + d.folder + "/terrain.mesh";
    ShadedMesh terrain;
    if (!platform::ReadWholeFile(path, bytes) || !terrain.ParseFileImage(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "datakit: cannot read %s for its challenge places\n", path.c_str());
        return false;
    }
    out.place = PlaceOfLevel(d);
    out.shift = CVector3(1000.0f, 1000.0f, 1000.0f) - terrain.ComputeBounds().minimum;
    return true;
}

// Where every run starts: just inside the south edge, a third of the way along, facing north.
CXForm RunStart(const ParkFrame& f) { return f.Facing(f.W() * 0.3f, 5.0f, {0, 1, 0}); }

// Spots round an ellipse about the park's middle, clear of what stands in the middle.
std::vector<CVector3> Ring(const ParkFrame& f, int count, float share, float turn) {
    std::vector<CVector3> out;
    for (int i = 0; i < count; ++i) {
        const float a = turn + 2.0f * kPi * float(i) / float(count);
        out.push_back(f.At(f.W() * (0.5f + share * std::cos(a)), f.H() * (0.5f + share * std::sin(a))));
    }
    return out;
}

bool WriteFlags(const ParkFrame& f, const std::string& folder) {
    CFlagLocations flags;
    flags.start = RunStart(f);
    flags.flags = Ring(f, 5, 0.3f, -0.5f * kPi);
    return flags.WriteFlagLocations(folder + "/" + kFlagLocationsFile);
}

// A trail of coins from the start north and then east to the finish, stopwatches and red coins
// a little off the line, and the finish box round the trophy in the north-east.
bool WriteCoins(const ParkFrame& f, const std::string& folder) {
    CCoinLocations coins;
    coins.start = RunStart(f);
    const float u0 = f.W() * 0.3f, v0 = 5.0f, u1 = f.W() * 0.72f, v1 = f.H() * 0.72f;
    for (int i = 1; i <= 7; ++i) coins.coins.push_back(f.At(u0, v0 + (v1 - v0) * float(i) / 8.0f));
    for (int i = 1; i <= 5; ++i) coins.coins.push_back(f.At(u0 + (u1 - u0) * float(i) / 6.0f, v1));
    coins.stopwatches = {f.At(u0 + 3.0f, v0 + (v1 - v0) * 0.5f), f.At(u0 + (u1 - u0) * 0.5f, v1 - 3.0f)};
    coins.multiCoins = {f.At(u0 - 3.0f, v0 + (v1 - v0) * 0.75f), f.At(u0 + (u1 - u0) * 0.75f, v1 + 3.0f)};
    // The trophy stands at the box's middle, so the box reaches as far below the ground as above.
    coins.finishA = f.At(u1 + 2.0f, v1 - 2.0f, -2.5f);
    coins.finishB = f.At(u1 + 6.0f, v1 + 2.0f, 2.5f);
    return coins.WriteCoinLocations(folder + "/" + kCoinLocationsFile);
}

bool WriteGems(const ParkFrame& f, const std::string& folder) {
    CGemLocations gems;
    gems.start = RunStart(f);
    gems.gems = Ring(f, 6, 0.34f, 0.3f);
    gems.extendCoins = Ring(f, 4, 0.18f, 0.25f * kPi);
    return gems.SaveGemLocations(folder + "/" + kGemLocationsFile);
}

// The player in front, the nine competitors in a row behind, all facing north.
bool WriteExhibition(const ParkFrame& f, const std::string& folder) {
    CExhibitionLocations exhibition;
    exhibition.start = f.Facing(f.W() * 0.5f, 8.0f, {0, 1, 0});
    for (int i = 0; i < kExhibitionSkaterEntries; ++i)
        exhibition.skaters.push_back(f.Facing(f.W() * 0.5f + 2.5f * float(i - 4), 5.0f, {0, 1, 0}));
    return exhibition.WriteExhibitionStartLocations(folder + "/" + kExhibitionLocationsFile);
}

bool WriteLocationFiles(const std::string& dataFolder) {
    bool ok = true;
    for (int i = kFirstCareerPark; i < kLevelCount; ++i) {
        const LevelDesign& d = LevelDesigns()[i];
        ParkFrame f;
        if (!FrameOf(dataFolder, d, f)) {
            ok = false;
            continue;
        }
        const std::string folder = dataFolder + "/terrain/" + d.folder;
        ok &= WriteFlags(f, folder) && WriteCoins(f, folder) && WriteGems(f, folder) && WriteExhibition(f, folder);
    }
    return ok;
}

// ---- Screens ---------------------------------------------------------------------------------

uint8_t Gold() { return Colour(255, 204, 0); }

// A button drawn at its place on the backdrop, its three frames normal, hover and pressed.
void AddResultsButton(CSpriteBankWriter& bank, const char* name, const char* label, int x, int y) {
    AddButton(bank, ButtonPlace{name, label, x, y, x + 159, y + 39});
}

// A verdict banner across the top of the backdrop.
void AddVerdict(CSpriteBankWriter& bank, const char* name, const char* text, uint8_t fill, uint8_t ink) {
    const int w = 360, h = 56;
    Canvas c(w, h, fill);
    c.Frame(0, 0, w - 1, h - 1, 3, ink);
    c.TextCentred(text, w / 2, 12, 28, true, ink);
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), 100, 70, w, h, 1000.0f)}});
}

struct Figure {
    const char* caption;
    int left, top, right, bottom;  // the box the game writes the figure into
};

bool WriteResultsBank(const std::string& dataFolder, const char* path, const char* title, const char* second,
                      const char* secondLabel, const std::vector<Figure>& figures, int r, int g, int b) {
    constexpr int w = 560, h = 400;
    CSpriteBankWriter bank;
    // A panel of the challenge's colour with a darker well for the figures.
    Canvas c(w, h, Colour(r, g, b));
    c.Rect(24, 170, w - 25, 340, Colour(r / 2, g / 2, b / 2));
    c.Frame(0, 0, w - 1, h - 1, 4, Gold());
    c.Frame(8, 8, w - 9, h - 9, 1, Gold());
    c.TextCentred(title, w / 2, 22, 30, true, Gold());
    for (const Figure& fig : figures) {
        c.Text(fig.caption, fig.left - 12 - c.TextWidth(fig.caption, 18, true), fig.top + 7, 18, true, kWhite);
        c.Rect(fig.left, fig.top, fig.right, fig.bottom, Colour(0, 0, 51));
        c.Frame(fig.left, fig.top, fig.right, fig.bottom, 1, Gold());
    }
    bank.AddSprite({"Background", {WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f)}});
    AddResultsButton(bank, "retry_button", "Try Again", 60, 348);
    AddResultsButton(bank, second, secondLabel, 340, 348);
    AddVerdict(bank, "pass", "Challenge Passed!", Colour(0, 102, 51), kWhite);
    AddVerdict(bank, "unlock", "Passed - New Park Unlocked!", Gold(), kBlack);
    AddVerdict(bank, "fail", "Challenge Failed", Colour(153, 0, 0), kWhite);
    return SaveBank(bank, dataFolder, path);
}

bool WriteTryButton(const std::string& dataFolder) {
    constexpr int w = 48, h = 150;
    CSpriteBankWriter bank;
    SpriteBankSprite sprite{"button", {}};
    for (uint32_t rgb : {kButtonNormalRgb, kButtonHoverRgb, kButtonPressedRgb}) {
        Canvas c(w, h, Rgb(rgb));
        c.Frame(0, 0, w - 1, h - 1, 2, kWhite);
        const uint8_t ink = rgb == kButtonHoverRgb ? kBlack : kWhite;
        // The word set downwards, one letter under the other, with a flag on top.
        c.Rect(14, 10, 16, 34, kWhite);
        c.Rect(17, 10, 34, 21, Colour(204, 0, 0));
        const char* word = "TRY";
        for (int i = 0; i < 3; ++i) c.TextCentred(std::string(1, word[i]), w / 2, 44 + 30 * i, 24, true, ink);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 100.0f));
    }
    bank.AddSprite(std::move(sprite));
    return SaveBank(bank, dataFolder, "ui/TryFlagChallengeButton/TryFlagChallengeButton.bin");
}

}  // namespace

bool WriteChallengeCourses(const std::string& dataFolder) {
    bool ok = WriteLocationFiles(dataFolder);
    ok &= WriteTryButton(dataFolder);
    ok &= WriteResultsBank(dataFolder, "ui/ObstacleCourseResults/ObstacleCourseResults.bin", "Maximum Coinage!",
                           "quit_button", "Quit",
                           {{"Coins:", 191, 190, 313, 224}, {"Your time:", 182, 250, 304, 284},
                            {"Time limit:", 175, 309, 297, 343}},
                           0x33, 0x66, 0x33);
    ok &= WriteResultsBank(dataFolder, "ui/GemHunterResults/GemHunterResults.bin", "Gem Hunter", "done_button", "Done",
                           {{"Gems found:", 371, 189, 493, 223}, {"Time coins:", 401, 246, 523, 280},
                            {"Your time:", 382, 300, 504, 334}},
                           0x33, 0x33, 0x99);
    if (!ok) std::fprintf(stderr, "datakit: cannot write the challenge courses\n");
    return ok;
}

}  // namespace datakit
