#include "tools/datakit/BuildScreens.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "platform/FileSystem.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/Catalogue.h"
#include "tools/datakit/Sounds.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

const uint8_t kPanelDark = Colour(0, 51, 102);
const uint8_t kPanelLight = Colour(51, 102, 153);
const uint8_t kEdge = Colour(153, 204, 255);
const uint8_t kSlot = Colour(0, 0, 51);
const uint8_t kHover = Colour(255, 204, 0);
const uint8_t kPressed = Colour(255, 102, 0);
const uint8_t kInk = Colour(255, 255, 204);

// Normal, pointer over it, pressed (also the look of a selected tool).
const uint8_t kStateFill[3] = {Colour(51, 102, 204), Colour(102, 153, 255), Colour(204, 102, 0)};
const uint8_t kStateEdge[3] = {kEdge, kHover, kPressed};

// A labelled button of three frames whose image sits at (x, y) from the sprite's place.
SpriteBankSprite LabelledButton(CSpriteBankWriter& bank, const char* name, const std::string& label, int x, int y,
                                int w, int h, int textHeight) {
    SpriteBankSprite sprite{name, {}};
    for (int state = 0; state < 3; ++state) {
        Canvas c(w, h, kStateFill[state]);
        c.Frame(0, 0, w - 1, h - 1, state == 0 ? 1 : 2, kStateEdge[state]);
        const int th = c.LabelHeight(label, textHeight, w, true);
        c.TextCentred(label, w / 2, (h - th) / 2 - 1, th, true, state == 1 ? Colour(0, 0, 51) : kWhite);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), x, y, w, h, 100.0f));
    }
    return sprite;
}

SpriteBankSprite Still(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x = 0, int y = 0) {
    return {name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}};
}

// --- the main tool bar ---

bool WriteMainToolBar(const std::string& data) {
    CSpriteBankWriter bank;
    const ButtonPlace& last = kMainToolBarTools[std::size(kMainToolBarTools) - 1];
    const int width = last.right + 3, height = 40;
    Canvas back(width, height, kPanelDark);
    back.Gradient(0, 51, 102, 0, 0, 51);
    back.Rect(0, height - 2, width - 1, height - 1, kEdge);
    back.Rect(width - 2, 0, width - 1, height - 1, kEdge);
    bank.AddSprite(Still(bank, "Background", back));
    for (const ButtonPlace& tool : kMainToolBarTools)
        bank.AddSprite(LabelledButton(bank, tool.sprite, tool.label, tool.left, tool.top, tool.right - tool.left + 1,
                                      tool.bottom - tool.top + 1, 10));
    return SaveBank(bank, data, "ui/maintoolbar/maintoolbar.bin");
}

// --- the navigation tool bar: a 64 x 62 cluster of six buttons at the bottom centre ---

bool WriteNavToolBar(const std::string& data) {
    struct Button {
        const char* sprite;
        const char* label;
        int column, row;
    };
    const Button buttons[] = {{"ZoomIn", "+", 0, 0},      {"ZoomOut", "-", 0, 1},    {"RotateLeft", "<", 1, 0},
                              {"RotateRight", ">", 1, 1}, {"PitchUp", "^", 2, 0},    {"PitchDown", "v", 2, 1}};
    CSpriteBankWriter bank;
    Canvas back(64, 62, kPanelDark);
    back.Gradient(0, 51, 102, 0, 0, 51);
    back.Frame(0, 0, 63, 61, 1, kEdge);
    bank.AddSprite(Still(bank, "Background", back));
    for (const Button& b : buttons)
        bank.AddSprite(LabelledButton(bank, b.sprite, b.label, 2 + 20 * b.column, 3 + 29 * b.row, 20, 27, 16));
    return SaveBank(bank, data, "ui/navtoolbar/navtoolbar.bin");
}

// --- the category strips: 40 pixels wide, a button every 40 pixels from 8 down ---

Canvas StripPiece(int w, int h, bool top, bool bottom, bool left, bool right) {
    Canvas c(w, h, kPanelLight);
    c.Gradient(51, 102, 153, 0, 51, 102);
    if (top) c.Rect(0, 0, w - 1, 1, kEdge);
    if (bottom) c.Rect(0, h - 2, w - 1, h - 1, kEdge);
    if (left) c.Rect(0, 0, 1, h - 1, kEdge);
    if (right) c.Rect(w - 2, 0, w - 1, h - 1, kEdge);
    return c;
}

