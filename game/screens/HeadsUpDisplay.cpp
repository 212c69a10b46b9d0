/*
 * Draws the bottom bar and keeps its texts current. Init loads the pictures, centres the bar on
 * the drawn screen size and places the fields relative to the bar's origin. Update then reads the
 * park, its clock, the skater list and the current challenge and rewrites the fields from them. A
 * goal field exists whichever challenge runs, but the UI manager gets it just when Init finds a
 * cash or rating challenge. Update also claims the mouse while the pointer is over either wing of
 * the bar.
 */
#include "game/screens/HeadsUpDisplay.h"

#include <cstdio>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/park/SkaterList.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"

bool IsRatingChallengeKind(int32_t kind) { return kind >= 1 && kind <= 3; }

namespace {

CChallengeLogic* CurrentChallenge() {
    CGameLogic* logic = GetGameLogic();
    return logic ? logic->currentChallenge : nullptr;
}

// AppendText adds to what the field holds, so the lines are emptied first, keeping the field's own
// line limit. A null field is skipped.
void Rewrite(CUITextField* field, const char* text) {
    if (!field) return;
    field->ResetLines(field->m_maxLines);
    field->AppendText(text);
}

}  // namespace

// Defaulted here because the header just declares CUITextField, and destroying hiddenGoalField
// needs the full type.
CHeadsUpDisplay::CHeadsUpDisplay() = default;
CHeadsUpDisplay::~CHeadsUpDisplay() = default;

bool CHeadsUpDisplay::ClaimsPointer(int x, int y, int w, int h) {
    // On a 640 x 480 screen cx is 320, so the bar claims y 442 to 480 with x 134 to 288 or 352 to
    // 506, ends included; x 289 to 351 stays free.
    const int cx = w / 2;
    if (y < h - 38 || y > h) return false;
    return (x >= cx - 186 && x <= cx - 32) || (x >= cx + 32 && x <= cx + 186);
}

void CHeadsUpDisplay::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::Hud);
    clearScreen = false;
    backdrop = AddPicture(*this, 0, "Background")->m_sprite;
    SetSpriteFlags(backdrop, false, true, false);
    const CSkateSettings* settings = GetSkateSettings();
    const int w = settings ? int(settings->DrawnSize().width) : 640, h = settings ? int(settings->DrawnSize().height) : 480;
    const int bw = backdrop ? backdrop->GetWidth() : 0, bh = backdrop ? backdrop->GetHeight() : 0;
    // A 400 x 50 picture on a 640 x 480 screen gives the origin (120, 426). The fields count from
    // this origin, while the picture itself is drawn 4 further left.
    originX = (w - bw) / 2;
    originY = h - bh - 4;
    const int ox = originX, oy = originY;
    if (backdrop) backdrop->SetPosition(float(ox - 4), float(oy));

    CSkatePark* park = GetSkatePark();
    CFont* font = park ? park->GetFont(8) : nullptr;
    auto field = [&](int l, int t, int r, int b, const char* text) {
        auto* f = new CUITextField(0, font, nullptr, ox + l, oy + t, ox + r, oy + b, false);
        if (text) f->AppendText(text);
        return f;
    };
    const CChallengeLogic* challenge = CurrentChallenge();
    const int32_t kind = challenge ? challenge->kind : -1;
    if (IsRatingChallengeKind(kind)) {
        // The goal stands above the figure it is compared with: over the rating here, over the
        // money in the other branch.
        goalField = field(424, 428, 506, 445, nullptr);
        uiManager->AddElement(goalField);
    } else {
        goalField = field(364, 428, 446, 445, nullptr);
        if (kind == kCashChallengeKind)
            uiManager->AddElement(goalField);
        else
            hiddenGoalField.reset(goalField);
    }
    moneyField = field(364, 448, 422, 465, nullptr);
    // "Rating: 1000" is wider than the rating's place beside the money: it runs on in one line to
    // the end of its box rather than breaking under itself.
    ratingField = field(423, 448, 504, 479, "Rating: ");
    ratingField->m_noWrap = 1;
    skatersField = field(378, 462, 449, 479, "Skaters: ");
    clockField = field(188, 462, 304, 480, nullptr);
    dayField = field(165, 448, 194, 465, "Day ");
    weekField = field(208, 448, 268, 465, "Week ");
    for (CUITextField* f : {moneyField, ratingField, skatersField, clockField, dayField, weekField})
        uiManager->AddElement(f);
}

void CHeadsUpDisplay::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    CSkatePark* park = GetSkatePark();
    if (!world || !park) return;

    const CSkateSettings* settings = GetSkateSettings();
    const int w = settings ? int(settings->DrawnSize().width) : 640, h = settings ? int(settings->DrawnSize().height) : 480;
    int x = world->cursorX, y = world->cursorY;
    if (world->input) world->input->GetMousePosition(x, y);
    if (ClaimsPointer(x, y, w, h)) world->mouseClaimed = true;

    char text[128];
    const CChallengeLogic* challenge = CurrentChallenge();
    const int32_t kind = challenge ? challenge->kind : -1;
    // A missing challenge gives kind -1, which fails both tests, so challenge is not null wherever
    // showsGoal is true.
    const bool showsGoal = kind == kCashChallengeKind || IsRatingChallengeKind(kind);
    if (goalField) {
        goalField->SetLineNumber(showsGoal ? challenge->GetTargetValue() : 0, 0, !IsRatingChallengeKind(kind));
        // The field has turned the number into text, which is read back to put the label in front.
        // The result is built in the local buffer because Rewrite empties the field.
        std::snprintf(text, sizeof text, "Goal: %s", goalField->GetEditLineText());
        Rewrite(goalField, text);
    }
    if (moneyField) moneyField->SetLineNumber(int(park->GetMoney()), 0, true);
    std::snprintf(text, sizeof text, "Rating: %d", int(park->ComputeRating()));
    Rewrite(ratingField, text);
    std::snprintf(text, sizeof text, "Skaters: %d", int(GetSkaterList().size()));
    Rewrite(skatersField, text);
    park->clock.FormatTime(clockText, sizeof clockText, true);
    Rewrite(clockField, clockText);
    std::snprintf(text, sizeof text, "Day %d", int(park->clock.day));
    Rewrite(dayField, text);
    std::snprintf(text, sizeof text, " Week %d", int(park->clock.week));
    Rewrite(weekField, text);
}
