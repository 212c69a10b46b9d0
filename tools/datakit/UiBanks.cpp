/*
 * Draws the pictures of the interface screens, packs them into sprite banks and writes these,
 * along with the interface sounds, under the data folder. The path is the same for each bank: a
 * Canvas is painted, its block is added to the bank as an image, the returned image number goes
 * into a frame, and the frames form a named sprite. An image must therefore be added before the
 * frame that refers to it, and SaveBank comes last. The sounds go straight from the synthesiser to
 * files and touch no bank.
 */
#include "tools/datakit/UiBanks.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/Sounds.h"

namespace datakit {

// Expects 0xRRGGBB with nothing above the red, which is not masked: 0x003366 gives 0, 51 and 102.
uint8_t Rgb(uint32_t rgb) { return Colour(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)); }

bool SaveBank(const CSpriteBankWriter& bank, const std::string& dataFolder, const std::string& path) {
    const std::filesystem::path full = std::filesystem::path(dataFolder) / path;
    std::error_code ec;
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed save below.
    std::filesystem::create_directories(full.parent_path(), ec);
    if (!bank.Save(full.string())) {
        std::fprintf(stderr, "datakit: cannot write %s\n", full.string().c_str());
        return false;
    }
    return true;
}

SpriteBankFrame WholeFrame(uint32_t image, int x, int y, int w, int h, float ms) {
    SpriteBankFrame f;
    f.durationMs = ms;
    // The hit area includes its last column and row, hence the - 1: an image 640 wide at x = 0 is
    // hit from 0 to 639.
    f.hit = {x, y, x + w - 1, y + h - 1};
    f.pieces.push_back({{0, 0, w, h}, x, y, image});
    return f;
}

// A button whose three frames (normal, hover, pressed) sit at its place on the screen.
void AddButton(CSpriteBankWriter& bank, const ButtonPlace& place) {
    // The edges of a place are inclusive, so a button from 100 to 199 is 100 wide.
    const int w = place.right - place.left + 1, h = place.bottom - place.top + 1;
    SpriteBankSprite sprite{place.sprite, {}};
    for (uint32_t rgb : {kButtonNormalRgb, kButtonHoverRgb, kButtonPressedRgb}) {
        Canvas c(w, h, Rgb(rgb));
        c.Frame(0, 0, w - 1, h - 1, 2, kWhite);
        // Only the hover frame has black lettering; the other two have white.
        const uint8_t ink = rgb == kButtonHoverRgb ? kBlack : kWhite;
        const int th = c.LabelHeight(place.label, 20, w, true);
        c.TextCentred(place.label, w / 2, (h - th) / 2, th, true, ink);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), place.left, place.top, w, h, 100.0f));
    }
    bank.AddSprite(std::move(sprite));
}

// The three frames hold no pieces, so the sprite shows nothing yet is hit anywhere on a 640 by 480
// screen. The area keeps that size even in the bank whose picture is 320 by 240.
void AddClickArea(CSpriteBankWriter& bank, const char* name) {
    SpriteBankSprite sprite{name, {}};
    for (int i = 0; i < 3; ++i) {
        SpriteBankFrame f;
        f.hit = {0, 0, 639, 479};
        sprite.frames.push_back(f);
    }
    bank.AddSprite(std::move(sprite));
}

namespace {

// An animated full-screen picture: a title, a caption and a bar that fills frame by frame.
void AddSplashPicture(CSpriteBankWriter& bank, const char* name, int w, int h, uint32_t top,
                      uint32_t bottom, const std::string& title, const std::string& caption) {
    SpriteBankSprite sprite{name, {}};
    // Text and bar sizes are given for a picture 320 wide and doubled for 640, so the title is 24
    // or 48 high.
    const int scale = w >= 640 ? 2 : 1;
    for (int frame = 0; frame < kSplashFrames; ++frame) {
        Canvas c(w, h, 0);
        c.Gradient(int(top >> 16), int((top >> 8) & 0xFF), int(top & 0xFF), int(bottom >> 16),
                   int((bottom >> 8) & 0xFF), int(bottom & 0xFF));
        c.TextCentred(title, w / 2, h / 3, 24 * scale, true, kWhite);
        c.TextCentred(caption, w / 2, h / 3 + 34 * scale, 12 * scale, false, kWhite);
        const int barLeft = w / 4, barRight = w * 3 / 4, barTop = h * 3 / 4;
        c.Frame(barLeft, barTop, barRight, barTop + 6 * scale, 1, kWhite);
        // Multiplies before dividing, to keep the whole-number steps even. At w = 640 the bar runs
        // from 160 to 480; frame + 1 makes the last frame end exactly at 480.
        const int filled = barLeft + (barRight - barLeft) * (frame + 1) / kSplashFrames;
        c.Rect(barLeft, barTop, filled, barTop + 6 * scale, kWhite);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, kSplashFrameMs));
    }
    bank.AddSprite(std::move(sprite));
}

}  // namespace

