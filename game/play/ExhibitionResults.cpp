/*
 * Turns the skaters left in the world at the end of a run into a ranked table and a verdict. Init
 * collects the standings, ranks them, fills two name and two score columns, decides whether the
 * run was won and records a win in the user profile. Update then waits for retry or quit and
 * passes the choice back through the challenge: retry calls its Setup, quit sets its finished
 * flag. Each screen draws from its own full list of names, since ranking removes the ones it uses.
 */
#include "game/play/ExhibitionResults.h"

#include <cctype>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/Font.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UISprite.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ExhibitionChallenge.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"
#include "platform/Random.h"

namespace {

constexpr const char* kCompetitorNames[] = {"Thrasher", "Deckinator", "Truckster",   "Lizardo", "Wheelbo",
                                            "Psycho Boy", "Rock Noggin", "Squirt", "Hambone"};
constexpr int32_t kListFont = 9;
constexpr int kScoreLeft = 193, kScoreRight = 249;
constexpr int kSmallestScoreFont = 8;
constexpr uint8_t kLastPark = 9;

// Sprite names compare without regard to case.
bool BankHasSprite(const CSpriteBank* bank, const std::string& name) {
    if (!bank) return false;
    for (int i = 0; i < bank->GetSpriteCount(); ++i) {
        const char* n = bank->GetSpriteName(i);
        if (!n || std::string(n).size() != name.size()) continue;
        bool same = true;
        // The lengths were found equal above, so n[k] stays inside the name. tolower needs a value
        // in the range of unsigned char, hence the casts.
        for (size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(n[k])) == std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return true;
    }
    return false;
}

}  // namespace

// The floor matters for k = 0 alone, where any draw from -20 to 0 gives 0; for k = 1 the lowest
// result is already 80. With k = 3 and a draw of -5 the answer is 295.
int32_t DrawExhibitionBase(int32_t k) {
    const int32_t r = platform::rand() % 40 - 20;
    const int32_t base = 100 * k + r;
    return base > 0 ? base : 0;
}

// Each pass over the remaining entries moves one of them to ranked, so the order of ranked is the
// final order. The standings are taken by value and used up; names is the caller's list and loses
// every name drawn.
int32_t RankExhibitionStandings(std::vector<ExhibitionStanding> standings, std::vector<const char*>& names,
                                const std::string& playerName, std::vector<RankedStanding>& ranked) {
    int32_t playerRank = 0, computersRanked = 0;
    while (!standings.empty()) {
        // Starting from 0 with candidate 0 means that when no score is above 0 the first remaining
        // entry is taken and shown as 0, so the loop still ends.
        int32_t best = 0;
        size_t candidate = 0;
        for (size_t i = 0; i < standings.size(); ++i)
            if (standings[i].score > float(best)) {
                candidate = i;
                // The truncated score is what later entries must beat: after 250.9 the bar is 250,
                // so a following 250.2 takes the place, while a following 250.0 does not.
                best = int32_t(standings[i].score);
            }
        const ExhibitionStanding entry = standings[candidate];
        standings.erase(standings.begin() + long(candidate));
        RankedStanding out;
        out.shownScore = best;
        out.player = entry.player;
        if (entry.player) {
            out.name = playerName;
            // The player's place is one more than the computer skaters already ranked: with three
            // ahead it is 4.
            playerRank = computersRanked + 1;
        } else {
            ++computersRanked;
            // Only nine names exist: an entry past them keeps its skater's own name.
            if (!names.empty()) {
                const size_t pick = size_t(platform::rand()) % names.size();
                out.name = names[pick];
                names.erase(names.begin() + long(pick));
            } else {
                out.name = entry.skater ? entry.skater->name : "";
            }
        }
        ranked.push_back(std::move(out));
    }
    return playerRank;
}

