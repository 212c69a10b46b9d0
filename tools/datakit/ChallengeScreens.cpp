/*
 * Paints the challenge and in-game screens in code and writes each as a sprite bank under the data
 * folder, along with a synthesised victory tune saved as an Ogg Vorbis file. Each picture writer
 * draws on a Canvas, adds the finished block to a CSpriteBankWriter as an image, wraps it in a
 * frame and saves the bank. Where a sprite has several frames, their order carries the meaning:
 * locked or unlocked, slide number, or surface size. The writers share no state, so they may run
 * in any order.
 */
#include "tools/datakit/ChallengeScreens.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/Sounds.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

// Both give a one-byte colour, the form the Canvas drawing calls here take.
uint8_t Gold() { return Colour(255, 204, 0); }
uint8_t Ink() { return Colour(0, 0, 51); }

bool WriteVictoryBanner(const std::string& dataFolder) {
    const int w = 420, h = 220;
    CSpriteBankWriter bank;
    SpriteBankSprite victory{"victory", {}};
    // Frame 0 is the plain banner and frame 1 adds the strip about the new park, so swapping the
    // two values would swap the messages.
    for (const bool unlocked : {false, true}) {
        Canvas c(w, h, Colour(102, 51, 0));
        c.Frame(0, 0, w - 1, h - 1, 4, Gold());
        c.Frame(8, 8, w - 9, h - 9, 1, Gold());
        c.TextCentred("Challenge Complete!", w / 2, 40, 34, true, Gold());
        c.TextCentred("Nicely done. The crowd goes wild.", w / 2, 96, 16, false, kWhite);
        if (unlocked) {
            c.Rect(40, 130, w - 41, 166, Colour(0, 102, 51));
            c.TextCentred("A new park is unlocked!", w / 2, 137, 20, true, kWhite);
        }
        c.TextCentred("Press a key or click to go on", w / 2, h - 36, 12, false, Colour(204, 204, 204));
        victory.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f));
    }
    bank.AddSprite(std::move(victory));
    return SaveBank(bank, dataFolder, "ui/challengevictory/challengevictory.bin");
}

bool WriteEndOfGame(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Canvas c(640, 480, 0);
    c.Gradient(0x00, 0x00, 0x33, 0x33, 0x00, 0x66);
    // The positions come from the index and not from a random source, so every run draws the same
    // sky. Star 0 is at (13, 7) and star 7 at (52, 158), as 692 % 640 = 52 and 378 % 220 = 158.
    // The second modulus keeps the stars in the top 220 rows.
    for (int i = 0; i < 60; ++i) {
        // A fixed scatter of stars.
        const int x = (i * 97 + 13) % 640, y = (i * 53 + 7) % 220;
        // Adding the comparison widens every third star to two pixels each way, and every fourth
        // is gold: star 3 is large and white, star 4 small and gold.
        c.Rect(x, y, x + (i % 3 == 0), y + (i % 3 == 0), i % 4 == 0 ? Gold() : kWhite);
    }
    c.TextCentred("Congratulations!", 320, 90, 44, true, Gold());
    c.TextCentred("You have conquered New York, the last park of the career.", 320, 160, 18, false, kWhite);
    c.TextCentred("Your parks are the talk of the skating world.", 320, 188, 18, false, kWhite);
    c.Frame(100, 290, 539, 356, 2, Gold());
    const char* label = "Total time in challenges:";
    // Right-aligned: the label is measured with the size and weight it is drawn in, so that it
    // ends at x = 415, ten pixels before the time box.
    c.Text(label, 415 - c.TextWidth(label, 18, true), 314, 18, true, kWhite);
    // The time itself is written by the game into this box, in hours and minutes.
    c.Rect(425, 311, 527, 335, Ink());
    // 476 is the middle of the box above, (425 + 527) / 2.
    c.TextCentred("hours : minutes", 476, 339, 11, false, Colour(204, 204, 204));
    c.TextCentred("Press any key to return to the main menu", 320, 430, 14, false, Colour(204, 204, 204));
    bank.AddSprite({"Background", {WholeFrame(bank.AddImage(c.Block()), 0, 0, 640, 480, 1000.0f)}});
    return SaveBank(bank, dataFolder, "ui/endofgame/endofgame.bin");
}

struct Slide {
    const char* title;
    const char* text;
};

// Raising kTutorialSlides needs a new entry here, because missing ones would hold null pointers
// that WriteTutorial passes on as text. Lowering it without removing an entry does not compile.
const Slide kSlides[kTutorialSlides] = {
    {"Welcome to your skate park",
     "You run the park: buy ramps, rails, pools and stands from the toolbar at the top of the screen, "
     "set your prices, and watch the skaters come."},
    {"Building",
     "Pick a piece from the build menus and move it over the ground. Right click to turn it, click to put "
     "it down. Hold Ctrl while placing to get another one straight away."},
    {"Skaters",
     "Skaters walk in at the entrance, ride the pieces they can reach and leave through the exit. "
     "Thought bubbles tell you when they are hungry, thirsty, tired or bored."},
    {"Looking around",
     "Move the pointer to the edge of the screen to scroll, turn the wheel to zoom, and use Page Up and "
     "Page Down to tilt the view. Right click a skater to follow him."},
    {"Money and ratings",
     "Fees and stands earn money; every piece costs a little each day to keep up. Variety and good "
     "connections raise your rating, and sponsors notice a highly rated park."},
};

