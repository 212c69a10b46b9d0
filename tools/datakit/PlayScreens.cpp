/*
 * Paints the pictures of the screens around playing a park and packs them into sprite bank files
 * below the data folder. The writers share one path: a Canvas is drawn, its Block() goes into the
 * bank through AddImage, WholeFrame wraps the result with an offset and size, and the frames
 * become a named sprite before SaveBank writes the file. Where a sprite has several frames, their
 * order is its contract, since a frame is known only by its index. Every writer builds its own
 * banks, so they can run in any order; WritePlayScreenBanks runs them all.
 */
#include "tools/datakit/PlayScreens.h"

#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

// The thumbnail's size and its corner on the 640 x 480 backdrop. The thumbnails, the locked mark
// and the opening in the backdrop all use these values, so they stay aligned when one changes: x
// 326 to 605 and y 166 to 365.
constexpr int kThumbWidth = 280, kThumbHeight = 200;
constexpr int kThumbX = 326, kThumbY = 166;
const uint8_t kGold = Colour(255, 204, 0);

// What one thumbnail needs: its caption and four colours as 0xRRGGBB. They stay full colours here
// because Gradient has to mix the channels; only the finished colour is turned into the canvas's
// single byte.
struct Scene {
    const char* name;
    uint32_t skyTop, skyBottom, ground, accent;
};

// The levels by row value, as the thumbnail shows them (value 10 is the tutorial).
const Scene kScenes[11] = {
    {"Parking Lot", 0x336699, 0x99CCFF, 0x666666, 0xFFCC00},
    {"Mansion Property", 0x003399, 0x66CCFF, 0x339933, 0xCC9966},
    {"Big Skatepark", 0x3399FF, 0xFFFFCC, 0xCCAA77, 0x8C6E46},
    {"Venice Beach", 0xFF9933, 0xFFFF99, 0xFFCC66, 0x00CCCC},
    {"Paris", 0x6666CC, 0xFFCCCC, 0x999966, 0x663333},
    {"Rome", 0x3399FF, 0xFFFFCC, 0xCC9966, 0xCC6633},
    {"Mayan Temple", 0x006633, 0x99CC66, 0x336600, 0x999966},
    {"China", 0xCC3300, 0xFFCC66, 0x996633, 0xCC0000},
    {"Moscow", 0x333366, 0xCCCCFF, 0xFFFFFF, 0xCC3333},
    {"New York", 0x3366CC, 0xCCDDEE, 0x555555, 0xFFCC33},
    {"Tutorial", 0x003333, 0x339999, 0x336666, 0xFFFFFF},
};

// Fills rows y0 to y1, both included, with one full-width line each. The first row gets exactly
// the top colour and the last exactly the bottom one; with y1 below y0 nothing is drawn.
void Gradient(Canvas& c, int y0, int y1, uint32_t top, uint32_t bottom) {
    for (int y = y0; y <= y1; ++y) {
        // A single row would give a span of 0, so the divisor is then 1.
        const int d = y1 > y0 ? y1 - y0 : 1, t = y - y0;
        // Both channels become int before the subtraction, as an unsigned difference would wrap
        // when a channel falls towards the bottom. Blue going from 255 to 204 over 120 rows is 255
        // + (-51 * 60) / 120 = 230 at row 60.
        auto mix = [&](int shift) { return int((top >> shift) & 0xFF) + (int((bottom >> shift) & 0xFF) - int((top >> shift) & 0xFF)) * t / d; };
        c.Rect(0, y, c.width - 1, y, Colour(mix(16), mix(8), mix(0)));
    }
}

// A ramp seen from the side: a slope rising to the right, with its deck.
void Ramp(Canvas& c, int x, int base, int w, int h, uint8_t colour) {
    // One column per pixel of width, each reaching down to base. With w 30 and h 20 the first
    // column is a single pixel and the last, i = 29, rises 19, so the deck at 20 continues the
    // slope without a visible step.
    for (int i = 0; i < w; ++i) {
        const int top = base - h * i / w;
        c.Rect(x + i, top, x + i, base, colour);
    }
    // The deck adds a third of the width to the right of x + w, so a ramp takes up about 4/3 of w;
    // allow for that when placing one near an edge.
    c.Rect(x + w, base - h, x + w + w / 3, base, colour);
}

