/*
 * Shows the park's figures on a four-button menu and the screen each button opens. A clicked
 * button's id becomes the page number of a new CStatsScreen. Three of its pages are text written
 * once by AddPageLines during Init, so they are a snapshot from when the screen opened; the
 * admission page instead has a price field and two buttons that change the park's price directly.
 * FormatAmount serves the text pages through one shared buffer, so each result has to be used
 * before the next call.
 */
#include "game/screens/StatsScreens.h"

#include <cmath>
#include <cstdio>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/MainToolBar.h"

namespace {

// The menu's tooltip appears once the same button has been hovered for longer than this, in the
// units of Update's dt.
constexpr float kHoverDelay = 0.5f;
// Entry i of both tables belongs to button i and to page i of the screen.
constexpr const char* kPageHelp[4] = {"Current Stats", "Cumulative Stats", "Exhibition Stats", "Price of Admission"};
constexpr const char* kPageButtons[4] = {"current", "cumulative", "exhibition", "admission"};
// Kinds 0 to 9 count towards maintenance and 13 to 18 towards operation. Kinds 10 to 12 fall in
// neither sum.
constexpr uint32_t kSkatableKinds = 10;
constexpr uint32_t kFirstFacilityKind = 13, kLastFacilityKind = 18;
constexpr int kSponsorSlots = 4;

}  // namespace

// The input manager's position replaces the world's cursor when there is one. Left and top are
// inside, right and bottom are not: from 10 to 50, x values 10 to 49 match. An empty rectangle
// therefore contains nothing.
bool PointerInside(int left, int top, int right, int bottom) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    int px = world->cursorX, py = world->cursorY;
    if (world->input) world->input->GetMousePosition(px, py);
    return px >= left && px < right && py >= top && py < bottom;
}

// --- the menu ---

void CStatsMenu::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::StatsMenu);
    CSprite* back = AddPicture(*this, -1, "Background", x, y)->m_sprite;
    const InterfaceSounds none;
    for (int32_t i = 0; i < 4; ++i) AddButton(*this, i, kPageButtons[i], none, x, y);
    left = x, top = y;
    // The bounds come from the background, so without one they are empty and the menu never claims
    // the mouse.
    right = x + (back ? back->GetWidth() : 0);
    bottom = y + (back ? back->GetHeight() : 0);
}

void CStatsMenu::Update(float dt) {
    CUIActionLayer::Update(dt);
    const int32_t hovered = uiManager->GetHoverId();
    // Moving to another button, or off them all, restarts the wait. This update's dt is added
    // after the reset.
    if (hovered != hoverId) {
        hoverId = hovered;
        hoverTime = 0.0f;
    }
    hoverTime += dt;
    if (hoverTime > kHoverDelay && hovered >= 0 && hovered < 4) {
        const DibRect panel = {left, top, right, bottom};
        ShowTooltip(kPageHelp[hovered], &panel);
    }
    const int32_t clicked = uiManager->GetClickedId();
    CGameWorld* world = GetCurrentWorld();
    if (clicked >= 0 && clicked < 4) {
        uiManager->SetStateIfId(clicked, kUINormal);
        // The menu is closed, by its owner if it has one, before the chosen screen is pushed.
        if (owner) owner->CloseStatsMenu();
        else MarkForDestroy();
        if (world) world->PushLayer(new CStatsScreen(clicked));
    }
    if (world && PointerInside(left, top, right, bottom)) world->mouseClaimed = true;
}

// --- the screen ---

const char* CStatsScreen::FormatAmount(double value, int decimals, bool currency) {
    const double whole = std::trunc(value);
    int n = std::snprintf(amount, sizeof amount, "%s%.0f", currency ? "$" : "", whole);
    // If the whole part already fills the buffer, the decimals are dropped. The same bound in the
    // loop keeps room for the terminator.
    if (decimals >= 1 && n > 0 && size_t(n) + 1 < sizeof amount) {
        amount[n++] = '.';
        // The absolute value keeps the digits positive for a negative amount, whose minus sign
        // comes from the whole part: -12.5 gives $-12.50.
        double fraction = std::fabs(value - whole);
        for (int d = 0; d < decimals && d < 9 && size_t(n) + 1 < sizeof amount; ++d) {
            fraction *= 10.0;
            const int digit = int(std::trunc(fraction));
            // The clamp keeps the character within 0 to 9 whatever the floating-point steps
            // produce.
            amount[n++] = char('0' + (digit < 0 ? 0 : digit > 9 ? 9 : digit));
            fraction -= digit;
        }
        amount[n] = 0;
    }
    return amount;
}