bool WriteTutorial(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite slides{"Tutorial", {}};
    // Runs one step past the last slide. At i = 5 the drawing is skipped, so kSlides is not read
    // beyond its end and the frame stays as the Canvas constructor left it.
    for (int i = 0; i <= kTutorialSlides; ++i) {
        Canvas c(640, 480, 0);
        if (i < kTutorialSlides) {
            c.Rect(0, 0, 639, 479, Colour(0, 51, 51));
            c.Rect(0, 0, 639, 120, Colour(0, 102, 102));
            c.TextCentred("Tutorial", 320, 24, 18, true, Gold());
            c.TextCentred(kSlides[i].title, 320, 70, 32, true, kWhite);
            c.Rect(60, 150, 579, 350, Ink());
            c.Frame(60, 150, 579, 350, 2, Gold());
            c.Paragraph(kSlides[i].text, 84, 176, 472, 20, false, kWhite);
            c.TextCentred("Slide " + std::to_string(i + 1) + " of " + std::to_string(kTutorialSlides), 320, 400,
                          14, false, kWhite);
            c.TextCentred("Click or press a key to go on", 320, 436, 14, false, Colour(204, 204, 204));
        }
        slides.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, 640, 480, 1000.0f));
    }
    bank.AddSprite(std::move(slides));
    AddClickArea(bank, "NillButton");
    return SaveBank(bank, dataFolder, "ui/tutorial/tutorial.bin");
}

bool WriteHintsPanel(const std::string& dataFolder) {
    const int w = kHintPanelWidth, h = kHintPanelHeight;
    CSpriteBankWriter bank;
    Canvas c(w, h, Colour(0, 51, 102));
    c.Frame(0, 0, w - 1, h - 1, 3, kWhite);
    c.TextCentred("Helpful Tidbits", w / 2, 16, 24, true, Gold());
    // The box stops at row 210 and the buttons start at row 216, so moving kHintButtons up means
    // shortening it. It leaves 36 columns free on either side of the panel.
    c.Rect(36, 52, 353, 210, Ink());
    c.Frame(36, 52, 353, 210, 1, Gold());
    bank.AddSprite({"Background", {WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f)}});
    // The buttons are added apart from the background, so the panel picture has nothing painted
    // where they go.
    for (const ButtonPlace& place : kHintButtons) AddButton(bank, place);
    return SaveBank(bank, dataFolder, "ui/helpfultidbits/helpfultidbits.bin");
}

// Black bars above and below a wide view, one frame for each surface width.
bool WriteLetterBox(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite box{"Background", {}};
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}}) {
        // An eighth off the top and the bottom leaves a 16:9 view at each size: 480 rows give bars
        // of 60 and a 640 x 360 opening, 768 rows give bars of 96 and 1024 x 576.
        const int bar = h / 8;
        Canvas c(w, h, 0);
        // Clearing comes first, and only the two bars are made opaque again; the other way round
        // the bars would vanish too.
        c.MakeTransparent();
        c.Opaque(0, 0, w - 1, bar - 1);
        c.Opaque(0, h - bar, w - 1, h - 1);
        // The grey edges are the two innermost rows of each bar, 58 to 59 and 420 to 421 at 480
        // rows, so they stay within the opaque part.
        c.Rect(0, bar - 2, w - 1, bar - 1, Colour(51, 51, 51));
        c.Rect(0, h - bar, w - 1, h - bar + 1, Colour(51, 51, 51));
        SpriteBankFrame f = WholeFrame(bank.AddImage(c.Block()), 0, 0, w, h, 1000.0f);
        box.frames.push_back(f);
    }
    bank.AddSprite(std::move(box));
    return SaveBank(bank, dataFolder, "ui/letterbox/letterbox.bin");
}

bool WriteVictoryMusic(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    // The error code keeps create_directories from throwing. It is not looked at, so the
    // function's result is that of WriteVorbis alone.
    std::error_code ec;
    fs::create_directories(fs::path(dataFolder) / "sounds/music", ec);
    // A fanfare, then the tonic chord loop it settles into.
    std::vector<float> music = Melody({{523.25, 0.2}, {523.25, 0.2}, {523.25, 0.2}, {659.25, 0.6}, {0, 0.1},
                                       {587.33, 0.2}, {659.25, 0.2}, {783.99, 1.0}},
                                      0.5);
    // The chords are C, F, G and C major as pitches in hertz, in the same key as the fanfare and
    // ending on the chord they began with.
    const std::vector<float> loop = ChordLoop({{261.63, 329.63, 392.00}, {349.23, 440.00, 523.25},
                                               {392.00, 493.88, 587.33}, {261.63, 329.63, 392.00}},
                                              1.5, 0.45);
    // The two parts become one run of samples, written with a single rate, so both have to be made
    // at kSampleRate.
    music.insert(music.end(), loop.begin(), loop.end());
    return WriteVorbis((fs::path(dataFolder) / "sounds/music/music_win.ogg").string(), music, kSampleRate);
}

}  // namespace

bool WriteChallengeScreens(const std::string& dataFolder) {
    bool ok = WriteVictoryBanner(dataFolder);
    // &= and not &&, so that one failed screen does not keep the later ones from being written.
    ok &= WriteEndOfGame(dataFolder);
    ok &= WriteTutorial(dataFolder);
    ok &= WriteHintsPanel(dataFolder);
    ok &= WriteLetterBox(dataFolder);
    ok &= WriteVictoryMusic(dataFolder);
    return ok;
}

}  // namespace datakit