bool WriteSplashBanks(const std::string& dataFolder) {
    CSpriteBankWriter splash;
    AddSplashPicture(splash, "BoxShot", 640, 480, 0x003366, 0x0099CC, "Skate Park Builder",
                     "Build it, ride it");
    AddSplashPicture(splash, "Orvandel", 640, 480, 0x330033, 0x993366, "Soundtrack",
                     "Music for the park");
    AddClickArea(splash, "NillButton");
    CSpriteBankWriter open;
    AddSplashPicture(open, "Opening", 320, 240, 0x000000, 0x336633, "Presented by", "the publisher");
    AddClickArea(open, "NillButton");
    CSpriteBankWriter maker;
    AddSplashPicture(maker, "Opening", 640, 480, 0x333300, 0x996600, "Made by", "the studio");
    AddClickArea(maker, "NillButton");
    // The first bank that fails ends the chain, and those after it are not written.
    return SaveBank(splash, dataFolder, "ui/splash/splash.bin") &&
           SaveBank(open, dataFolder, "ui/splash/open.bin") &&
           SaveBank(maker, dataFolder, "ui/splash/orviksplash.bin");
}

bool WriteMainMenuBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Canvas back(640, 480, 0);
    back.Gradient(0x00, 0x33, 0x66, 0x00, 0x99, 0x99);
    back.TextCentred("Skate Park Builder", 320, 40, 40, true, kWhite);
    back.TextCentred("Main Menu", 320, 95, 20, false, kWhite);
    const uint32_t backImage = bank.AddImage(back.Block());
    bank.AddSprite({"Background", {WholeFrame(backImage, 0, 0, 640, 480, 1000.0f)}});
    // Sprite names, labels and places all come from the table, so a button is changed there and
    // not here.
    for (const ButtonPlace& place : kMainMenuButtons) AddButton(bank, place);
    return SaveBank(bank, dataFolder, "ui/mainscreen/main.bin");
}

bool WriteCreditsBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Canvas back(640, 480, 0);
    back.Gradient(0x33, 0x00, 0x33, 0x66, 0x33, 0x99);
    back.TextCentred("Credits", 320, 60, 40, true, kWhite);
    back.Rect(43, 172, 499, 449, Colour(0, 0, 51));
    // The frame lies 4 outside the panel on each side, the same as its thickness, so it surrounds
    // the panel without covering it.
    back.Frame(39, 168, 503, 453, 4, kWhite);
    bank.AddSprite({"Background", {WholeFrame(bank.AddImage(back.Block()), 0, 0, 640, 480, 1000.0f)}});
    AddButton(bank, kCreditsOkButton);

    // The flag marks a heading, which is drawn bold, larger and in yellow. The empty strings only
    // leave a gap of one line.
    const std::vector<std::pair<std::string, bool>> lines = {
        {"Design", true},        {"The design team", false},   {"", false},
        {"Programming", true},   {"The engine team", false},   {"The game team", false},
        {"", false},             {"Art", true},                {"The art team", false},
        {"", false},             {"Sound and music", true},    {"The sound team", false},
        {"", false},             {"Testing", true},            {"The test team", false},
        {"", false},             {"Thanks for playing", true},
    };
    // The height follows the number of lines: 17 lines give 17 x 30 + 20 = 530, with a margin of
    // 10 above the first. That is taller than the panel, which has 278 rows.
    const int w = 400, lineHeight = 30, h = int(lines.size()) * lineHeight + 20;
    Canvas list(w, h, 0);
    list.MakeTransparent();
    for (size_t i = 0; i < lines.size(); ++i)
        list.TextCentred(lines[i].first, w / 2, 10 + int(i) * lineHeight, lines[i].second ? 22 : 18,
                         lines[i].second, lines[i].second ? Colour(255, 204, 0) : kWhite);
    bank.AddSprite({"CreditsList", {WholeFrame(bank.AddImage(list.Block()), 0, 0, w, h, 1000.0f)}});
    return SaveBank(bank, dataFolder, "ui/CreditsScreen/creditsscreen.bin");
}