// Paints back to front: sky, ground, the scene, then the caption strip and border. The value
// selects the drawing and must be the row that s came from, as nothing here compares the two.
std::vector<uint8_t> Thumbnail(const Scene& s, int value) {
    Canvas c(kThumbWidth, kThumbHeight, 0);
    const int horizon = 120;
    Gradient(c, 0, horizon, s.skyTop, s.skyBottom);
    c.Rect(0, horizon + 1, kThumbWidth - 1, kThumbHeight - 1, Rgb(s.ground));
    if (value == 10) {
        // The tutorial: a blackboard with a ramp drawn on it.
        c.Rect(40, 30, 240, 150, Colour(0, 51, 51));
        c.Frame(40, 30, 240, 150, 4, Colour(153, 102, 51));
        Ramp(c, 70, 130, 80, 60, kWhite);
        c.TextCentred("Learn to build", 140, 40, 16, true, kWhite);
    } else if (value == 2) {
        // The forum the park is built in: a temple front over a sandy square round a fountain.
        const uint8_t stone = Colour(222, 206, 170), shade = Colour(150, 128, 96);
        c.Rect(60, 58, 220, 66, stone);  // the roof's beam
        // Eight columns, at x 66, 86 and so on to 206, each 8 pixels wide with gaps of 12. The
        // last ends at 213, inside the beam's right end at 220.
        for (int x = 66; x <= 206; x += 20) c.Rect(x, 66, x + 7, 118, stone);
        c.Rect(56, 118, 224, 124, shade);  // the steps
        c.Rect(50, 124, 230, 128, stone);
        c.Rect(118, 150, 162, 160, shade);  // the fountain
        c.Rect(124, 146, 156, 150, Colour(102, 153, 204));
        Ramp(c, 20, 186, 36, 20, Rgb(s.accent));
        Ramp(c, 200, 186, 30, 16, Rgb(s.accent));
    } else {
        // Ramps of the park in its own colours, larger in the bigger parks.
        const int size = 30 + (value % 3) * 10;
        // The size follows value % 3 and is 30, 40 or 50. Value 8 gives 50, so this ramp is 50 x
        // 33 and the next one 40 x 25. Values 2 and 10 never get here.
        Ramp(c, 30, 170, size, size * 2 / 3, Rgb(s.accent));
        Ramp(c, 150, 160, size - 10, size / 2, Rgb(s.accent));
        c.Rect(110, 150, 190, 156, Colour(204, 204, 204));  // a rail
        c.Rect(115, 157, 117, 170, Colour(153, 153, 153));
        c.Rect(183, 157, 185, 170, Colour(153, 153, 153));
    }
    // Drawn after the scene so that the caption has a plain black ground whatever the sky's
    // colour; the border comes last and runs over the strip's ends.
    c.Rect(0, 0, kThumbWidth - 1, 26, Colour(0, 0, 0));
    c.TextCentred(s.name, kThumbWidth / 2, 4, 18, true, kGold);
    c.Frame(0, 0, kThumbWidth - 1, kThumbHeight - 1, 3, kWhite);
    return c.Block();
}

// A translucent veil with a padlock over the thumbnail.
std::vector<uint8_t> LockedMark() {
    // Colour and opacity are set separately: Rect paints a shape, and an Opaque call with the same
    // corners lifts it out of the veil. A shape that is moved needs both calls changed.
    Canvas c(kThumbWidth, kThumbHeight, Colour(0, 0, 0));
    // One alpha entry per pixel, low enough for the thumbnail below to show through. This has to
    // come before the Opaque calls, which it would otherwise overwrite.
    c.alpha.assign(c.pixels.size(), 20);
    const int cx = kThumbWidth / 2;
    const uint8_t steel = Colour(204, 204, 204);
    c.Rect(cx - 18, 60, cx + 18, 65, steel);  // the shackle
    c.Rect(cx - 18, 60, cx - 13, 95, steel);
    c.Rect(cx + 13, 60, cx + 18, 95, steel);
    c.Opaque(cx - 18, 60, cx + 18, 65);
    c.Opaque(cx - 18, 60, cx - 13, 95);
    c.Opaque(cx + 13, 60, cx + 18, 95);
    // The body starts at 90 while the shackle's legs run to 95, so the two overlap and no gap
    // shows between them. The keyhole lies within the body and needs no Opaque call of its own.
    c.Rect(cx - 30, 90, cx + 30, 140, kGold);  // the body with its keyhole
    c.Rect(cx - 4, 105, cx + 4, 125, Colour(0, 0, 0));
    c.Opaque(cx - 30, 90, cx + 30, 140);
    c.TextCentred("LOCKED", cx, 150, 22, true, kWhite);
    return c.Block();
}

// An opaque picture of one frame.
void AddStill(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x = 0, int y = 0) {
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}});
}

