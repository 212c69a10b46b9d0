/*
 * Draws the sprite banks of the exhibition and monkey screens, synthesises the three challenge
 * sounds and builds the monkey's runs for a level. Each picture is painted on a Canvas, handed to
 * a CSpriteBankWriter as an image, wrapped in a frame that carries its position, and saved with
 * its bank. Button rectangles come from the tables in the header, measured from their panel's
 * corner, so a changed table moves the drawn button too. Runs are computed from the park's
 * rectangle and ground height after the game's offset is added, then written behind a short
 * park-file header. The three public functions share no state and can be called in any order; each
 * reports failure through its bool result.
 */
#include "tools/datakit/RidingData.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "game/park/ParkFile.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/MonkeySeeMonkeyDo.h"
#include "game/skaters/MoveScript.h"
#include "game/skaters/MoveTable.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/Sounds.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

uint8_t Gold() { return Colour(255, 204, 0); }
uint8_t Navy() { return Colour(0, 0, 51); }
uint8_t Jungle() { return Colour(0, 102, 51); }

void AddStill(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x = 0, int y = 0) {
    // The image has to be added first, because the frame refers to it by what AddImage returns. A
    // still is a sprite with exactly one frame.
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}});
}

// A button with three frames (normal, hover, pressed) and a label of the given size.
void AddLabelButton(CSpriteBankWriter& bank, const ButtonPlace& place, int textHeight, uint32_t normalRgb) {
    // Both edges of a place belong to the button, hence the + 1: Practice runs from 28 to 148,
    // which makes it 121 pixels wide.
    const int w = place.right - place.left + 1, h = place.bottom - place.top + 1;
    SpriteBankSprite sprite{place.sprite, {}};
    // The order of this list is the order of the frames in the sprite, so it must stay normal,
    // hover, pressed.
    for (uint32_t rgb : {normalRgb, kButtonHoverRgb, kButtonPressedRgb}) {
        Canvas c(w, h, Rgb(rgb));
        c.Frame(0, 0, w - 1, h - 1, 2, kWhite);
        // The height that comes back, not the requested one, is used both to draw the label and to
        // centre it: on a button 34 high, a label of 14 starts at row 10.
        const int th = c.LabelHeight(place.label, textHeight, w, true);
        // The hover face takes a black label, the other two a white one.
        c.TextCentred(place.label, w / 2, (h - th) / 2, th, true, rgb == kButtonHoverRgb ? kBlack : kWhite);
        // Every state gets the same position and size, so the button doesn't shift when its frame
        // changes.
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), place.left, place.top, w, h, 100.0f));
    }
    // The sprite is moved into the bank, so all its frames must be in place before this.
    bank.AddSprite(std::move(sprite));
}

void AddBlock(CSpriteBankWriter& bank, const char* name, int x, int y, int w, int h, uint8_t fill, uint8_t edge,
              const char* label = nullptr) {
    Canvas c(w, h, fill);
    c.Frame(0, 0, w - 1, h - 1, 1, edge);
    // The label shares the edge's colour and is 12 high, so on a block 20 high it starts at row 4.
    // Blocks without a label pass null and stay plain.
    if (label) c.TextCentred(label, w / 2, (h - 12) / 2, 12, true, edge);
    AddStill(bank, name, c, x, y);
}

bool WriteExhibitionDialog(const std::string& dataFolder) {
    const int w = kExhibitionDialogWidth, h = kExhibitionDialogHeight;
    CSpriteBankWriter bank;
    Canvas c(w, h, Colour(51, 0, 0));
    c.Gradient(0x66, 0x11, 0x00, 0x22, 0x00, 0x00);
    c.Frame(0, 0, w - 1, h - 1, 3, Gold());
    // Text goes on after the gradient and the frame, which would otherwise paint over it.
    c.TextCentred("Ride This Skater", w / 2, 12, 24, true, Gold());
    c.TextCentred("Practice for free, or pay for a timed exhibition", w / 2, 40, 11, false, kWhite);
    // How a trick is done, before the help below is scrolled to the tricks' keys.
    c.TextCentred("A trick: Ctrl to ollie, then in the air its arrows and Ctrl", w / 2, 53, 10, false, Gold());
    c.Rect(28, 66, 252, 218, Navy());
    c.Frame(28, 66, 252, 218, 1, Gold());
    c.Text("Camera:", 28, 237, 14, true, kWhite);
    AddStill(bank, "Background", c);
    for (const ButtonPlace& b : kExhibitionButtons) AddLabelButton(bank, b, 14, kExhibitionButtonRgb);
    for (const ButtonPlace& b : kCameraButtons) AddLabelButton(bank, b, 11, 0x336699);
    // The help list's scroll bar, from its corner at (272, 67).
    AddBlock(bank, "uparrow", 0, 0, 20, 20, Colour(153, 51, 0), kWhite, "^");
    // The parts stack with one free row between them: the up arrow fills rows 0 to 19, the bar 21
    // to 129 and this arrow 131 to 150. A change to one height has to be carried through to the
    // others.
    AddBlock(bank, "downarrow", 0, 131, 20, 20, Colour(153, 51, 0), kWhite, "v");
    AddBlock(bank, "scrollbar", 0, 21, 20, 109, Colour(51, 0, 0), Colour(153, 102, 51));
    AddBlock(bank, "nub", 0, 0, 20, 24, Gold(), kWhite);
    return SaveBank(bank, dataFolder, "ui/exhibition/NEWexhibition.bin");
}