// Appends the lines for the current page and leaves the existing ones, so the field is reset
// before this runs.
void CStatsScreen::AddPageLines() {
    CSkatePark* park = GetSkatePark();
    if (!park || !textField) return;
    const ParkGameState& s = park->gameState;
    char line[160];
    auto add = [&](const char* text) { textField->AppendLine(text); };
    if (page == StatsPage::Current) {
        double maintenance = 0, operation = 0;
        for (CSkatableSection* section : GetSectionList()) {
            const CObjectDefinition* d = section->definition;
            // A section without a definition has no kind or cost and is left out of both sums.
            if (!d) continue;
            if (d->kind < kSkatableKinds) maintenance += d->operatingCost;
            if (d->kind >= kFirstFacilityKind && d->kind <= kLastFacilityKind) operation += d->operatingCost;
        }
        std::snprintf(line, sizeof line, "Daily Admission Revenue %s",
                      FormatAmount(double(GetSkaterList().size()) * s.admissionPrice, 2, true));
        add(line);
        std::snprintf(line, sizeof line, "Daily Maintenance Expenses %s", FormatAmount(maintenance, 2, true));
        add(line);
        std::snprintf(line, sizeof line, "Daily Operation Expenses %s\n", FormatAmount(operation, 2, true));
        add(line);
        // The rating is a fraction shown as a whole number, cut off, so 0.756 reads as 75. Skill
        // and happiness below are treated the same way.
        std::snprintf(line, sizeof line, "Park Quality: %d", int(std::trunc(park->GetLayoutRating() * 100.0f)));
        add(line);
        std::snprintf(line, sizeof line, "Average Skater Skill: %d%%", int(std::trunc(s.averageSkill * 100.0f)));
        add(line);
        std::snprintf(line, sizeof line, "Average Skater Happiness: %d%%\n", int(std::trunc(s.averageHappiness * 100.0f)));
        add(line);
        int sponsors = 0;
        double paid = 0;
        for (int i = 0; i < kSponsorSlots; ++i) {
            // A sponsor counts only when its offer was made and its sign stands. The absolute
            // value is used because a sign's operating cost is negative when it pays the park.
            if (!s.sponsors[i].offered || s.sponsors[i].sponsorId == -1) continue;
            ++sponsors;
            if (const CObjectDefinition* d = GetSponsorDefinition(i)) paid += std::fabs(d->operatingCost);
        }
        std::snprintf(line, sizeof line,
                      sponsors == 1 ? "Your park has %d sponsor, generating %s per day."
                                    : "Your park has %d sponsors, generating %s per day.",
                      sponsors, FormatAmount(paid, 2, true));
        add(line);
    } else if (page == StatsPage::Cumulative) {
        // Line i prints statistics[i], so the order of these strings must match that array. Each
        // needs exactly one %d, since the loop passes one int.
        const char* spent[] = {"Money spent on building: $%d", "Money spent on maintenance: $%d",
                               "Money spent on facility operation: $%d", "Money spent entering exhibitions: $%d\n",
                               "Money earned from admission: $%d", "Money earned from concessions: $%d",
                               "Money contributed by sponsors: $%d\n"};
        for (int i = 0; i < 7; ++i) {
            std::snprintf(line, sizeof line, spent[i], int(std::trunc(s.statistics[i])));
            add(line);
        }
        std::snprintf(line, sizeof line, "%u skaters have entered your park.", unsigned(s.skatersEntered));
        add(line);
        std::snprintf(line, sizeof line, "%u skaters have exited your park.", unsigned(s.skatersExited));
        add(line);
    } else if (page == StatsPage::Exhibition) {
        const CGameLogic* logic = park->gameLogic;
        // Without game logic the three amounts on this page are shown as zero.
        std::snprintf(line, sizeof line, "Largest single trick bonus: %s\n",
                      FormatAmount(logic ? logic->largestTrickBonus : 0.0, 2, true));
        add(line);
        std::snprintf(line, sizeof line, "Total earned from exhibition trick bonuses $%d\n",
                      int(std::trunc(logic ? logic->totalTrickBonuses : 0.0f)));
        add(line);
        std::snprintf(line, sizeof line, "Money earned for current exhibition %s",
                      FormatAmount(logic ? logic->currentExhibitionEarnings : 0.0, 2, true));
        add(line);
    }
}

