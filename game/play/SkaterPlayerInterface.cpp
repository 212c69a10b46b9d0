/*
 * Shows the riding display: timer, trick and total bonus, the current combo with its landing, and
 * a big score. Init creates the text fields once, and each Tick clears and refills them from the
 * game logic's clocks and the selected skater's trick history. The display removes itself when
 * that skater is gone or no longer under the player's control. Only the completion banner keeps
 * its text and is shown or hidden instead.
 */
#include "game/play/SkaterPlayerInterface.h"

#include <cmath>
#include <cstdio>

#include "engine/runtime/GameWorld.h"
#include "engine/ui/Font.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"
#include "game/skaters/TrickHistory.h"

// Static, so the time left for the banner outlives a single display and carries over to the next.
float CSkaterPlayerInterface::completionCountdown = 0.0f;

namespace {

constexpr uint32_t kOrange = 0xFFFF7F00u;
constexpr uint32_t kBannerColour = 0xFF8400FFu;

// These helpers accept null because Init makes no totalBonusLine in an exhibition challenge.
void Clear(CUITextField* field) {
    if (field) field->ResetLines(field->m_maxLines);
}

void Append(CUITextField* field, const char* text) {
    if (field) field->AppendText(text);
}

void Show(CUITextField* field, bool shown) {
    if (field) field->m_state = shown ? kUINormal : kUIHidden;
}

int32_t CurrentKind() {
    CGameLogic* logic = GetGameLogic();
    return logic && logic->currentChallenge ? logic->currentChallenge->kind : -1;
}

// An unknown move gives an empty string, not null, since the result is appended to a std::string.
const char* DisplayName(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->displayName : "";
}

}  // namespace

bool ChallengeHasOwnRidingDisplay(int32_t kind) {
    return kind == ChallengeKind::Flag || kind == ChallengeKind::MonkeySee || kind == ChallengeKind::ObstacleCourse ||
           kind == ChallengeKind::GemHunter;
}

// Both parts are cut before printing because %.0f rounds: 59.7 seconds would otherwise read 60. A
// value of 125.7 gives "Timer: 2:05".
std::string FormatRunTimer(float seconds) {
    const float minutes = std::trunc(seconds * (1.0f / 60.0f));
    const float rest = std::trunc(std::fmod(seconds, 60.0f));
    char text[64];
    std::snprintf(text, sizeof text, "Timer: %01.0f:%02.0f", double(minutes), double(rest));
    return text;
}

// Entry 0 is the newest, so the walk goes back in time until the combo id changes or the entries
// end. Each piece is put in front, which makes the text read in the order performed: newest B,
// then A, gives "A + B".
std::string FormatComboText(const CTrickHistory& history) {
    const TrickHistoryEntry* newest = history.GetEntry(0);
    std::string text;
    if (!newest) return text;
    for (size_t i = 0; const TrickHistoryEntry* e = history.GetEntry(i); ++i) {
        if (e->comboId != newest->comboId) break;
        std::string piece;
        if (e->halfTurns > 0) {
            char spin[16];
            std::snprintf(spin, sizeof spin, "%i ", int(180 * (e->halfTurns + 1)));
            piece = spin;
        }
        piece += DisplayName(e->move);
        text = text.empty() ? piece : piece + " + " + text;
    }
    return text;
}

CSkaterPlayerInterface::CSkaterPlayerInterface() = default;

CSkaterPlayerInterface::~CSkaterPlayerInterface() { delete ownBank; }

void CSkaterPlayerInterface::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    const int w = world ? world->GetWindowWidth() : 640, h = world ? world->GetWindowHeight() : 480;
    CFontManager* fonts = world ? world->fonts : nullptr;
    CFont* orange = fonts ? fonts->GetTrueTypeFont("arial", 14, kOrange, true, false, true, 1, 1, 0) : nullptr;
    CFont* bigScore = fonts ? fonts->GetSpriteFont("bigscore", kBigScoreBank, "Alphabet") : nullptr;
    CFont* bannerFont = fonts ? fonts->GetTrueTypeFont("arial", 36, kBannerColour, true, false, true, 3, 3, 0) : nullptr;
    ownBank = new CSpriteBank;
    // Loaded before any field is made, because the carets are sprites taken from this bank.
    ownBank->Load(kPlayerInterfaceFontBank);
    auto field = [&](int32_t id, CFont* font, bool caret, int l, int t, int r, int b, int32_t alignment) {
        auto* f = new CUITextField(id, font, caret ? ownBank->CreateSprite("cursor") : nullptr, l, t, r, b, false);
        f->m_alignment = alignment;
        f->m_keysEnabled = 0;
        return f;
    };
    // Ids repeat among these fields, so Tick reaches them through the member pointers.
    trickBonusLine = field(0, orange, true, 10, 10, 200, 35, 0);
    if (CurrentKind() != ChallengeKind::Exhibition) totalBonusLine = field(0, orange, true, 10, 35, 200, 70, 0);
    comboPanel = field(1, orange, true, w / 2 - 140, 10, w / 2 + 140, 150, 1);
    comboPanel->ResetLines(5);
    timerLine = field(1, orange, true, w - 120, 10, w - 10, 40, 0);
    bigScoreLine = field(1, bigScore, false, 0, h - 70, w - 1, h - 1, 1);
    // Half the line height above and below the middle centres the banner: in a 640 x 480 window
    // with a line height of 40 it spans 120 to 520 across and 220 to 260 down.
    const int half = bannerFont ? bannerFont->GetLineHeight() / 2 : 0;
    completionBanner = field(2, bannerFont, false, int(float(w) * 0.5f - 200.0f), int(float(h) * 0.5f - float(half)),
                             int(float(w) * 0.5f + 200.0f), int(float(h) * 0.5f + float(half)), 1);
    completionBanner->AppendText("Exhibition Completed");
    Show(completionBanner, false);
    for (CUITextField* f : {trickBonusLine, totalBonusLine, comboPanel, timerLine, bigScoreLine, completionBanner})
        if (f) uiManager->AddElement(f);
}

