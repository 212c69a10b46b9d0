/*
 * Paints the screens for choosing, naming, loading and saving, together with the options,
 * statistics and sponsorship screens, and writes each as a sprite bank. Pictures are drawn on a
 * Canvas, added to a bank as frames of named sprites and saved with SaveBank. The three screens
 * with a list share Backdrop for the picture and AddListSprites for the moving parts, so the sizes
 * passed to the two have to agree. The writers keep no state between them, and
 * WriteProfileScreenBanks is the single way in.
 */
#include "tools/datakit/ProfileScreens.h"

#include <iterator>
#include <string>

#include "engine/ui/SpriteBankWriter.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/UiBanks.h"

namespace datakit {

namespace {

const uint8_t kGold = Colour(255, 204, 0);
const uint8_t kNavy = Colour(0, 0, 51);
const uint8_t kBlue = Colour(51, 102, 204);

// The frame's size is read from the canvas, so it cannot disagree with the picture; x and y are
// the frame's offset.
void AddPictureSprite(CSpriteBankWriter& bank, const char* name, const Canvas& c, int x = 0, int y = 0) {
    bank.AddSprite({name, {WholeFrame(bank.AddImage(c.Block()), x, y, c.width, c.height, 1000.0f)}});
}

// A filled rectangle with a one-pixel edge. The optional label is drawn in the edge colour and
// centred by its text size of 14, so in a height of 22 it starts at row 4.
void AddPlainSprite(CSpriteBankWriter& bank, const char* name, int x, int y, int w, int h, uint8_t fill, uint8_t edge,
                    const char* label = nullptr) {
    Canvas c(w, h, fill);
    c.Frame(0, 0, w - 1, h - 1, 1, edge);
    if (label) c.TextCentred(label, w / 2, (h - 14) / 2, 14, true, edge);
    AddPictureSprite(bank, name, c, x, y);
}

// A list's highlight and the parts of its scroll bar, which lie relative to the bar's corner.
struct ListSprites {
    // The sprite names differ from bank to bank, so the caller supplies them. All five are plain
    // strings filled in by position, and the compiler will not notice two that are swapped.
    const char *highlight, *up, *down, *bar, *nub;
};
// The width is that of the highlight, the height that of the whole scroll bar. The arrows take 22
// rows at either end with one row free beside each: a height of 272 gives a track from 23 to 248
// and a down arrow from 250 to 271. The height must exceed 46, or nothing is left for the track.
void AddListSprites(CSpriteBankWriter& bank, const ListSprites& names, int width, int height) {
    AddPlainSprite(bank, names.highlight, 0, 0, width, 27, kBlue, kGold);
    AddPlainSprite(bank, names.up, 0, 0, 22, 22, kBlue, kWhite, "^");
    AddPlainSprite(bank, names.down, 0, height - 22, 22, 22, kBlue, kWhite, "v");
    AddPlainSprite(bank, names.bar, 0, 23, 22, height - 46, Colour(0, 0, 102), Colour(102, 102, 153));
    AddPlainSprite(bank, names.nub, 0, 0, 22, 28, kGold, kWhite);
}

// A full-screen backdrop: a title and a caption centred on titleX, and the framed list area.
Canvas Backdrop(const char* title, const char* caption, int listLeft, int listTop, int listRight, int listBottom,
                int r0, int g0, int b0, int titleX = 320) {
    Canvas c(640, 480, 0);
    // The caller chooses only the upper colour; the lower one is the same for every list screen.
    c.Gradient(r0, g0, b0, 0x00, 0x00, 0x33);
    c.TextCentred(title, titleX, 24, 40, true, kWhite);
    c.TextCentred(caption, titleX, 80, 18, false, kWhite);
    // The fill passes the list by 4 pixels on the left, top and bottom but by 30 on the right,
    // more than the 22 pixels of the scroll bar's parts. The border then lies 4 pixels beyond the
    // fill on each side.
    c.Rect(listLeft - 4, listTop - 4, listRight + 30, listBottom + 4, kNavy);
    c.Frame(listLeft - 8, listTop - 8, listRight + 34, listBottom + 8, 4, kWhite);
    return c;
}

// The title is centred on (kNamingWidth + 640) / 2, the middle of the space between the naming
// dialog's right edge and the screen's, so it stays clear of the dialog at any width.
bool WriteSelectProfileBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    // The naming dialog opens in the top-left corner: the screen keeps that corner as its slot
    // and puts its title beside it.
    Canvas back = Backdrop("Skaters", "Choose who plays, or make a new skater", kProfileListLeft, kProfileListTop, 587,
                           448, 0x33, 0x00, 0x66, (kNamingWidth + 640) / 2);
    // The slot has the size of the canvas in WriteNamingDialogBank, so the dialog covers it and
    // its hint completely when it opens in this corner.
    back.Rect(0, 0, kNamingWidth - 1, kNamingHeight - 1, kNavy);
    back.Frame(0, 0, kNamingWidth - 1, kNamingHeight - 1, 2, kBlue);
    back.TextCentred("New skaters are named here", kNamingWidth / 2, kNamingHeight / 2 - 9, 16, false, kBlue);
    back.Text("Profiles", kProfileListLeft, kProfileListTop - 34, 20, true, kGold);
    // The name is in lower case here and in the naming dialog, but starts with a capital in the
    // other banks of this group.
    AddPictureSprite(bank, "background", back);
    for (const ButtonPlace& b : {kProfileNew, kProfileDelete, kProfileOk, kProfileQuit}) AddButton(bank, b);
    AddListSprites(bank, {"cursor", "up_arrow", "down_arrow", "scroll_bar", "scroll_nub"}, 246, 272);
    return SaveBank(bank, dataFolder, "ui/SelectUserProfile/SelectUserProfile.bin");
}

bool WriteNamingDialogBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Canvas c(kNamingWidth, kNamingHeight, kNavy);
    c.Frame(0, 0, kNamingWidth - 1, kNamingHeight - 1, 4, kWhite);
    c.Text("Your skater's name:", 26, 8, 16, true, kGold);
    // The entry field is a white rectangle with a black one laid over it, 2 pixels smaller on each
    // side, which leaves a white rim. The order matters, as the white one would hide the black.
    c.Rect(22, 27, 265, 57, Colour(255, 255, 255));
    c.Rect(24, 29, 263, 55, Colour(0, 0, 0));
    AddPictureSprite(bank, "background", c);
    // Fill and edge are the same colour, so the cursor is a solid bar 2 pixels wide.
    AddPlainSprite(bank, "textcursor", 0, 0, 2, 20, kWhite, kWhite);
    AddButton(bank, kNamingOk);
    AddButton(bank, kNamingCancel);
    return SaveBank(bank, dataFolder, "ui/UserProfileNamingDialog/UserProfileNamingDialog.bin");
}