// Joins the field's lines with a newline after each one, the last included. A null line becomes an
// empty one, and a page without a text field gives an empty string.
std::string CStatsScreen::PageText() const {
    std::string out;
    if (!textField) return out;
    for (int i = 0; i < textField->GetLineCount(); ++i) {
        const char* l = textField->GetLineText(i);
        out += l ? l : "";
        out += '\n';
    }
    return out;
}

void CStatsScreen::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::StatsScreen);
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    // Made only to learn the size for centring; the picture on show is added below, with the page
    // number as its frame.
    CSprite* back = spriteBank->CreateSprite("Background");
    int x = 0, y = 0;
    if (back) CentreOnSettings(back->GetWidth(), back->GetHeight(), x, y);
    CSprite* picture = AddPicture(*this, 0, "Background", x, y)->m_sprite;
    if (picture) picture->SetFrame(page);
    SetSpriteFlags(picture, false, true, false);
    AddButton(*this, StatsScreenId::Close, "close", sounds, x, y);
    CSkatePark* park = GetSkatePark();
    // The admission page returns early, so it has a price field and no text field.
    if (page == StatsPage::Admission) {
        const InterfaceSounds none;
        AddButton(*this, StatsScreenId::RaisePrice, "raiseprice", none, x, y);
        AddButton(*this, StatsScreenId::LowerPrice, "lowerprice", none, x, y);
        priceField = new CUITextField(0, park ? park->GetFont(11) : nullptr, nullptr, x + 55, y + 57, x + 173, y + 76, false);
        priceField->m_alignment = 1;
        priceField->ResetLines(1);
        priceField->SetLineNumber(park ? int(std::trunc(park->gameState.admissionPrice)) : 0, 0, true);
        uiManager->AddElement(priceField);
        return;
    }
    const bool exhibition = page == StatsPage::Exhibition;
    textField = new CUITextField(0, park ? park->GetFont(exhibition ? 11 : 8) : nullptr, nullptr, x + 37, y + 82, x + 246,
                                 y + 378, false);
    textField->ResetLines(exhibition ? 10 : 12);
    // The text is filled in after ResetLines has set the line count, and Update does not fill it
    // again.
    AddPageLines();
    uiManager->AddElement(textField);
}

void CStatsScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    // The key only presses the close button; the screen goes when Update sees that button clicked.
    PressButtonForKey(*this, event, StatsScreenId::Close, StatsScreenId::Close);
}

void CStatsScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CSkatePark* park = GetSkatePark();
    const int32_t clicked = uiManager->GetClickedId();
    if (clicked == StatsScreenId::Close) {
        MarkForDestroy();
    } else if ((clicked == StatsScreenId::RaisePrice || clicked == StatsScreenId::LowerPrice) && park) {
        // Putting the button back to normal makes each click move the price by one step of 1.
        uiManager->SetStateIfId(clicked, kUINormal);
        // The reference reaches into the park's state, so a change takes effect at once and
        // closing the screen has nothing to save.
        float& price = park->gameState.admissionPrice;
        // The limits are tested before the step, and a click past them leaves the price as it was.
        if (clicked == StatsScreenId::RaisePrice && price < kHighestAdmission) price += 1.0f;
        if (clicked == StatsScreenId::LowerPrice && price >= kLowestAdmissionToLower) price -= 1.0f;
        if (priceField) priceField->SetLineNumber(int(std::trunc(price)), 0, true);
    }
    // The screen claims the mouse on every update wherever the pointer is, unlike the menu, which
    // does so only inside its bounds.
    if (CGameWorld* world = GetCurrentWorld()) world->mouseClaimed = true;
}

// Registers the maker that builds the statistics menu for a given owner and position.
void InstallStatsScreens() {
    GetInGamePanelMakers().statsMenu = [](CMainToolBar* owner, int x, int y) -> CUIActionLayer* {
        return new CStatsMenu(owner, x, y);
    };
}
