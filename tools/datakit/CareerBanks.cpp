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
#include "tools/datakit/Sounds.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

uint8_t Gold() { return Colour(255, 204, 0); }
uint8_t Navy() { return Colour(0, 0, 51); }

void Blob(Canvas& c, int cx, int cy, int rx, int ry, uint8_t index) {
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            const double u = double(x - cx) / rx, v = double(y - cy) / ry;
            if (x >= 0 && y >= 0 && x < c.width && y < c.height && u * u + v * v <= 1.0)
                c.pixels[size_t(y) * size_t(c.width) + size_t(x)] = index;
        }
}

void Still(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x, int y) {
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}});
}

// The map: sea, land masses in two greens with sand edges, and a compass.
Canvas CareerBackground() {
    Canvas c(640, 480, 0);
    c.Gradient(0x00, 0x1A, 0x33, 0x00, 0x40, 0x33);
    c.TextCentred("Career", 320, 8, 36, true, kWhite);
    c.Text("Win the challenges of each park to open the next.", 306, 52, 13, false, Colour(204, 204, 204));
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
    for (const Mass& m : masses) Blob(c, m.cx, m.cy, m.rx + 3, m.ry + 3, sand);
    for (const Mass& m : masses) Blob(c, m.cx, m.cy, m.rx, m.ry, land);
    for (const Mass& m : masses) Blob(c, m.cx - m.rx / 4, m.cy - m.ry / 4, m.rx / 3, m.ry / 4, hills);
    c.Frame(mx0 - 4, my0 - 4, mx1 + 4, my1 + 4, 4, kWhite);
    c.Text("N", 606, 376, 14, true, Gold());
    c.Rect(610, 392, 612, 404, Gold());
    c.Rect(306, 388, 500, 404, Colour(0, 26, 51));
    c.Text("Complete", 312, 390, 12, true, Colour(102, 204, 102));
    c.Text("Open", 386, 390, 12, true, Colour(255, 153, 51));
    c.Text("Locked", 434, 390, 12, true, Colour(170, 170, 170));
    // The left column: the location's name, its challenges and the description.
    c.Text("Location", 34, 134, 16, true, Gold());
    c.Rect(30, 160, 224, 192, Navy());
    c.Frame(28, 158, 226, 194, 2, kWhite);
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
    const int w = place.right - place.left + 1, h = place.bottom - place.top + 1;
    SpriteBankSprite sprite{name, {}};
    const uint8_t fill = Rgb(rgb);
    for (int frame = 0; frame < 3; ++frame) {
        Canvas c(w, h, fill);
        const uint8_t edge = frame == 0 ? Colour(0, 0, 0) : frame == 1 ? Gold() : kWhite;
        c.Frame(0, 0, w - 1, h - 1, frame == 2 ? 3 : 2, edge);
        // The pin, then the name and the state.
        Blob(c, 9, h / 2, 4, 4, frame == 2 ? Gold() : kWhite);
        c.Text(place.label, 17, 2, 12, true, kWhite);
        c.Text(state, 17, 15, 9, false, frame == 1 ? Gold() : Colour(230, 230, 230));
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), place.left, place.top, w, h, 100.0f));
    }
    bank.AddSprite(std::move(sprite));
}