bool WriteLoadBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    // The list runs from x 343 to 586, which is 244 pixels with both ends counted. That is the
    // highlight's width passed to AddListSprites below, so a change to one needs the other.
    Canvas back = Backdrop("Load Park", "Pick a saved park to play on", 343, kLoadListTop, 586, 448, 0x00, 0x33, 0x66);
    back.Text("Saved parks", 343, kLoadListTop - 34, 20, true, kGold);
    AddPictureSprite(bank, "Background", back);
    for (const ButtonPlace& b : {kLoadLoad, kLoadCancel, kLoadDelete}) AddButton(bank, b);
    AddListSprites(bank, {"highlightbar", "ScrollUp", "ScrollDown", "vert_scrollbar", "vert_scrollnub"}, 244, 274);
    return SaveBank(bank, dataFolder, "ui/LoadScreen/loadscreen.bin");
}

bool WriteSaveBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    // Here the list runs from x 342 to 585, again 244 pixels to match its highlight.
    Canvas back = Backdrop("Save Park", "Type a new name or pick a park to save over", 342, kSaveListTop, 585, 451,
                           0x00, 0x66, 0x33);
    back.Text("Name:", kSaveNameLeft, kSaveNameTop - 26, 18, true, kGold);
    // The left and top edges of the name field follow the constants, but the right and bottom are
    // fixed numbers. A changed kSaveNameTop therefore makes the field taller or flatter instead of
    // moving it.
    back.Rect(kSaveNameLeft - 4, kSaveNameTop - 3, 586, 197, kWhite);
    back.Rect(kSaveNameLeft - 2, kSaveNameTop - 1, 584, 195, Colour(0, 0, 0));
    AddPictureSprite(bank, "Background", back);
    for (const ButtonPlace& b : {kSaveSave, kSaveCancel, kSaveDelete}) AddButton(bank, b);
    AddListSprites(bank, {"highlightbar", "ScrollUp", "ScrollDown", "vert_scrollbar", "vert_scrollnub"}, 244, 240);
    return SaveBank(bank, dataFolder, "ui/SaveScreen/savescreen.bin");
}