// A plain rectangle sprite at its offset (scroll-bar parts, highlight).
void AddBlock(CSpriteBankWriter& bank, const char* name, int x, int y, int w, int h, uint8_t fill, uint8_t edge,
              const char* label = nullptr) {
    // The canvas has the part's own size, and x and y only become the frame's offset, so the
    // drawing always starts at 0, 0.
    Canvas c(w, h, fill);
    c.Frame(0, 0, w - 1, h - 1, 1, edge);
    // The label takes the edge colour and is centred by its text size of 14: in a block 22 high it
    // starts at (22 - 14) / 2 = 4.
    if (label) c.TextCentred(label, w / 2, (h - 14) / 2, 14, true, edge);
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, w, h, 1000.0f)}});
}

// The title strip and a framed panel of a front-end picture.
void Panel(Canvas& c, int x0, int y0, int x1, int y1) {
    // The corners given are those of the inner fill; the border reaches 4 pixels further on every
    // side, so neighbours must leave that room.
    c.Rect(x0, y0, x1, y1, Colour(0, 0, 51));
    c.Frame(x0 - 4, y0 - 4, x1 + 4, y1 + 4, 4, kWhite);
}

}  // namespace

// Builds the thumbnails, the locked mark, the backdrop, the buttons and the list's parts into one
// bank. Returns what SaveBank reports.
bool WriteInstantActionBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite thumbs{"Thumbnail", {}};
    // The frame index equals the level's row value, so the order of kScenes must not change on its
    // own. The bound has to match the size of that table.
    for (int v = 0; v < 11; ++v)
        thumbs.frames.push_back(WholeFrame(bank.AddImage(Thumbnail(kScenes[v], v)), 0, 0, kThumbWidth,
                                           kThumbHeight, 1000.0f));
    // The screen places both pictures at the thumbnail's corner.
    bank.AddSprite(std::move(thumbs));
    // Same size and offset as a thumbnail frame, so at the same corner it covers the picture
    // exactly.
    bank.AddSprite({"Locked", {WholeFrame(bank.AddImage(LockedMark()), 0, 0, kThumbWidth, kThumbHeight, 1000.0f)}});

    // The backdrop leaves the thumbnail's place open, so that the picture under it shows.
    Canvas back(640, 480, 0);
    back.Gradient(0x00, 0x33, 0x66, 0x00, 0x66, 0x33);
    back.TextCentred("Instant Action", 320, 24, 40, true, kWhite);
    back.TextCentred("Pick a park and a starting budget", 320, 80, 18, false, kWhite);
    back.Text("Parks", 54, 136, 20, true, kGold);
    Panel(back, 19, 169, 297, 367);
    // The right and bottom corners add 3 rather than 4 because corners are inclusive: the
    // thumbnail ends at column 605 and the border's outer edge is 609, four pixels beyond, as on
    // the left.
    back.Frame(kThumbX - 4, kThumbY - 4, kThumbX + kThumbWidth + 3, kThumbY + kThumbHeight + 3, 4, kWhite);
    back.Text("Budget:", 118, 446, 18, true, kGold);
    back.Rect(200, 443, 326, 470, Colour(0, 0, 51));
    back.MakeTransparent();
    // The whole picture is made opaque first and the opening is cut afterwards; in the other order
    // this call would close the opening again.
    back.Opaque(0, 0, 639, 479);
    // Alpha is stored row by row, 640 entries each. Only the alpha changes here, and the loops
    // stop one short of the far edges, so the border around the opening stays whole.
    for (int y = kThumbY; y < kThumbY + kThumbHeight; ++y)
        for (int x = kThumbX; x < kThumbX + kThumbWidth; ++x) back.alpha[size_t(y) * 640 + size_t(x)] = 0;
    AddStill(bank, "Background", back);

    AddButton(bank, kInstantActionCancel);
    AddButton(bank, kInstantActionStart);
    for (const ButtonPlace& place : kInstantActionBudgets) AddButton(bank, place);

    // The list: its highlight is placed by the list at the row; the scroll bar's parts lie
    // relative to the bar's corner at (19, 169).
    AddBlock(bank, "highlightbar", 0, 0, 244, 27, Colour(51, 102, 204), kGold);
    // Within the bar the up arrow takes rows 0 to 21, the track 23 to 174 and the down arrow 176
    // to 197, which fits the 199 rows of the panel drawn above.
    AddBlock(bank, "ScrollUp", 0, 0, 22, 22, Colour(51, 102, 204), kWhite, "^");
    AddBlock(bank, "ScrollDown", 0, 176, 22, 22, Colour(51, 102, 204), kWhite, "v");
    AddBlock(bank, "vert_scrollbar", 0, 23, 22, 152, Colour(0, 0, 102), Colour(102, 102, 153));
    AddBlock(bank, "vert_scrollnub", 0, 0, 22, 28, Colour(255, 204, 0), kWhite);
    return SaveBank(bank, dataFolder, "ui/InstantAction/InstantAction.bin");
}