void CSkaterPlayerInterface::Update(float dt) {
    CUIActionLayer::Update(dt);
    Tick(dt);
}

void CSkaterPlayerInterface::Tick(float dt) {
    CGameLogic* logic = GetGameLogic();
    const bool exhibitionChallenge = CurrentKind() == ChallengeKind::Exhibition;
    // The banner is left out, as its text is written only in Init. Clearing first also means an
    // early return below leaves no old trick on screen.
    for (CUITextField* f : {trickBonusLine, comboPanel, timerLine, bigScoreLine, totalBonusLine}) Clear(f);

    const float exhibitionTimer = logic ? logic->exhibitionClock : 0.0f;
    if (exhibitionChallenge) {
        Append(timerLine, FormatRunTimer(logic ? logic->challengeClock : 0.0f).c_str());
    } else if (exhibitionTimer == 0.0f) {
        // A clock of exactly 0 means no exhibition is running. The countdown, refilled on each
        // tick of a run, now drains and keeps the banner up until it reaches 0; it starts at 0, so
        // no banner shows before a first run.
        Append(timerLine, "Practice Mode");
        completionCountdown -= dt;
        if (completionCountdown <= 0.0f) completionCountdown = 0.0f;
        Show(completionBanner, completionCountdown > 0.0f);
    } else {
        Append(timerLine, FormatRunTimer(exhibitionTimer).c_str());
        completionCountdown = kBannerSeconds;
        Show(completionBanner, false);
    }
    Append(trickBonusLine, "Trick Bonus: ");
    Append(totalBonusLine, "Total Bonus: ");

    CGameWorld* world = GetCurrentWorld();
    CSkater* skater = nullptr;
    // A negative id means no selection and must be stopped before the cast to unsigned. The
    // dynamic_cast gives null for an object that is not a skater.
    if (world && logic && logic->selectedSkaterId >= 0)
        skater = dynamic_cast<CSkater*>(world->GetObjectById(uint32_t(logic->selectedSkaterId)));
    if (!skater || !skater->IsPlayerControlled()) {
        MarkForDestroy();
        return;
    }
    CTrickHistory& history = GetSkaterTrickHistory(skater->Records());
    const TrickHistoryEntry* newest = history.GetEntry(0);
    if (!newest) return;
    const double now = world->time;
    const float age = float(now - double(newest->endTime));
    // An old trick is dropped from the display, but an endTime of 0 keeps it shown whatever its
    // age.
    if (age > kTrickShownSeconds && newest->endTime != 0.0f) return;

    const float score = history.ScoreCombo(newest->comboId, false, now);
    char text[64];
    // The same score reads as points in an exhibition challenge and as money elsewhere: 1.25 gives
    // "125" or "$1.25".
    if (exhibitionChallenge)
        std::snprintf(text, sizeof text, "%d", int(score * 100.0f));
    else
        std::snprintf(text, sizeof text, "$%.2f", double(score));
    Append(trickBonusLine, text);
    // The total is filled in only while an exhibition runs; in practice the label stands alone.
    // logic cannot be null here, since the skater was found through it.
    if (!exhibitionChallenge && exhibitionTimer > 0.0f) {
        std::snprintf(text, sizeof text, "$%.2f", double(logic->currentExhibitionEarnings));
        Append(totalBonusLine, text);
    }
    Append(comboPanel, FormatComboText(history).c_str());
    // Until the trick is resolved, the combo is shown without a verdict.
    if (!newest->resolved) return;
    // A crash is tested first, so sloppy counts only for a trick that was landed.
    Append(comboPanel, !newest->landed  ? "\n-- Crashed!!! --"
                       : newest->sloppy ? "\n-- Sloppy Landing! --"
                                        : "\n-- Perfect Landing! --");
    // Shown in points in both modes, and only briefly after a landing.
    if (age < kBigScoreSeconds && newest->landed) {
        std::snprintf(text, sizeof text, "%d", int(score * 100.0f));
        Append(bigScoreLine, text);
    }
}