bool WriteExhibitionResults(const std::string& dataFolder) {
    const int w = kResultsWidth, h = kResultsHeight;
    CSpriteBankWriter bank;
    Canvas c(w, h, 0);
    c.Gradient(0x00, 0x22, 0x44, 0x00, 0x00, 0x11);
    c.Frame(0, 0, w - 1, h - 1, 4, Gold());
    c.TextCentred("Exhibition Results", w / 2, 18, 30, true, Gold());
    c.TextCentred("Top Ten", w / 2, 150, 14, true, kWhite);
    for (int column = 0; column < 2; ++column) {
        // The columns overlap from 252 to 254. The second is painted later, so its fill covers the
        // first one's right edge and its own left edge at 252 is the single divider between them.
        const int x0 = column == 0 ? 52 : 252, x1 = column == 0 ? 254 : 462;
        c.Rect(x0, 172, x1, 340, Navy());
        c.Frame(x0, 172, x1, 340, 1, Gold());
    }
    AddStill(bank, "background", c);
    for (const ButtonPlace& b : kResultsButtons) AddLabelButton(bank, b, 18, kButtonNormalRgb);
    // The verdicts, in the band under the title.
    struct Verdict {
        const char* name;
        const char* text;
        const char* detail;
        uint32_t rgb;
    };
    for (const Verdict& v : {Verdict{"pass", "You Placed!", "The judges are impressed.", 0x006633},
                             Verdict{"unlock", "You Placed!", "A new park is unlocked!", 0x996600},
                             Verdict{"fail", "Not This Time", "Place higher, and skate the whole run.", 0x660000},
                             Verdict{"fail_left_park", "Not This Time", "Your skater left the park before the time was up.",
                                     0x660000}}) {
        // The band is 80 narrower than the screen and placed at x 40, which centres it: 432 wide
        // on a screen of 512. It covers rows 62 to 141 and so ends above the "Top Ten" heading at
        // 150.
        Canvas band(w - 80, 80, Rgb(v.rgb));
        band.Frame(0, 0, band.width - 1, band.height - 1, 2, kWhite);
        band.TextCentred(v.text, band.width / 2, 12, 26, true, kWhite);
        band.TextCentred(v.detail, band.width / 2, 50, 14, false, kWhite);
        AddStill(bank, v.name, band, 40, 62);
    }
    return SaveBank(bank, dataFolder, "ui/ExhibitionResults/ExhibitionResults.bin");
}

// Glyph c is frame c: the digits big and bright, everything else an empty blank.
bool WriteBigScoreFont(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite font{"Alphabet", {}};
    // Characters without a picture still get a frame; skipping them would shift the digits away
    // from their character codes.
    for (int ch = 0; ch < 128; ++ch) {
        const bool digit = ch >= '0' && ch <= '9';
        // Digits share one width of 34 so that a changing score keeps its place, while other
        // characters advance by a narrower 16. All frames are 52 high.
        Canvas c(digit ? 34 : 16, 52, 0);
        c.MakeTransparent();
        if (digit) {
            const std::string glyph(1, char(ch));
            // Five dark copies, from two pixels left to two right and two rows lower, form a thick
            // shadow. The gold digit must come after them to stay on top.
            for (int dx = -2; dx <= 2; ++dx) c.TextCentred(glyph, 17 + dx, 4 + 2, 44, true, Colour(102, 0, 0));
            c.TextCentred(glyph, 17, 4, 44, true, Gold());
        }
        font.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, c.width, c.height, 100.0f));
    }
    bank.AddSprite(std::move(font));
    return SaveBank(bank, dataFolder, "font/score.bin");
}