bool WriteCursorBank(const std::string& dataFolder) {
    // An arrow: white inside a black outline, the tip at the sprite's origin.
    const int w = 12, h = 19;
    Canvas c(w, h, kBlack);
    c.MakeTransparent();
    for (int y = 0; y < 16; ++y) {
        // Each row is one pixel wider than the last until row 11 reaches the full width of 12,
        // which rows 12 to 15 keep.
        const int right = std::min(y, w - 1);
        c.Opaque(0, y, right, y);
        // Leaves the first and last pixel of the row black as the outline. Rows 0 and 1 are too
        // narrow to have an inside.
        if (y > 1 && right > 1) c.Rect(1, y, right - 1, y, kWhite);
        c.Rect(0, y, 0, y, kBlack);
    }
    for (int y = 12; y < h; ++y) {
        // The tail moves right by one pixel every second row, from x = 4 at row 12 to x = 7 at row
        // 18, and its black last row closes the outline.
        const int x = 4 + (y - 12) / 2;
        c.Opaque(x, y, x + 2, y);
        c.Rect(x + 1, y, x + 1, y, y + 1 < h ? kWhite : kBlack);
    }
    CSpriteBankWriter bank;
    bank.AddSprite({"mousecursor", {WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f)}});
    return SaveBank(bank, dataFolder, "ui/global/mousecursor.bin");
}

// Every sound is attempted even after one fails, and a single message covers them all. Folder
// errors are not checked here, as they make the writes below fail.
bool WriteInterfaceSounds(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(dataFolder) / "sounds/ui", ec);
    fs::create_directories(fs::path(dataFolder) / "sounds/other", ec);
    fs::create_directories(fs::path(dataFolder) / "sounds/music", ec);
    auto path = [&](const char* p) { return (fs::path(dataFolder) / p).string(); };
    // The clicks glide down in pitch and the rollovers glide up, which tells them apart.
    bool ok = WriteWave(path("sounds/ui/downclick.wav"), Blip(1400, 500, 0.06, 0.7), kSampleRate);
    ok &= WriteWave(path("sounds/ui/rollover.wav"), Blip(900, 1300, 0.04, 0.35), kSampleRate);
    ok &= WriteWave(path("sounds/ui/ingame_downclick.wav"), Blip(1000, 400, 0.05, 0.6), kSampleRate);
    ok &= WriteWave(path("sounds/ui/ingame_rollover.wav"), Blip(700, 1000, 0.03, 0.3), kSampleRate);
    ok &= WriteWave(path("sounds/other/qel.wav"),
                    Melody({{392, 0.25}, {523.25, 0.25}, {659.25, 0.25}, {783.99, 0.75}}, 0.5),
                    kSampleRate);
    ok &= WriteWave(path("sounds/other/orvikintro.wav"),
                    Melody({{261.63, 0.3}, {329.63, 0.3}, {392, 0.3}, {0, 0.1}, {523.25, 0.9}}, 0.5),
                    kSampleRate);
    const std::vector<std::vector<double>> chords = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63},
        {196.00, 246.94, 293.66}};
    // Four chords of 2 seconds make a loop of 8 seconds.
    ok &= WriteVorbis(path("sounds/music/menu.ogg"), ChordLoop(chords, 2.0, 0.5), kSampleRate);
    if (!ok) std::fprintf(stderr, "datakit: cannot write the interface sounds\n");
    return ok;
}

}  // namespace datakit