// A category's button: a picture of its first piece over a short name.
SpriteBankSprite CategoryButton(CSpriteBankWriter& bank, const CategoryTab& tab) {
    constexpr int kSide = 36, kPicture = 24;
    const std::string label = tab.text.substr(0, tab.text.find(' '));
    SpriteBankSprite sprite{tab.sprite, {}};
    for (int state = 0; state < 3; ++state) {
        Canvas c(kSide, kSide, kStateFill[state]);
        for (int y = 0; y < kPicture; ++y)
            for (int x = 0; x < kPicture; ++x) {
                const uint8_t* q = &tab.bgr[(size_t(y) * kPicture + size_t(x)) * 3];
                c.Rect(6 + x, 2 + y, 6 + x, 2 + y, Colour(q[2], q[1], q[0]));
            }
        c.Frame(0, 0, kSide - 1, kSide - 1, state == 0 ? 1 : 2, kStateEdge[state]);
        c.TextCentred(label, kSide / 2, kPicture + 1, 9, true, state == 1 ? kHover : kInk);
        sprite.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, kSide, kSide, 100.0f));
    }
    return sprite;
}

bool WriteCategoryStrip(const std::string& data, bool facilities, const char* path) {
    CSpriteBankWriter bank;
    bank.AddSprite(Still(bank, "VerticalTop", StripPiece(40, 48, true, false, true, true)));
    bank.AddSprite(Still(bank, "VerticalMid", StripPiece(40, 40, false, false, true, true)));
    bank.AddSprite(Still(bank, "VerticalBottom", StripPiece(40, 40, false, true, true, true)));
    for (const CategoryTab& tab : CatalogueTabs(facilities, 24)) bank.AddSprite(CategoryButton(bank, tab));
    return SaveBank(bank, data, path);
}

// --- the item strips: a 41 x 37 slot per item, 44 apart, the picture drawn into it ---

bool WriteItemStrip(const std::string& data) {
    CSpriteBankWriter bank;
    SpriteBankSprite slot{"DefaultButton", {}};
    for (int state = 0; state < 3; ++state) {
        Canvas c(41, 37, kSlot);
        c.Rect(5, 6, 35, 35, Colour(0, 0, 102));
        c.Frame(0, 0, 40, 36, state == 0 ? 1 : 2, kStateEdge[state]);
        slot.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, 41, 37, 100.0f));
    }
    bank.AddSprite(std::move(slot));
    bank.AddSprite(Still(bank, "Horizontal_Start", StripPiece(46, 40, true, true, true, false)));
    bank.AddSprite(Still(bank, "Horizontal_Start_One_Entry", StripPiece(46, 40, true, true, true, false)));
    bank.AddSprite(Still(bank, "Horizontal_Mid", StripPiece(44, 40, true, true, false, false)));
    bank.AddSprite(Still(bank, "Horizontal_End", StripPiece(50, 40, true, true, false, true)));
    return SaveBank(bank, data, "ui/buildpiecetypemenu/buildpiecetypemenu.bin");
}

// --- the build dialog: one panel per number of heights, the build button and the heights ---

constexpr int kDialogWidth = 240, kDialogHeight = 180, kSixDrop = 14;

Canvas DialogPanel(int variants) {
    const int drop = variants == 6 ? kSixDrop : 0;
    Canvas c(kDialogWidth, kDialogHeight + drop, kPanelDark);
    c.Gradient(0, 51, 102, 0, 0, 51);
    c.Frame(0, 0, kDialogWidth - 1, kDialogHeight + drop - 1, 2, kEdge);
    c.Rect(14, 2 + drop, 180, 24 + drop, Colour(204, 204, 255));  // the name
    c.Frame(35, 37 + drop, 119, 155 + drop, 1, kEdge);     // price and running cost
    c.Rect(120, 36 + drop, 186, 106 + drop, kSlot);        // the preview
    c.Frame(120, 36 + drop, 186, 106 + drop, 1, kEdge);
    return c;
}

bool WriteBuildDialog(const std::string& data) {
    CSpriteBankWriter bank;
    SpriteBankSprite panel{"Background", {}};
    for (int variants = 1; variants <= 6; ++variants) {
        const Canvas c = DialogPanel(variants);
        panel.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, c.width, c.height, 1000.0f));
    }
    bank.AddSprite(std::move(panel));
    bank.AddSprite(LabelledButton(bank, "BuildButton", "BUILD", 124, 140, 80, 28, 14));
    const char* heights[][2] = {{"1foot", "1 ft"}, {"2foot", "2 ft"}, {"3foot", "3 ft"},  {"4foot", "4 ft"},  {"6foot", "6 ft"},
                                {"7foot", "7 ft"}, {"9foot", "9 ft"}, {"10foot", "10 ft"}, {"13foot", "13 ft"}};
    for (const auto& h : heights) bank.AddSprite(LabelledButton(bank, h[0], h[1], 0, 0, 30, 24, 10));
    return SaveBank(bank, data, "ui/buildpiecedialog/buildpieceDialog.bin");
}