// Puts the bar and both hints into one sprite as frames 0, 1 and 2. The frames may differ in size,
// since each carries its own.
bool WriteHudBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    SpriteBankSprite sprite{"Background", {}};
    // Frame 0, the bar: as large as the screen and clear above the bottom band; the picture is
    // drawn 4 pixels left of and above the texts' origin.
    Canvas bar(640, 480, Rgb(kHudBarRgb));
    bar.MakeTransparent();
    // Takes corners in the texts' coordinates and adds 4 to make up for the picture's shift: 134,
    // 442 is painted at 138, 446. Opaque makes just this box visible on the cleared picture.
    auto box = [&](int x0, int y0, int x1, int y1) {
        bar.Opaque(x0 + 4, y0 + 4, x1 + 4, y1 + 4);
        bar.Rect(x0 + 4, y0 + 4, x1 + 4, y1 + 4, Rgb(kHudBarRgb));
        bar.Frame(x0 + 4, y0 + 4, x1 + 4, y1 + 4, 2, Colour(153, 153, 204));
    };
    box(134, 442, 288, 479);  // day, week and clock
    box(352, 442, 506, 479);  // money, rating and skaters
    sprite.frames.push_back(WholeFrame(bank.AddImage(bar.Block()), 0, 0, 640, 480, 1000.0f));
    // Frames 1 and 2: the hints while following a skater and while looking through an object.
    for (const char* hint : {"Press Space to stop following", "Press Space to leave this view"}) {
        Canvas c(300, 34, Rgb(kHudBarRgb));
        c.Frame(0, 0, 299, 33, 2, Colour(153, 153, 204));
        c.TextCentred(hint, 150, 8, 16, true, kGold);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, 300, 34, 1000.0f));
    }
    bank.AddSprite(std::move(sprite));
    return SaveBank(bank, dataFolder, "ui/hud/Hud.bin");
}

// This bank holds only the three buttons and no backdrop picture.
bool WriteEscapeMenuBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    for (const ButtonPlace& place : {kPauseResume, kPauseSave, kPauseAbort}) AddButton(bank, place);
    return SaveBank(bank, dataFolder, "ui/EscapeMenuScreen/EscapeMenuScreen.bin");
}

// Writes two separate banks: the confirmation with its questions and buttons, and the saved
// notice, which is a single picture.
bool WriteDialogBanks(const std::string& dataFolder) {
    CSpriteBankWriter confirmation;
    SpriteBankSprite question{"Background", {}};
    // The position in this array becomes the frame number: 0 for unsaved changes, 1 for a
    // profile's name and 2 for a park's. New questions belong at the end.
    const std::pair<const char*, const char*> questions[] = {
        {"Are you sure?", "Anything not saved will be lost."},
        {"That name is taken.", "Replace the existing profile?"},
        {"That name is taken.", "Replace the saved park?"},
    };
    for (const auto& [title, line] : questions) {
        Canvas c(kConfirmationWidth, kConfirmationHeight, Colour(0, 0, 51));
        c.Frame(0, 0, kConfirmationWidth - 1, kConfirmationHeight - 1, 4, kWhite);
        c.TextCentred(title, kConfirmationWidth / 2, 20, 24, true, kGold);
        c.TextCentred(line, kConfirmationWidth / 2, 60, 16, false, kWhite);
        question.frames.push_back(WholeFrame(confirmation.AddImage(c.Block()), 0, 0, kConfirmationWidth,
                                             kConfirmationHeight, 1000.0f));
    }
    confirmation.AddSprite(std::move(question));
    // One pair of buttons serves all the questions. They sit 40 pixels from the left and right
    // edges of the 320-pixel picture and start at 104, below the line of text at 60.
    AddButton(confirmation, kConfirmationYes);
    AddButton(confirmation, kConfirmationNo);

    CSpriteBankWriter saved;
    Canvas notice(240, 80, Colour(0, 51, 0));
    notice.Frame(0, 0, 239, 79, 4, kWhite);
    notice.TextCentred("Park saved", 120, 26, 24, true, kGold);
    AddStill(saved, "Background", notice);
    // The saved notice is written only if the confirmation was; a failure of either gives false.
    return SaveBank(confirmation, dataFolder, "ui/confirmation/confirmation.bin") &&
           SaveBank(saved, dataFolder, "ui/savedok/savedok.bin");
}