bool WriteSettingsBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    Canvas back(640, 480, 0);
    back.Gradient(0x33, 0x33, 0x33, 0x00, 0x00, 0x33);
    back.TextCentred("Options", 320, 20, 40, true, kWhite);
    // Each label's row, 50 pixels apart. The buttons take their places from kSettingsButtons, so
    // moving a row means changing both.
    const std::pair<const char*, int> rows[] = {{"Detail", 90},       {"Colours", 140}, {"Screen", 190},
                                                {"Sound", 240},        {"Music", 290},   {"Lighting", 340}};
    for (const auto& [label, y] : rows) back.Text(label, 60, y + 4, 20, true, kGold);
    AddPictureSprite(bank, "Background", back);
    AddButton(bank, kSettingsOk);
    for (const ButtonPlace& b : kSettingsButtons) AddButton(bank, b);
    return SaveBank(bank, dataFolder, "ui/SettingsScreen/SettingsScreen.bin");
}

// Writes the menu strip with its page buttons and the screen that shows a page. The screen's four
// pages are frames of one sprite, numbered in the order of the titles.
bool WriteStatsBanks(const std::string& dataFolder) {
    CSpriteBankWriter menu;
    Canvas strip(kStatsMenuWidth, kStatsMenuHeight, kNavy);
    strip.Frame(0, 0, kStatsMenuWidth - 1, kStatsMenuHeight - 1, 2, kWhite);
    AddPictureSprite(menu, "Background", strip);
    for (const ButtonPlace& b : kStatsPages) AddButton(menu, b);

    CSpriteBankWriter screen;
    SpriteBankSprite pages{"Background", {}};
    for (const char* title : {"Current Stats", "Cumulative Stats", "Exhibition Stats", "Price of Admission"}) {
        Canvas c(kStatsScreenWidth, kStatsScreenHeight, kNavy);
        c.Frame(0, 0, kStatsScreenWidth - 1, kStatsScreenHeight - 1, 4, kWhite);
        c.TextCentred(title, kStatsScreenWidth / 2, 14, 22, true, kGold);
        // Compared as a std::string because == on two char pointers would compare addresses, not
        // the text. The title in the list and the one here must stay identical, or the price page
        // gets the other pages' layout.
        if (std::string(title) != "Price of Admission") {
            c.Rect(33, 78, 250, 382, Colour(0, 0, 0));  // the page's lines
        } else {
            // The price between its buttons, and what it does, where the other pages list figures.
            c.Rect(52, 55, 176, 78, Colour(0, 0, 0));
            c.Frame(52, 55, 176, 78, 1, kWhite);
            // The seven entries are 24 pixels apart, starting at 110, so the last one is drawn at
            // 254.
            int y = 110;
            for (const char* line : {"Every skater pays this", "at the gate.", "", "A fair price brings", "more skaters in;",
                                     "too dear and they", "turn away."}) {
                c.TextCentred(line, kStatsScreenWidth / 2, y, 16, false, kWhite);
                y += 24;
            }
        }
        pages.frames.push_back(WholeFrame(screen.AddImage(c.Block()), 0, 0, kStatsScreenWidth, kStatsScreenHeight, 1000.0f));
    }
    screen.AddSprite(std::move(pages));
    for (const ButtonPlace& b : {kStatsClose, kStatsRaise, kStatsLower}) AddButton(screen, b);
    // The screen's bank is written only after the menu's succeeded.
    return SaveBank(menu, dataFolder, "ui/statsmenu/statsmenu.bin") &&
           SaveBank(screen, dataFolder, "ui/statsscreen/statsscreen.bin");
}

// One sponsor: the name of its sprite in the menu bank, the name and initials that are painted,
// and its two colours, already in the canvas's one-byte form.
struct SponsorLook {
    const char* sprite;
    const char* name;
    const char* initials;
    uint8_t brand, band;
};
// The order sets both the logo's row in the menu and the frame of the offer in the notice.
// Reordering moves both together, but any user that refers to an offer by number must follow.
const SponsorLook kSponsorLooks[] = {
    {"rphonic", "R-Phonic", "RP", Colour(204, 51, 51), Colour(255, 255, 255)},
    {"village", "Village", "VL", Colour(51, 153, 51), Colour(255, 204, 0)},
    {"torqued", "Torqued", "TQ", Colour(51, 102, 204), Colour(255, 153, 51)},
    {"badkitty", "Bad Kitty", "BK", Colour(51, 51, 51), Colour(255, 102, 204)},
};

// A sponsor's logo: its initials on its colour over a stripe of its second colour. The hover frame
// is rimmed in gold, the pressed one sits a pixel lower.
Canvas SponsorLogo(const SponsorLook& look, int state) {
    // State 0 is the logo at rest, 1 the hover frame and 2 the pressed one.
    const int w = kSponsorLogoWidth, h = kSponsorLogoHeight;
    Canvas c(w, h, look.brand);
    c.Rect(0, h - 11, w - 1, h - 8, look.band);
    // Only the initials move when pressed; the stripe and the rim keep their place.
    const int drop = state == 2 ? 1 : 0;
    c.TextCentred(look.initials, w / 2, 4 + drop, 18, true, look.band);
    // At rest the rim is one pixel of black; in the other two states it is 2 pixels, gold for
    // hover and white for pressed.
    c.Frame(0, 0, w - 1, h - 1, state == 0 ? 1 : 2, state == 1 ? kGold : state == 2 ? kWhite : Colour(0, 0, 0));
    return c;
}