// A pale question mark that covers a piece whose sponsor's sign is not in the park.
bool WriteQuestionMark(const std::string& data) {
    Canvas c(41, 37, Colour(51, 51, 51));
    c.Frame(0, 0, 40, 36, 1, kHover);
    c.TextCentred("?", 20, 3, 30, true, kHover);
    const std::vector<uint8_t> block = c.Block();
    return platform::WriteWholeFile(data + "/objects/questionmark_new.cd", block);
}

// --- the popups of placed pieces: the panel in the bottom-right corner, a row of tools above ---

constexpr int kPopupWidth = 236, kPieceHeight = 276, kFacilityHeight = 340;
// On a 640 x 480 screen the panel's lower-left corner lies over the heads-up display's money,
// rating and skater count; the panel leaves a notch there, so those stay in sight while a popup
// is open. The notch starts at the display's box (y 442 on the screen) and is as wide as the
// texts reach into the panel.
constexpr int kNotchRight = 83, kHudBoxTop = 442, kPanelMargin = 10;

Canvas PopupPanel(int height, const std::vector<const char*>& labels) {
    const int notchTop = height - (480 - kPanelMargin - kHudBoxTop);
    Canvas c(kPopupWidth, height, kPanelDark);
    c.Gradient(0, 51, 102, 0, 0, 51);
    c.MakeTransparent();
    c.Opaque(0, 0, kPopupWidth - 1, notchTop - 1);
    c.Opaque(kNotchRight + 1, notchTop, kPopupWidth - 1, height - 1);
    // The edge round the notched outline.
    c.Rect(0, 0, kPopupWidth - 1, 1, kEdge);
    c.Rect(kPopupWidth - 2, 0, kPopupWidth - 1, height - 1, kEdge);
    c.Rect(kNotchRight + 1, height - 2, kPopupWidth - 1, height - 1, kEdge);
    c.Rect(0, 0, 1, notchTop - 1, kEdge);
    c.Rect(0, notchTop - 2, kNotchRight + 1, notchTop - 1, kEdge);
    c.Rect(kNotchRight + 1, notchTop - 2, kNotchRight + 2, height - 1, kEdge);
    c.Rect(80, 10, 152, 100, kSlot);  // the preview turns at (116, 55)
    c.Frame(80, 10, 152, 100, 1, kEdge);
    c.Rect(46, 104, 203, 128, Colour(0, 0, 51));  // the name
    // Each figure's word left of its box; a row beside the notch ends its word at the box.
    for (size_t i = 0; i < labels.size(); ++i) {
        const int y = 133 + 30 * int(i);
        const int x = y + 14 < notchTop ? 50 : 123 - c.TextWidth(labels[i], 12, true);
        c.Text(labels[i], x, y - 1, 12, true, kInk);
        c.Rect(126, y - 2, 228, y + 14, Colour(0, 0, 51));
    }
    return c;
}

bool WritePiecePopup(const std::string& data) {
    CSpriteBankWriter bank;
    bank.AddSprite(Still(bank, "Background", PopupPanel(kPieceHeight, {"Used:", "Price:", "Resale:", "Running:", "Built:"})));
    Canvas facility = PopupPanel(kFacilityHeight, {"Price:", "Built:", "Resale:", "Running:", "Uses:", "Takings:"});
    facility.TextCentred("Fee", 122, 300, 11, true, kInk);
    facility.Rect(86, 315, 158, 332, Colour(0, 0, 51));
    bank.AddSprite(Still(bank, "structure", facility));
    // A piece's popup places its tools 68 pixels higher than a facility's, whose panel is taller:
    // in both they stand down the panel's left side.
    const char* tools[][2] = {{"Button_SkateCam", "Ride"}, {"Button_ShowLinks", "Links"}, {"Button_Move", "Move"},
                              {"Button_Sell", "Sell"},      {"Button_Clone", "Clone"}};
    for (int i = 0; i < 5; ++i) bank.AddSprite(LabelledButton(bank, tools[i][0], tools[i][1], 4, 76 + 26 * i, 40, 24, 11));
    bank.AddSprite(LabelledButton(bank, "Close", "X", kPopupWidth - 24, 4, 20, 20, 12));
    // The fee's buttons both right of its box: left of it lies the notch.
    bank.AddSprite(LabelledButton(bank, "LowerPrice", "-", 163, 313, 20, 20, 14));
    bank.AddSprite(LabelledButton(bank, "RaisePrice", "+", 187, 313, 20, 20, 14));
    return SaveBank(bank, data, "ui/piecePopup/piecePopup.bin");
}

// --- the skater's popup: one panel frame per page, the tabs along the top, the page's tools ---

constexpr int kSkaterPanelWidth = 262, kSkaterPanelHeight = 432;
const char* const kMeterLabels[] = {"Hunger",  "Thirst", "Restroom", "Injury",    "Boredom", "Flip skill",
                                    "Air skill", "Grind skill", "Nutz", "Tolerance", "Happiness", "Tiredness"};