bool WriteMonkeyPanels(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite dialog{"dialog", {}};
    const char* captions[] = {"Watch the monkey, then copy his tricks!", "Nice! On to the next run.",
                              "Too slow! The monkey is laughing..."};
    // One frame for each caption, in the array's order; the frames differ in nothing but that
    // text.
    for (const char* caption : captions) {
        Canvas c(kMonkeyDialogWidth, kMonkeyDialogHeight, Jungle());
        c.Gradient(0x33, 0x66, 0x00, 0x00, 0x33, 0x11);
        c.Frame(0, 0, c.width - 1, c.height - 1, 3, Gold());
        c.TextCentred(caption, c.width / 2, 12, 14, true, kWhite);
        c.Rect(12, 83, 295, 110, Colour(255, 255, 204));
        dialog.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, c.width, c.height, 1000.0f));
    }
    bank.AddSprite(std::move(dialog));
    // The buttons are sprites of their own, placed from the dialog's corner, so they aren't
    // painted into its three frames.
    for (const ButtonPlace& b : kMonkeyDialogButtons) AddLabelButton(bank, b, 14, 0x663300);

    Canvas intro(kMonkeyIntroWidth, kMonkeyIntroHeight + 0, Colour(255, 255, 204));
    intro.Frame(0, 0, intro.width - 1, intro.height - 1, 3, Colour(102, 51, 0));
    AddStill(bank, "intro", intro);
    AddLabelButton(bank, kMonkeyBeginButton, 16, 0x663300);

    Canvas hud(kMonkeyHudWidth, kMonkeyHudHeight, Colour(51, 51, 0));
    hud.Frame(0, 0, hud.width - 1, hud.height - 1, 2, Gold());
    hud.Rect(16, 22, 196, 38, Colour(255, 255, 204));
    AddStill(bank, "hud", hud);
    return SaveBank(bank, dataFolder, "ui/monkeysee/monkeysee.bin");
}

// One run of the monkey: a straight line across the park with a few tricks on the way, sampled
// at the authoring mode's interval.
CMoveScript MakeRun(const ParkPlace& park, int run) {
    const float z = park.ground + 0.45f;
    const float W = float(park.width), H = float(park.height);
    // Lines clear of the middle of the park, where the levels put their centre pieces.
    const float lines[3] = {0.3f, 0.4f, 0.7f};
    // The line is a fraction of the park's depth, so it scales with the park: with y0 at 0 and a
    // height of 50, run 0 starts at y 15, run 1 at 20 and run 2 at 35.
    const float y = park.y0 + H * lines[run % 3];
    // The run covers the middle 60 percent of the width, leaving a fifth free at either end. It
    // also drifts sideways, by 3 units up in y for run 1 and 2 units down for the others.
    const CVector3 from(park.x0 + W * 0.2f, y, z), to(park.x0 + W * 0.8f, y + (run == 1 ? 3.0f : -2.0f), z);
    // Later runs last longer to make room for more tricks: 6, 7.5 and 9 seconds for runs 0, 1 and
    // 2. The distance along x stays the same, so they are also slower.
    const float seconds = 6.0f + 1.5f * float(run);
    CMoveScript s;
    CXForm heading(from);
    heading.TurnToward(to, true);
    const CVector3 velocity = (to - from) * (1.0f / seconds);
    // Tricks keyed with Up and Down alone, which the player can do from flat ground while steering
    // straight: the kick flip and the indy nosebone; the plain ollie before them is only a lead-in.
    const int32_t tricks[3][3] = {{24, 27, 24}, {27, 24, 27}, {24, 27, 24}};
    const float trickTimes[3] = {1.5f, 3.2f, 4.9f};
    // Run 0 has one trick, run 1 two and run 2 three. The tables above hold three entries a run,
    // so run must stay within 0 to 2.
    const int32_t count = run + 1;
    // Time is worked out from the index instead of being summed, so rounding errors don't build up
    // over the run. The sample at time 0 is always taken.
    for (int i = 0; float(i) * CMonkeySeeMonkeyDo::kRecordInterval <= seconds; ++i) {
        ScriptPathRecord p;
        p.time = float(i) * CMonkeySeeMonkeyDo::kRecordInterval;
        p.transform = heading;
        // Assigning the heading also copied its translation, the start point, so the position has
        // to be set after it.
        p.transform.translation = from + velocity * p.time;
        p.velocity = velocity;
        p.move = 12;  // coasting
        // The animation repeats every second: at 2.3 seconds into the run it stands at 0.3.
        p.animationTime = std::fmod(p.time, 1.0f);
        s.pathRecords.push_back(p);
    }
    // The extra pass is the lead-in ollie at k 0, which is why the tables are read at k - 1. Run 0
    // thus gets an ollie at 0.6 seconds and trick 24 at 1.5.
    for (int32_t k = 0; k < count + 1; ++k) {
        // A plain ollie first, then the run's tricks, one per jump.
        const float t = k == 0 ? 0.6f : trickTimes[k - 1];
        CXForm at = heading;
        // The same formula as for the path samples, so each trick lies exactly on the recorded
        // line at its time.
        at.translation = from + velocity * t;
        // Flips stay on ollie records; grabs are authored on the records of higher launches.
        const int32_t trick = k == 0 ? MOVE_OLLIE : tricks[run % 3][k - 1];
        // The limit of 25 separates the two tricks used here: 24 becomes an ollie record and 27 a
        // vertical one.
        ScriptMoveRecord m(t, trick <= 25 ? SCRIPT_MOVE_OLLIE : SCRIPT_MOVE_VERTICAL, at, 0);
        m.move = trick;
        s.moveRecords.push_back(m);
    }
    s.startTransform = s.pathRecords.front().transform;
    // The start keeps the first sample's orientation but stands 2 units lower in y, beside the
    // line and not on it.
    s.startTransform.translation = from + CVector3(0.0f, -2.0f, 0.0f);
    return s;
}