CExhibitionResults::CExhibitionResults(CExhibitionChallenge* challenge)
    : names(std::begin(kCompetitorNames), std::end(kCompetitorNames)), challenge(challenge) {
    clearScreen = true;
}

// The player's trick points count a hundredfold, a computer skater's count once on top of a base
// times 100. A player with 120 points gets 12000; a computer skater with 50 points and a base of
// 305 gets 30550. Since k rises with each computer entry, bases grow by about 10000 from one to
// the next.
std::vector<ExhibitionStanding> CExhibitionResults::CollectStandings() {
    std::vector<ExhibitionStanding> standings;
    CGameWorld* world = GetCurrentWorld();
    CGameLogic* logic = GetGameLogic();
    bool playerFound = false;
    int32_t k = 0;
    if (world)
        for (const ObjectIdTable::Node& node : world->objectsById.Entries()) {
            auto* skater = dynamic_cast<CSkater*>(node.object);
            if (!skater) continue;
            const float total = GetSkaterTrickHistory(skater->Records()).GetTotalPoints();
            if (challenge && skater->CGameObject::id == challenge->playerSkaterId) {
                standings.push_back({skater, total * 100.0f, true});
                playerFound = true;
            } else {
                standings.push_back({skater, total + float(DrawExhibitionBase(k++)) * 100.0f, false});
            }
        }
    const CXForm start = challenge ? challenge->playerStart : CXForm();
    // A player no longer in the world still needs a row, with score 0. New skaters are spawned
    // only after the walk over objectsById has ended, so the walk does not meet them.
    if (!playerFound) {
        CSkater* stand = logic ? logic->SpawnSkaterAtTransform(start, false) : nullptr;
        standings.push_back({stand, 0.0f, true});
    }
    // k carries on from the walk, so the added skaters get the next higher bases instead of
    // starting again at 0.
    while (standings.size() < kStandings) {
        CSkater* stand = logic ? logic->SpawnSkaterAtTransform(start, false) : nullptr;
        standings.push_back({stand, float(DrawExhibitionBase(k++)) * 100.0f, false});
    }
    return standings;
}