// Both banks are built from kSponsorLooks: the menu gets one sprite of three frames per sponsor,
// the notice one sprite with a frame per sponsor.
bool WriteSponsorshipBanks(const std::string& dataFolder) {
    CSpriteBankWriter menu;
    Canvas strip(kSponsorMenuWidth, kSponsorMenuHeight, kNavy);
    strip.Frame(0, 0, kSponsorMenuWidth - 1, kSponsorMenuHeight - 1, 1, kWhite);
    strip.TextCentred("Sponsors", kSponsorMenuWidth / 2, 0, 8, true, kGold);
    AddPictureSprite(menu, "Background", strip);
    for (size_t i = 0; i < std::size(kSponsorLooks); ++i) {
        SpriteBankSprite logo{kSponsorLooks[i].sprite, {}};
        // Logos are stacked downwards in steps, so the first lies at kSponsorLogoTop and the
        // fourth three steps below it. The offset is stored in all three frames, which keeps the
        // logo in place as its state changes.
        const int top = kSponsorLogoTop + kSponsorLogoStep * int(i);
        for (int state = 0; state < 3; ++state) {
            const Canvas c = SponsorLogo(kSponsorLooks[i], state);
            logo.frames.push_back(WholeFrame(menu.AddImage(c.Block()), kSponsorLogoLeft, top, c.width, c.height, 100.0f));
        }
        menu.AddSprite(std::move(logo));
    }

    CSpriteBankWriter notice;
    SpriteBankSprite offers{"Background", {}};
    const int w = kSponsorNoticeWidth, h = kSponsorNoticeHeight;
    for (const SponsorLook& look : kSponsorLooks) {
        Canvas c(w, h, kNavy);
        c.Gradient(0x00, 0x33, 0x66, 0x00, 0x00, 0x33);
        c.Frame(0, 0, w - 1, h - 1, 4, kWhite);
        c.TextCentred("Sponsorship Offer!", w / 2, 12, 22, true, kGold);
        // The right edge w - 21 leaves 20 pixels free, as on the left, because the last column is
        // w - 1. The name is drawn after the panel and its stripe so that neither covers it.
        c.Rect(20, 48, w - 21, 118, look.brand);
        c.Rect(20, 104, w - 21, 110, look.band);
        c.Frame(20, 48, w - 21, 118, 2, kWhite);
        c.TextCentred(look.name, w / 2, 60, 34, true, look.band);
        c.TextCentred(std::string(look.name) + " wants to sponsor your park.", w / 2, 130, 14, false, kWhite);
        c.TextCentred("Put up their sign from the Sponsors menu", w / 2, 150, 14, false, kWhite);
        c.TextCentred("and they will pay you every day.", w / 2, 166, 14, false, kWhite);
        c.Text("Payment:", 70, 190, 14, true, kGold);
        // The payment's box is a black field with a 2-pixel white rim. No amount is painted into
        // it, so the picture does not depend on what a sponsor pays.
        c.Rect(139, 186, 191, 210, kWhite);
        c.Rect(141, 188, 189, 208, Colour(0, 0, 0));
        c.Text("per day", 198, 190, 14, true, kGold);
        offers.frames.push_back(WholeFrame(notice.AddImage(c.Block()), 0, 0, w, h, 1000.0f));
    }
    notice.AddSprite(std::move(offers));
    AddButton(notice, kSponsorNoticeOk);
    // As with the statistics, a failure of the first bank skips the second.
    return SaveBank(menu, dataFolder, "ui/sponsorshipmenu/sponsorshipmenu.bin") &&
           SaveBank(notice, dataFolder, "ui/sponsorship_notice/sponsorship_notice.bin");
}

}  // namespace

// Every writer runs even after one has failed, because &= does not skip its right side; a single
// failure makes the result false.
bool WriteProfileScreenBanks(const std::string& dataFolder) {
    bool ok = WriteSelectProfileBank(dataFolder);
    ok &= WriteNamingDialogBank(dataFolder);
    ok &= WriteLoadBank(dataFolder);
    ok &= WriteSaveBank(dataFolder);
    ok &= WriteSettingsBank(dataFolder);
    ok &= WriteStatsBanks(dataFolder);
    ok &= WriteSponsorshipBanks(dataFolder);
    return ok;
}

}  // namespace datakit