bool WriteMonkeyRuns(const std::string& folder, const ParkPlace& park) {
    std::vector<CMoveScript> runs;
    for (int run = 0; run < 3; ++run) runs.push_back(MakeRun(park, run));
    // A park file of the challenge part alone: the level's own layout stays as it is.
    std::vector<uint8_t> out;
    // Each 32-bit word is written lowest byte first, whatever the host's byte order, giving a
    // header of 20 bytes.
    for (uint32_t word : {0u, ParkFilePart::Challenge, 0u, uint32_t(ChallengeKind::MonkeySee),
                          uint32_t(ChallengeKind::MonkeySee)})
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(word >> (8 * b)));
    // The scripts share the header's buffer, so the header must be filled in before this call and
    // the file is written in one go.
    WriteMonkeyScripts(runs, out);
    return platform::WriteWholeFile(folder + "/monkeysee.bin", out);
}

}  // namespace

bool WriteRidingBanks(const std::string& dataFolder) {
    bool ok = WriteExhibitionDialog(dataFolder);
    // With &= the call is made even after an earlier failure, so one bad bank doesn't keep the
    // others from being written, yet the result still reports it.
    ok &= WriteExhibitionResults(dataFolder);
    ok &= WriteBigScoreFont(dataFolder);
    ok &= WriteMonkeyPanels(dataFolder);
    return ok;
}

bool WriteRidingSounds(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error code overload doesn't throw for file system errors, and a folder that already
    // exists is no error. The code isn't examined; the result rests on the writes below.
    fs::create_directories(fs::path(dataFolder) / "sounds/skating", ec);
    const fs::path root = fs::path(dataFolder) / "sounds/skating";
    bool ok = WriteWave((root / "monkey_perform_trick.wav").string(),
                        Melody({{392.00, 0.08}, {523.25, 0.08}, {659.25, 0.16}}, 0.5), kSampleRate);
    ok &= WriteWave((root / "copy_trick.wav").string(), Melody({{523.25, 0.07}, {783.99, 0.07}, {1046.50, 0.2}}, 0.55),
                    kSampleRate);
    ok &= WriteWave((root / "five_second_beep.wav").string(), Blip(880.0, 880.0, 0.12, 0.6), kSampleRate);
    return ok;
}

bool WriteRidingLevelData(const std::string& levelFolder, const ParkPlace& park, const CVector3& gameOffset) {
    // A copy is shifted, so the caller's park stays as it was. Only the origin and ground move;
    // width and height are unaffected. With ground 0 and an offset of 2 in z, the runs lie at
    // 2.45.
    ParkPlace moved = park;
    moved.x0 += gameOffset.x;
    moved.y0 += gameOffset.y;
    moved.ground += gameOffset.z;
    return WriteMonkeyRuns(levelFolder, moved);
}

}  // namespace datakit
