/*
 * Carries a challenge from its career-list text to its end. CreateChallengeLogic parses the text,
 * has the installed maker build the object, publishes it as the current challenge and sets it up.
 * When the goal is reached, HandleChallengeGoalReached records the completion and chooses between
 * banner, final victory and career. Each way out ends in LeaveLevelFor, which tears the level down
 * before pushing the next screen. The maker and the recorder are installed from outside, and both
 * may be empty.
 */
#include "game/play/ChallengeLogic.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "platform/Window.h"

namespace {

// Highest terrain index; a park unlocked from here has no successor to announce, so the final
// victory is shown instead of the banner.
constexpr uint8_t kLastPark = 9;

constexpr size_t kParameterCharacters = 255;

// The function-local static is built on first use, so a maker can be installed at any point of
// start-up. Until then it is empty and tests false.
ChallengeMaker& Maker() {
    static ChallengeMaker maker;
    return maker;
}

ChallengeCompletionRecorder& CompletionRecorder() {
    static ChallengeCompletionRecorder recorder;
    return recorder;
}

// Indexed directly by kind, so the order must follow the ChallengeKind constants. The three rating
// kinds share one name and differ only in their description.
const char* const kNames[ChallengeKind::Count] = {
    "Flag Challenge",        "Brannic Rating Challenge", "Brannic Rating Challenge",
    "Brannic Rating Challenge", "Monkey See, Monkey Do", "Exhibition Challenge",
    "Brannic Cash Challenge", "Maximum Coinage!",        "Gem Hunter Challenge",
};

// Same order as kNames. A "%d" marks where GetChallengeDescription puts the parameter; it is
// replaced as text and never passed to a printf.
const char* const kDescriptions[ChallengeKind::Count] = {
    "Move the pieces already in the park (no more can be bought) so that one run gets all the flags; the "
    "high flags need a ramp.",
    "Build your skatepark to achieve a rating above 500.",
    "Build your skatepark to achieve a rating above 700.",
    "Build your skatepark to achieve a rating above 800.",
    "Watch the monkey, then repeat the tricks he did.",
    "Show off your stuff! You must finish no worse than place %d out of 10.",
    "Starting with $10000, employ your mad brannic skills to build a phat skatepark and have more than $%d in "
    "cash.",
    "Get %d coins and reach the finish trophy before time runs out.",
    "Find all the gems, but make sure to extend your remaining time by grabbing the coins!",
};

// Leading blanks and a sign, then digits up to the first other character; out-of-range values
// stop at the nearest 32-bit limit.
int32_t ReadInteger(const std::string& text) {
    // Parsing in 64 bits leaves room to clamp: "3000000000" becomes 2147483647 instead of wrapping
    // to a negative number. Text without digits gives 0.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

bool IsKind(int32_t kind) { return kind >= 0 && kind < ChallengeKind::Count; }

// Copies text into the buffer, cut so that it and its terminator fit.
void CopyCut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Back to the career after a challenge. The profile is saved first, so the time spent in the
// challenge outlasts the next load of the profile.
void LeaveForCareer() {
    CUserProfile* profile = GetWorldProfile();
    // A profile without a name is not saved.
    if (profile && !profile->name.empty()) profile->Save();
    LeaveLevelFor(CreateCareerScreen());
}

}  // namespace

// Loads the banner picture up front and keeps it hidden until ShowVictoryBanner. The interface
// element is added even when the bank yields no sprite; only the sprite's own settings and
// position are then skipped.
CChallengeLogic::CChallengeLogic() {
    victoryBank = new CSpriteBank;
    victoryBank->Load(kChallengeVictoryBank);
    victorySprite = victoryBank->CreateSprite("victory");
    CGameWorld* world = GetCurrentWorld();
    const uint32_t width = uint32_t(world ? world->GetWindowWidth() : 640);
    const uint32_t height = uint32_t(world ? world->GetWindowHeight() : 480);
    auto* picture = new CUISprite(kVictoryBannerId, victorySprite);
    picture->m_state = kUINormal;
    picture->m_enabled = 1;
    uiManager->AddElement(picture);
    if (!victorySprite) return;
    victorySprite->m_loop = victorySprite->m_visible = victorySprite->m_animate = 0;
    // Half the window less half the picture: a 200 wide sprite in a 640 wide window starts at 320
    // - 100 = 220.
    const int x = int(width >> 1) - victorySprite->GetWidth() / 2;
    const int y = int(height >> 1) - victorySprite->GetHeight() / 2;
    victorySprite->SetPosition(float(x), float(y));
}

CChallengeLogic::~CChallengeLogic() {
    // Deleting the bank ends the sprite too, so the sprite pointer is only cleared and must not be
    // deleted separately.
    delete victoryBank;
    victoryBank = nullptr;
    victorySprite = nullptr;
}

void CChallengeLogic::Tick(float dt) {
    challengeClock += dt;
    if (bannerShown) bannerClock += dt;
    // The win cheat is Ctrl+V and works only while CheatsOn is set. What winning means is left to
    // each kind's ForceWin.
    if (CheatsOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::WasKeyPressed('V')) ForceWin();
}

void CChallengeLogic::HandleInput(const InputEvent&) {
    // The delay keeps a key still being pressed from the ride from closing the banner before the
    // player has seen it.
    if (!bannerShown || bannerClock <= kBannerDismissDelay) return;
    // Cleared before leaving, so a further event cannot start the departure a second time.
    bannerShown = 0;
    LeaveForCareer();
}

bool CChallengeLogic::IsIntroShown() {
    if (!introLayer) return false;
    // The world deletes a closed layer: once the intro is out of its stack the pointer is
    // forgotten rather than read (a freed intro held the park still for good).
    CGameWorld* world = GetCurrentWorld();
    if (!world || std::find(world->layers.begin(), world->layers.end(), introLayer) == world->layers.end()) {
        introLayer = nullptr;
        return false;
    }
    // An intro that is already closing no longer counts as shown, even while it is still in the
    // stack, so the park resumes at once.
    return !introLayer->IsDestroyPending();
}

bool CChallengeLogic::HoldsThePark() { return IsIntroShown() || IsResultsScreenOpen(); }

void CChallengeLogic::ShowVictoryBanner(bool newParkUnlocked) {
    bannerShown = 1;
    bannerClock = 0.0f;
    clearScreen = true;
    if (victorySprite) {
        victorySprite->m_loop = 0;
        victorySprite->m_visible = 1;
        victorySprite->m_animate = 0;
        victorySprite->SetFrame(newParkUnlocked ? 1 : 0);
    }
    // This switches off every layer, the challenge included, so active has to be set again
    // afterwards; in the other order the banner's own layer would stay inactive.
    if (CGameWorld* world = GetCurrentWorld()) world->DeactivateAllLayers();
    active = true;
}

// Turns the text into numbers according to the kind. Null leaves hasText false, while an empty
// text sets it and leaves the numbers 0, so a kind can tell the two apart. Kinds without
// parameters get hasText alone.
ChallengeParameters ParseChallengeParameters(int32_t kind, const char* text) {
    ChallengeParameters p;
    if (!text) return p;
    p.hasText = true;
    const std::string cut = std::string(text).substr(0, kParameterCharacters);
    if (kind == ChallengeKind::Exhibition || kind == ChallengeKind::Cash) {
        p.value = ReadInteger(cut);
        return p;
    }
    if (kind != ChallengeKind::ObstacleCourse && kind != ChallengeKind::GemHunter) return p;
    // The fields as the separators leave them; empty ones between separators do not count.
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 2 && at < cut.size()) {
        const size_t end = std::min(cut.find_first_of(",\n", at), cut.size());
        // Empty fields are dropped, so ",,90,5" still gives 90 and 5. ParseLocationValues differs
        // here: it counts an empty field as 0.
        if (end > at) fields.push_back(cut.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() > 0) p.timeLimit = std::strtof(fields[0].c_str(), nullptr);
    if (fields.size() > 1)
        p.secondField = kind == ChallengeKind::ObstacleCourse ? float(ReadInteger(fields[1]))
                                                               : std::strtof(fields[1].c_str(), nullptr);
    return p;
}

void SetChallengeMaker(ChallengeMaker maker) { Maker() = std::move(maker); }

CChallengeLogic* CreateChallengeLogic(int32_t kind, const char* text) {
    if (!IsKind(kind) || !Maker()) return nullptr;
    CChallengeLogic* challenge = Maker()(kind, ParseChallengeParameters(kind, text));
    if (!challenge) return nullptr;
    // Published before Setup, so set-up code that asks the game logic for the current challenge
    // finds this one. The career index is not yet set at that point, so Setup must not depend on
    // it.
    if (CGameLogic* logic = GetGameLogic()) logic->currentChallenge = challenge;
    challenge->Setup();
    return challenge;
}

void SetChallengeCompletionRecorder(ChallengeCompletionRecorder recorder) {
    CompletionRecorder() = std::move(recorder);
}

bool RecordChallengeCompletion(int32_t terrainIndex, uint32_t careerIndex) {
    const ChallengeCompletionRecorder& record = CompletionRecorder();
    return record && record(terrainIndex, careerIndex);
}

void HandleChallengeGoalReached(CChallengeLogic* challenge) {
    // A goal can go on being reported as reached while the banner is up; this stops the completion
    // from being recorded again.
    if (!challenge || challenge->bannerShown) return;
    bool newPark = false, banner = false;
    CSkatePark* park = GetSkatePark();
    const uint8_t terrain = park ? park->terrainIndex : 0;
    if (challenge->CountsAsCompleted()) {
        banner = challenge->ShowsVictoryBanner();
        if (const ChallengeCompletionRecorder& record = CompletionRecorder())
            newPark = record(terrain, challenge->careerIndex);
    }
    // This test comes first, so a kind that shows no banner, or whose result does not count, goes
    // straight to the career even if a park was unlocked. From terrain 9 a new park leads to the
    // final victory; from terrain 4 it gives the banner with frame 1.
    if (!banner) {
        LeaveForCareer();
    } else if (newPark && terrain == kLastPark) {
        LeaveLevelFor(CreateFinalVictory());
    } else {
        challenge->ShowVictoryBanner(newPark);
    }
}

void AddChallengeTime(float dt) {
    if (CUserProfile* profile = GetWorldProfile()) profile->AddChallengeTime(dt);
}

void UseConfiguredSkateCamera() {
    CSkatePark* park = GetSkatePark();
    const CSkateSettings* settings = GetSkateSettings();
    if (!park || !settings) return;
    park->gameState.skateCameraDistance = settings->skateCameraDistance;
    park->gameState.skateCameraFollow = settings->skateCameraFollow;
}

// Takes over next: it is pushed at the end, or deleted when there is no world to push it to. The
// push must follow CloseAllLayers, or the new screen would be closed with the old ones.
void LeaveLevelFor(CGameActionLayer* next) {
    ShowMouseCursor();
    CGameWorld* world = GetCurrentWorld();
    if (!world) {
        delete next;
        return;
    }
    if (world->sound) world->sound->StopMusicGroup();
    world->CloseAllLayers();
    // The in-game logic is one of the layers going.
    world->ForgetGameLogic();
    world->NukeEnvironment();
    world->PushLayer(next);
}

void GetChallengeName(int32_t kind, bool done, char* buffer, size_t size) {
    std::string text = done ? "*DONE*  " : "";
    if (IsKind(kind)) text += kNames[kind];
    CopyCut(text, buffer, size);
}

void GetChallengeDescription(int32_t kind, int32_t parameter, char* buffer, size_t size) {
    std::string text = IsKind(kind) ? kDescriptions[kind] : "";
    // Only the first "%d" is replaced, and a text without one stays as it is. A parameter of 3
    // turns "place %d out of 10" into "place 3 out of 10".
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(parameter));
    CopyCut(text, buffer, size);
}