// One picture over the challenge list per location that can be locked (locations 1 to 6).
void AddLockedMarks(CSpriteBankWriter& bank) {
    SpriteBankSprite locked{"locked", {}};
    for (int location = 1; location < 7; ++location) {
        Canvas c(272, 180, Colour(26, 26, 26));
        c.Frame(0, 0, 271, 179, 3, Colour(153, 153, 153));
        const int cx = 136;
        const uint8_t steel = Colour(204, 204, 204);
        c.Rect(cx - 16, 22, cx + 16, 27, steel);
        c.Rect(cx - 16, 22, cx - 11, 52, steel);
        c.Rect(cx + 11, 22, cx + 16, 52, steel);
        c.Rect(cx - 26, 48, cx + 26, 90, Gold());
        c.Rect(cx - 3, 60, cx + 3, 78, Colour(0, 0, 0));
        c.TextCentred("Locked", cx, 100, 22, true, kWhite);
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
    const char* params;
};

struct CareerList {
    int unlock;
    std::vector<ListedChallenge> challenges;
};

// By career location. The obstacle course takes its time limit and the coins to collect, the gem
// hunt its time limit and the seconds an extension coin adds.
const CareerList kLists[7] = {
    {1, {{"money", "15000"}, {"flag", "0"}, {"threestar", "0"}, {"obstacle", "90,10"}}},
    {2, {{"threestar", "0"}, {"money", "25000"}, {"gemhunter", "60,10"}, {"flag", "0"}}},
    {2, {{"fourstar", "0"}, {"obstacle", "100,15"}, {"money", "40000"}, {"flag", "0"}}},
    {3, {{"flag", "0"}, {"gemhunter", "75,8"}, {"fourstar", "0"}, {"money", "50000"}}},
    {3, {{"obstacle", "120,20"}, {"fivestar", "0"}, {"money", "75000"}, {"gemhunter", "70,8"}}},
    {3, {{"fivestar", "0"}, {"flag", "0"}, {"money", "100000"}, {"obstacle", "110,25"}}},
    {4, {{"money", "150000"}, {"fivestar", "0"}, {"gemhunter", "60,6"}, {"obstacle", "100,30"}, {"flag", "0"}}},
};

bool WriteChallengeLists(const std::string& dataFolder) {
    bool ok = true;
    for (int location = 0; location < 7; ++location) {
        const char* folder = GetTerrainFolder(CareerMapToTerrainIndex(location));
        if (!folder) return false;
        // The table gives "data/terrain/..."; the data folder is "data" itself.
        const std::string level = dataFolder + "/" + std::string(folder).substr(5);
        platform::CreateDirectory(level);
        const CareerList& list = kLists[location];
        std::string text = "[Challenges]\r\nnum_challenges=" + std::to_string(list.challenges.size()) + "\r\n";
        for (size_t i = 0; i < list.challenges.size(); ++i) {
            text += "challenge" + std::to_string(i) + "=" + list.challenges[i].keyword + "\r\n";
            text += "params" + std::to_string(i) + "=" + list.challenges[i].params + "\r\n";
        }
        text += "unlock=" + std::to_string(list.unlock) + "\r\n";
        ok &= platform::WriteWholeFile(level + "/challenge_list.ini", text.data(), text.size());
    }
    return ok;
}

// --- the results screens of the timed courses ---

void AddResultPictures(CSpriteBankWriter& bank) {
    struct Result {
        const char* name;
        const char* title;
        const char* line;
        uint32_t rgb;
    };
    const Result results[] = {
        {"pass", "Challenge Passed!", "Well ridden.", 0x336633},
        {"unlock", "Challenge Passed!", "A new park is unlocked!", 0x336699},
        {"fail", "Not This Time", "Try the run again.", 0x993333},
    };
    for (const Result& r : results) {
        Canvas c(440, 70, Rgb(r.rgb));
        c.Frame(0, 0, 439, 69, 3, Gold());
        c.TextCentred(r.title, 220, 8, 28, true, kWhite);
        c.TextCentred(r.line, 220, 44, 16, false, Gold());
        Still(bank, r.name, c, 100, 90);
    }
}

// A results backdrop: the title band, a framed panel, the rows' captions and the boxes their
// figures are written in (each row's box where the screen writes that figure).
struct ResultRow {
    const char* caption;
    int left, top;
};

Canvas ResultsBackdrop(const char* title, uint8_t base, uint8_t band, uint8_t panel, const std::vector<ResultRow>& rows) {
    Canvas c(640, 480, base);
    c.Rect(0, 0, 639, 78, band);
    c.Rect(0, 78, 639, 80, Gold());
    c.TextCentred(title, 320, 20, 40, true, kWhite);
    c.Rect(16, 172, 623, 362, panel);
    c.Frame(16, 172, 623, 362, 3, kWhite);
    for (const ResultRow& r : rows) {
        c.Text(r.caption, r.left - 16 - c.TextWidth(r.caption, 20, true), r.top + 6, 20, true, Gold());
        c.Rect(r.left - 4, r.top, r.left + 124, r.top + 34, Navy());
        c.Frame(r.left - 6, r.top - 2, r.left + 126, r.top + 36, 2, kWhite);
    }
    return c;
}

// A gold coin with its rim and a glint.
void Coin(Canvas& c, int cx, int cy, int r) {
    Blob(c, cx, cy, r, r, Colour(153, 102, 0));
    Blob(c, cx, cy, r - 3, r - 3, Gold());
    Blob(c, cx - r / 3, cy - r / 3, r / 4, r / 4, Colour(255, 255, 153));
}

void Gem(Canvas& c, int cx, int cy, int r) {
    for (int y = -r; y <= r; ++y) {
        const int half = r - std::abs(y);
        c.Rect(cx - half, cy + y, cx + half, cy + y, y < 0 ? Colour(102, 204, 255) : Colour(51, 102, 204));
    }
    c.Rect(cx - r / 3, cy - r / 2, cx - r / 6, cy - r / 3, kWhite);
}

bool WriteResultsBanks(const std::string& dataFolder) {
    const ButtonPlace retry = {"retry_button", "Try Again", 140, 410, 299, 449};
    const ButtonPlace quit = {"quit_button", "Quit", 340, 410, 499, 449};
    const ButtonPlace done = {"done_button", "Done", 340, 410, 499, 449};

    CSpriteBankWriter obstacle;
    Canvas course = ResultsBackdrop("Obstacle Course", Colour(51, 51, 0), Colour(26, 26, 0), Colour(102, 102, 51),
                                    {{"Coins collected", 191, 190}, {"Your time", 182, 250}, {"Time limit", 175, 309}});
    for (int i = 0; i < 3; ++i) Coin(course, 440 + 52 * i, 226 + 34 * (i % 2), 18);
    Still(obstacle, "background", course, 0, 0);
    AddButton(obstacle, retry);
    AddButton(obstacle, quit);
    AddResultPictures(obstacle);

    CSpriteBankWriter gems;
    Canvas hunt = ResultsBackdrop("Gem Hunter", Colour(0, 0, 51), Colour(0, 0, 26), Colour(51, 51, 102),
                                  {{"Gems found", 371, 189}, {"Time coins", 401, 246}, {"Time taken", 382, 300}});
    Gem(hunt, 100, 260, 50);
    Gem(hunt, 170, 300, 30);
    Still(gems, "background", hunt, 0, 0);
    AddButton(gems, retry);
    AddButton(gems, done);
    AddResultPictures(gems);
    return SaveBank(obstacle, dataFolder, "ui/ObstacleCourseResults/ObstacleCourseResults.bin") &&
           SaveBank(gems, dataFolder, "ui/GemHunterResults/GemHunterResults.bin");
}

// --- the countdown sounds ---

// A square-edged tone, as a timer's buzzer sounds.
std::vector<float> Buzz(double hz, double seconds, double amplitude) {
    std::vector<float> out;
    const size_t count = size_t(seconds * kSampleRate);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / kSampleRate;
        const double wave = std::sin(6.283185307 * hz * t) >= 0 ? 1.0 : -1.0;
        const double second = std::sin(6.283185307 * hz * 1.5 * t) >= 0 ? 0.5 : -0.5;
        const double env = std::min(1.0, t * 100.0) * std::min(1.0, (seconds - t) * 20.0);
        out.push_back(float(amplitude * env * (wave + second) / 1.5));
    }
    return out;
}