// Makes one sprite per challenge with one frame per page. The two fixed challenges come first,
// then an exhibition and a gem hunt for each of the seven places, 16 sprites in all.
bool WriteChallengeIntroBank(const std::string& dataFolder) {
    // Each page says what the challenge checks; the last one starts it.
    struct Intro {
        // Serves as the sprite's name and also decides, by its beginning, which closing page is
        // added.
        std::string name;
        std::string title;
        std::vector<std::string> pages;
        uint32_t top, bottom;
    };
    std::vector<Intro> intros = {
        {"flag_640_480",
         "Flag Challenge",
         {"Grab all five flags in one run: start it with the TRY button at the right edge, and press Space to "
          "come back and build again.",
          "No pieces can be bought or sold here: move the ones already in the park. Two flags hang high, out of "
          "reach from the ground: ollie off a ramp to get them."},
         0x330000, 0xCC3333},
        {"obstacle_640_480",
         "Maximum Coinage!",
         {"Follow the coins round the bends and collect enough of them, then ride into the finish trophy before "
          "time runs out. A red coin counts five; a stopwatch takes five seconds off your time."},
         0x333300, 0xCCCC33},
    };
    const std::pair<const char*, const char*> places[] = {{"Venice", "Venice Beach"}, {"Paris", "Paris"},
                                                         {"Rome", "Rome"},           {"Mayan", "Mayan Temple"},
                                                         {"China", "China"},         {"Moscow", "Moscow"},
                                                         {"NewYork", "New York"}};
    // The key goes into the sprite names, as in Venice_exhibition_640_480, while the place is only
    // shown in the title. Rewording a title is therefore harmless to the names, but changing a key
    // renames two sprites.
    for (const auto& [key, place] : places) {
        intros.push_back({std::string(key) + "_exhibition_640_480", std::string("Exhibition: ") + place,
                          {"Show off your stuff for 90 seconds against nine skaters and finish among the best. "
                           "Only a run skated to the end of the clock counts."},
                          0x003300, 0x33CC66});
        intros.push_back({std::string(key) + "_gemhunter_640_480", std::string("Gem Hunter: ") + place,
                          {"Find all the gems before the clock runs out; grab the blue coins to extend your time."},
                          0x000033, 0x3366CC});
    }
    CSpriteBankWriter bank;
    for (Intro& intro : intros) {
        SpriteBankSprite sprite{intro.name, {}};
        // The rides start at once and keep the skater to the end; Escape pauses them.
        const bool ride = intro.name.rfind("flag", 0) != 0;
        // rfind with position 0 only tests the beginning of the name, so flag_640_480 gives 0 and
        // every other name here counts as a ride. The loop takes intro by reference because this
        // adds a page to it.
        intro.pages.push_back(ride ? "Click or press a key to begin. Escape pauses the run." : "Click or press a key to begin.");
        // Counted after the closing page was added: the flag challenge has two pages of text and
        // shows 1 / 3 to 3 / 3.
        const int count = int(intro.pages.size());
        for (int page = 0; page < count; ++page) {
            const bool last = page + 1 == count;
            Canvas c(640, 480, 0);
            // The top channel is shifted without a mask, which relies on the colours having
            // nothing above their 24 bits.
            c.Gradient(int(intro.top >> 16), int((intro.top >> 8) & 0xFF), int(intro.top & 0xFF),
                       int(intro.bottom >> 16), int((intro.bottom >> 8) & 0xFF), int(intro.bottom & 0xFF));
            c.TextCentred(intro.title, 320, 120, 40, true, kWhite);
            c.Paragraph(intro.pages[size_t(page)], 320, 220, 520, 20, last, last ? kGold : kWhite, true);
            c.TextCentred(std::to_string(page + 1) + " / " + std::to_string(count), 320, 430, 14, false, kWhite);
            sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, 640, 480, 1000.0f));
        }
        bank.AddSprite(std::move(sprite));
    }
    AddClickArea(bank, "nilbutton");
    return SaveBank(bank, dataFolder, "ui/ChallengeIntro/ChallengeIntro.bin");
}

// Uses &= rather than &&, so a bank that fails does not keep the later ones from being written;
// the result is true only if all succeeded.
bool WritePlayScreenBanks(const std::string& dataFolder) {
    bool ok = WriteInstantActionBank(dataFolder);
    ok &= WriteHudBank(dataFolder);
    ok &= WriteEscapeMenuBank(dataFolder);
    ok &= WriteDialogBanks(dataFolder);
    ok &= WriteChallengeIntroBank(dataFolder);
    return ok;
}

}  // namespace datakit