void CExhibitionResults::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    LoadScreenBank(*this, kExhibitionResultsBank);
    CSprite* back = spriteBank->CreateSprite("background");
    const uint32_t rw = uint32_t(world ? world->GetRenderWidth() : 640), rh = uint32_t(world ? world->GetRenderHeight() : 480);
    const uint32_t bw = back ? uint32_t(back->GetWidth()) : 0, bh = back ? uint32_t(back->GetHeight()) : 0;
    const int x0 = int((rw + 1 - bw) / 2), y0 = int((rh + 3 - bh) / 2);
    AddPicture(*this, ExhibitionResultsId::Background, "background", x0, y0);
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    AddButton(*this, ExhibitionResultsId::Retry, "retry_button", sounds, x0, y0);
    AddButton(*this, ExhibitionResultsId::Quit, "quit_button", sounds, x0, y0);

    CSkatePark* park = GetSkatePark();
    CFont* font = park ? park->GetFont(kListFont) : nullptr;
    // The rectangles are given relative to the background's corner, so the columns move with the
    // centred picture.
    auto list = [&](int32_t id, int l, int t, int r, int b) {
        auto* box = new CUIListBox(id, font, nullptr, x0 + l, y0 + t, x0 + r, y0 + b, 10, 0, 0);
        uiManager->AddElement(box);
        return box;
    };
    topNames = list(ExhibitionResultsId::TopNames, 60, 178, 188, 335);
    restNames = list(ExhibitionResultsId::RestNames, 260, 178, 388, 335);
    topScores = list(ExhibitionResultsId::TopScores, kScoreLeft, 178, kScoreRight, 335);
    // Takes its width from the left score column, 249 - 193 = 56, because one fitted font has to
    // suit both.
    restScores = list(ExhibitionResultsId::RestScores, 400, 178, 400 + kScoreRight - kScoreLeft, 335);

    std::vector<RankedStanding> ranked;
    const std::string playerName = park ? park->GetUserProfile().name : std::string();
    playerRank = RankExhibitionStandings(CollectStandings(), names, playerName, ranked);
    std::vector<std::string> scores;
    for (const RankedStanding& r : ranked) {
        // Decided once, before either box grows, so a name and its score land in the same row of
        // matching columns. The first five go left and the rest go right.
        const bool top = size_t(topNames->GetItemCount()) < kColumnRows;
        scores.push_back(std::to_string(r.shownScore));
        (top ? topNames : restNames)->AddItem(r.name.c_str());
        (top ? topScores : restScores)->AddItem(scores.back().c_str());
    }
    // A score wider than its column (a forced win's ten digits) takes both score columns down in
    // size together. The rows keep their spacing and the smaller text moves down to about the
    // names' baseline (four fifths of the height it lost), so each score stays beside its name.
    CFont* fitted = world && world->fonts
                        ? world->fonts->FitToWidth(font, scores, kScoreRight - kScoreLeft, kSmallestScoreFont)
                        : font;
    if (fitted && fitted != font) {
        // Multiplying before dividing keeps small differences: line heights 20 and 17 give 3 * 4 /
        // 5 = 2, where 3 / 5 would already be 0.
        const int drop = (font->GetLineHeight() - fitted->GetLineHeight()) * 4 / 5;
        for (CUIListBox* column : {topScores, restScores}) {
            column->m_font = fitted;
            column->m_top += drop;
            column->m_bottom += drop;
        }
    }
    // A good rank is not enough: a run ended early, with time left on the clock, is a loss at any
    // place. The default required rank of 10 accepts every place among ten standings.
    won = challenge && playerRank <= challenge->requiredRank && challenge->remainingTime <= 0.0f;

    const char* verdict = "fail";
    if (won) {
        const uint8_t terrain = park ? park->terrainIndex : 0;
        const bool unlocked = park && park->GetUserProfile().RecordChallengeCompleted(terrain, int32_t(challenge->careerIndex));
        // unlocked can be true only with a park, so terrain is then the park's real index and not
        // the fallback 0. The final victory replaces this screen, so no verdict picture is added.
        if (unlocked && terrain == kLastPark) {
            LeaveLevelFor(CreateFinalVictory());
            return;
        }
        verdict = unlocked ? "unlock" : "pass";
    }
    // A run cut short by the skater leaving the park (into the water) says so, where the bank
    // has the picture.
    if (!won && challenge && challenge->skaterLost && BankHasSprite(spriteBank, kSkaterLostVerdict))
        verdict = kSkaterLostVerdict;
    AddPicture(*this, ExhibitionResultsId::Verdict, verdict, x0, y0);
    // Clears the park of the run's skaters and of those CollectStandings added, so that a retry
    // can place a new set.
    if (world)
        for (const ObjectIdTable::Node& node : world->objectsById.Entries())
            if (auto* skater = dynamic_cast<CSkater*>(node.object)) skater->LeavePark();
}

void CExhibitionResults::Update(float dt) {
    CUIActionLayer::Update(dt);
    const int32_t clicked = uiManager->GetClickedId();
    if (clicked != ExhibitionResultsId::Retry && clicked != ExhibitionResultsId::Quit) return;
    MarkForDestroy();
    uiManager->SetStateIfId(ExhibitionResultsId::Retry, kUINormal);
    CGameWorld* world = GetCurrentWorld();
    // Clearing resultsLayer lets the challenge's Tick run on after a retry. The quit flag is set
    // in the same step, so Tick stays idle when the run is over.
    if (challenge) {
        challenge->resultsLayer = nullptr;
        if (clicked == ExhibitionResultsId::Quit) challenge->finished = 1;
    }
    if (world) world->ActivateAllLayers();
    if (clicked == ExhibitionResultsId::Retry && challenge) challenge->Setup();
}