bool WriteCountdownSounds(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(dataFolder) / "sounds/skating";
    fs::create_directories(folder, ec);
    // The twenty-second warning: a clock's tick-tock, then a rising call.
    std::vector<float> warning;
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> tick = Blip(i % 2 ? 1400.0 : 1800.0, i % 2 ? 1200.0 : 1600.0, 0.06, 0.6);
        warning.insert(warning.end(), tick.begin(), tick.end());
        warning.insert(warning.end(), size_t(0.19 * kSampleRate), 0.0f);
    }
    const std::vector<float> call = Melody({{659.25, 0.15}, {783.99, 0.15}, {987.77, 0.35}}, 0.5);
    warning.insert(warning.end(), call.begin(), call.end());
    return WriteWave((folder / "twenty_second_timer.wav").string(), warning, kSampleRate) &&
           WriteWave((folder / "five_second_beep.wav").string(), Melody({{1046.5, 0.18}}, 0.6), kSampleRate) &&
           WriteWave((folder / "buzzer.wav").string(), Buzz(110.0, 0.9, 0.5), kSampleRate);
}

}  // namespace

bool WriteCareerData(const std::string& dataFolder) {
    bool ok = WriteCareerBank(dataFolder);
    ok &= WriteChallengeLists(dataFolder);
    ok &= WriteResultsBanks(dataFolder);
    ok &= WriteCountdownSounds(dataFolder);
    return ok;
}

}  // namespace datakit