Canvas SkaterPanel(int page) {
    Canvas c(kSkaterPanelWidth, kSkaterPanelHeight, kPanelDark);
    c.Gradient(0, 51, 102, 0, 0, 51);
    c.Frame(0, 0, kSkaterPanelWidth - 1, kSkaterPanelHeight - 1, 2, kEdge);
    if (page == 0) {
        c.Text("Name", 18, 40, 11, true, kInk);
        c.Rect(16, 53, 222, 72, kSlot);
        c.Rect(16, 81, 253, 100, kSlot);
        for (int k = 0; k < 12; ++k) {
            const int y = 107 + 24 * k;
            c.Text(kMeterLabels[k], 18, y, 11, true, kInk);
            c.Rect(121, y - 1, 242, y + 14, kSlot);
        }
    } else {
        c.Text(page == 1 ? "Recent tricks" : "Recent thoughts", 26, 68, 13, true, kHover);
        c.Rect(22, 88, 244, page == 1 ? 346 : 414, kSlot);
        if (page == 1) {
            c.Text("Landed", 40, 372, 12, true, kInk);
            c.Rect(188, 368, 249, 391, kSlot);
            c.Text("Crashed", 40, 402, 12, true, kInk);
            c.Rect(188, 398, 249, 421, kSlot);
        }
    }
    return c;
}

bool WriteSkaterPopup(const std::string& data) {
    CSpriteBankWriter bank;
    SpriteBankSprite panel{"Background", {}};
    for (int page = 0; page < 3; ++page) {
        const Canvas c = SkaterPanel(page);
        panel.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, c.width, c.height, 1000.0f));
    }
    bank.AddSprite(std::move(panel));
    bank.AddSprite(LabelledButton(bank, "Stats", "Stats", 8, 8, 70, 24, 12));
    bank.AddSprite(LabelledButton(bank, "Tricks", "Tricks", 82, 8, 70, 24, 12));
    bank.AddSprite(LabelledButton(bank, "Thoughts", "Thoughts", 156, 8, 74, 24, 12));
    bank.AddSprite(LabelledButton(bank, "Close", "X", kSkaterPanelWidth - 28, 8, 20, 24, 12));
    const char* tools[][2] = {{"FirstPerson", "Ride"}, {"CameraFollow", "Follow"}, {"Evict", "Evict"}, {"Crash", "Crash"}};
    for (int i = 0; i < 4; ++i) bank.AddSprite(LabelledButton(bank, tools[i][0], tools[i][1], 10 + 61 * i, 398, 57, 24, 11));
    Canvas meter(120, 14, Colour(0, 153, 51));
    meter.Gradient(0, 204, 51, 255, 153, 0);
    meter.Frame(0, 0, 119, 13, 1, kEdge);
    bank.AddSprite(Still(bank, "meter", meter));
    return SaveBank(bank, data, "ui/SkaterPopup/SkaterPopup.bin");
}

// The bold orange face's text cursor: a thin upright bar.
bool WriteOrangeFontBank(const std::string& data) {
    CSpriteBankWriter bank;
    SpriteBankSprite cursor{"Cursor", {}};
    for (int blink = 0; blink < 2; ++blink) {
        Canvas c(2, 14, blink == 0 ? kPressed : kPanelDark);
        cursor.frames.push_back(WholeFrame(bank.AddImage(c.Block()), 0, 0, c.width, c.height, 400.0f));
    }
    bank.AddSprite(std::move(cursor));
    return SaveBank(bank, data, "ui/fonts/10point_bold_orange/10point_bold_orange.bin");
}

bool WriteBuyingSounds(const std::string& data) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(data) / "sounds/ui", ec);
    // A piece put down: a soft thud. The buzz and the cash sound are the skaters' own.
    const bool ok = WriteWave((fs::path(data) / "sounds/ui/place_object.wav").string(), Blip(260, 90, 0.12, 0.8),
                              kSampleRate);
    if (!ok) std::fprintf(stderr, "datakit: cannot write the buying sounds\n");
    return ok;
}

}  // namespace

bool WriteBuildScreens(const std::string& data) {
    bool ok = WriteMainToolBar(data);
    ok &= WriteNavToolBar(data);
    ok &= WriteCategoryStrip(data, false, "ui/buildpiecesmenu/buildpiecesmenu.bin");
    ok &= WriteCategoryStrip(data, true, "ui/buildfacilitymenu/buildfacilitymenu.bin");
    ok &= WriteItemStrip(data);
    ok &= WriteBuildDialog(data);
    ok &= WriteQuestionMark(data);
    ok &= WritePiecePopup(data);
    ok &= WriteSkaterPopup(data);
    ok &= WriteOrangeFontBank(data);
    ok &= WriteBuyingSounds(data);
    return ok;
}

}  // namespace datakit
