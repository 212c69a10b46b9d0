/*
 * Runs a challenge in which a monkey skates a recorded run and the player must then repeat its
 * tricks in order before a timer ends. Init builds the panels, loads the scripts and spawns both
 * skaters; from then on Tick dispatches on the state kept in reserved[0]. The usual path is Intro,
 * Choosing, then Watching or Trying and back to Choosing, with RunCompleted moving runIndex on or
 * setting finished. Tricks arrive separately through OnSkaterTrick, which only moves
 * expectedTrick; TryingTick notices when it reaches -1. Authoring mode bypasses this state machine
 * entirely.
 */
#include "game/play/MonkeySeeMonkeyDo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/Font.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "platform/ByteStream.h"
#include "platform/Random.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr int32_t kSkateCamera = 1;
// Used when time runs out, together with following the monkey; the other camera changes here go to
// kSkateCamera.
constexpr int32_t kSideSkateCamera = 3;
// Frames of the dialog's sprite, so the dialog shows how the last try ended when it comes back.
constexpr int32_t kFrameNormal = 0, kFrameCompleted = 1, kFrameFailed = 2;
// The smallest script on disk: two counts and the start transform.
constexpr size_t kEmptyScriptBytes = 4 + 4 + CMoveScript::kTransformBytes;

const char* const kIntroText =
    "MONKEY SEE, MONKEY DO\n\nFor each run, watch the monkey and remember which tricks he does. Then try to repeat "
    "his sequence of tricks before time expires. You MUST do them in the same order as the monkey.";

CFont* Font(int size, uint32_t colour, bool bold) {
    CGameWorld* world = GetCurrentWorld();
    return world && world->fonts ? world->fonts->GetTrueTypeFont("arial", size, colour, bold, false, false, 0, 0, 0)
                                 : nullptr;
}

CUITextField* Field(int32_t id, CFont* font, int l, int t, int r, int b, int32_t alignment = 0) {
    auto* f = new CUITextField(id, font, nullptr, l, t, r, b, false);
    f->m_alignment = alignment;
    f->m_keysEnabled = 0;
    return f;
}

// Resetting to the field's own line limit drops the old text but keeps its capacity, so text
// replaces rather than piles up. A null field is ignored.
void Rewrite(CUITextField* field, const char* text) {
    if (!field) return;
    field->ResetLines(field->m_maxLines);
    field->AppendText(text);
}

CUISprite* Picture(CUIActionLayer& panel, CSpriteBank* bank, int32_t id, const char* name, int x, int y) {
    CSprite* sprite = bank ? bank->CreateSprite(name) : nullptr;
    auto* picture = new CUISprite(id, sprite);
    // The element puts its sprite at the origin; the place is set after.
    if (sprite) sprite->SetPosition(float(x), float(y));
    panel.uiManager->AddElement(picture);
    return picture;
}

// A missing picture counts as width 0, which puts the left edge of whatever is being centred at
// the middle of the window.
int SpriteWidth(CSpriteBank* bank, const char* name) {
    CSprite* sprite = bank ? bank->CreateSprite(name) : nullptr;
    return sprite ? sprite->GetWidth() : 0;
}

// Panels are pushed once and start disabled; the state changes later show and hide them with
// Enable and Disable. The panel is returned even when there is no world to push it to.
CUIActionLayer* PushPanel() {
    auto* panel = new CUIActionLayer;
    if (CGameWorld* world = GetCurrentWorld()) world->PushLayer(panel);
    panel->Disable();
    return panel;
}

void SetCamera(int32_t index) {
    if (CGameWorld* world = GetCurrentWorld()) world->SetActiveCamera(index);
}

// A null skater selects -1, meaning nobody, so callers can pass monkey or player without checking
// them first.
void Follow(CSkater* skater) {
    if (CGameLogic* logic = GetGameLogic()) logic->selectedSkaterId = skater ? int32_t(skater->CGameObject::id) : -1;
}

// Does nothing unless a skater is under control, so it can be called when a try ends whether or
// not control was ever handed over.
void EndPlayerControl() {
    if (CGameLogic* logic = GetGameLogic(); logic && logic->skaterControl) logic->SetFollowObject(false, true);
}

// The two skaters of the challenge go nowhere on their own: the monkey waits for its runs and the
// player's skater for the player.
void StandStill(CSkater* skater) {
    skater->aiEnabled = 0;
    skater->ClearPath();
    skater->velocity = CVector3();
}

// The ground alignment has to come after the transform, as it must work from the new position.
void Place(CSkater* skater, const CXForm& at) {
    if (!skater) return;
    skater->SetTransform(at);
    skater->AlignToGround();
}

// An unknown move gives an empty string rather than null, because the result goes straight into
// string building and a %s format.
const char* DisplayName(int32_t move) {
    const CSkaterMove* m = GetSkaterMove(move);
    return m ? m->displayName : "";
}

}  // namespace

// Pass -1 to search from the first record, since the search starts at after + 1. For records
// ollie, trick A, end marker, trick B it returns 1 for -1, 3 for 1, and -1 for 3.
int32_t FindNextExpectedTrick(const CMoveScript& script, int32_t after) {
    for (size_t i = size_t(after + 1); i < script.moveRecords.size(); ++i) {
        const ScriptMoveRecord& m = script.moveRecords[i];
        if (m.endMarker == 0 && m.move != -1 && m.move != MOVE_OLLIE) return int32_t(i);
    }
    return -1;
}

// Appends to out and leaves the bytes already in it alone. The count written must match the
// scripts that follow, because the reader relies on it to know where to stop.
void WriteMonkeyScripts(const std::vector<CMoveScript>& scripts, std::vector<uint8_t>& out) {
    platform::ByteWriter w;
    w.U32(0);
    w.U32(uint32_t(scripts.size()));
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
    for (const CMoveScript& s : scripts) s.Write(out);
}

bool ReadMonkeyScripts(platform::ByteReader& in, std::vector<CMoveScript>& scripts) {
    // The leading word is read only to step over it; its value is not checked.
    in.U32();
    const uint32_t count = in.U32();
    if (!in.Ok()) {
        DebugPrintf("CMonkeySeeMonkeyDo: Scripts cut short before their count.\n");
        return false;
    }
    // Bounds the count before it sizes a vector, so a damaged file cannot cause a huge allocation.
    // If the bytes left would hold three and a half empty scripts, a count of 3 passes and 4
    // fails.
    if (count > in.Remaining() / kEmptyScriptBytes) {
        DebugPrintf("CMonkeySeeMonkeyDo: File claims %u scripts, more than it holds.\n", count);
        in.Fail();
        return false;
    }
    // Scripts are read into a local vector and moved over only once every one has succeeded, which
    // is what keeps the caller's list intact on failure.
    std::vector<CMoveScript> read(count);
    for (CMoveScript& s : read)
        if (!s.Read(in)) return false;
    scripts = std::move(read);
    return true;
}

CMonkeySeeMonkeyDo::CMonkeySeeMonkeyDo() { kind = ChallengeKind::MonkeySee; }

// Every state change restarts challengeClock, even one into the same state. RunCompletedTick
// depends on this, as it measures its pause from the moment the state was entered.
void CMonkeySeeMonkeyDo::SetState(uint32_t state) {
    reserved[0] = state;
    reserved[1] = 0;
    challengeClock = 0.0f;
}

void CMonkeySeeMonkeyDo::Init(bool authoritative) {
    CChallengeLogic::Init(authoritative);
    CGameWorld* world = GetCurrentWorld();
    CSkatePark* park = GetSkatePark();
    const int w = world ? world->GetWindowWidth() : 640, h = world ? world->GetWindowHeight() : 480;
    // Holding E while the challenge starts opens it in authoring mode; the intro is then never
    // shown and the state is not set here.
    authoring = platform::IsKeyDown('E') ? 1 : 0;
    CFont* red = Font(14, kRed, true);
    recordingField = Field(MonkeySeeId::Recording, red, w - 100, h - 80, w, h);
    playingField = Field(MonkeySeeId::Playing, red, 10, h - 80, w + 110, h);
    recordingField->AppendText("Recording...");
    playingField->AppendText("Playing...");
    recordingField->m_state = playingField->m_state = kUIHidden;
    editorField = Field(MonkeySeeId::Editor, red, 10, 300, w - 10, 500);
    editorField->ResetLines(3);
    for (int i = 0; i < 3; ++i) editorField->AppendLine("");
    trickMessageField = Field(MonkeySeeId::TrickMessage, red, 0, h - 40, w, h, 1);
    for (CUITextField* f : {recordingField, playingField, editorField, trickMessageField}) uiManager->AddElement(f);

    // Deleting the old bank first lets Init replace a bank that is already there.
    delete spriteBank;
    spriteBank = new CSpriteBank;
    spriteBank->Load(kMonkeySeeBank);
    // RegisterSound can return a negative id, which would turn into a huge number when cast to
    // unsigned; it is raised to 0 first.
    const uint32_t click = uint32_t(std::max(0, RegisterSound(ScreenSounds::Click)));
    const uint32_t hover = uint32_t(std::max(0, RegisterSound(ScreenSounds::Hover)));

    dialogPanel = PushPanel();
    // Centres the picture: in a 640 wide window a 300 wide dialog starts at 320 - 150 = 170. The
    // buttons and run field are placed from the same xd.
    const int xd = w / 2 - SpriteWidth(spriteBank, "dialog") / 2;
    dialogSprite = Picture(*dialogPanel, spriteBank, MonkeySeeId::Dialog, "dialog", xd, 0);
    SetSpriteFlags(dialogSprite->m_sprite, false, true, false);
    dialogPanel->uiManager->AddElement(
        new CUIButton(MonkeySeeId::Watch, spriteBank->CreateSprite("Button_watch"), xd, 0, 'W', click, hover));
    dialogPanel->uiManager->AddElement(
        new CUIButton(MonkeySeeId::Try, spriteBank->CreateSprite("Button_try"), xd, 0, 13, click, hover));
    runField = Field(MonkeySeeId::RunField, red, xd + 14, 85, xd + 293, 108);
    dialogPanel->uiManager->AddElement(runField);

    introPanel = PushPanel();
    CSprite* intro = spriteBank->CreateSprite("intro");
    const int xi = w / 2 - (intro ? intro->GetWidth() : 0) / 2, yi = h / 2 - (intro ? intro->GetHeight() : 0) / 2;
    Picture(*introPanel, spriteBank, MonkeySeeId::Intro, "intro", xi, yi);
    introPanel->uiManager->AddElement(
        new CUIButton(MonkeySeeId::Begin, spriteBank->CreateSprite("Button_begin"), xi, yi, -1, 0, 0));
    // The text wraps to seven lines: with six the title scrolled away, so the field keeps seven
    // and reaches down to just above the Begin button.
    CUITextField* introText = Field(MonkeySeeId::IntroText, Font(12, 0xFF000000u, true), xi + 16, yi + 14, xi + 290, yi + 113);
    introText->ResetLines(7);
    introText->AppendText(kIntroText);
    introPanel->uiManager->AddElement(introText);

    hudPanel = PushPanel();
    const int xh = w / 2 - SpriteWidth(spriteBank, "hud") / 2;
    Picture(*hudPanel, spriteBank, MonkeySeeId::Hud, "hud", xh, 5);
    nextTrickField = Field(MonkeySeeId::NextTrick, Font(12, 0xFF0000FFu, false), xh + 16, 23, xh + 190, 37, 1);
    CUITextField* abort = Field(MonkeySeeId::AbortHint, Font(12, 0xFFFFFFFFu, false), xh, 45, xh + 212, 75, 1);
    abort->AppendText("Press SPACE to abort");
    timeField = Field(MonkeySeeId::Time, Font(12, 0xFFFFFF00u, false), xh + 28, 8, xh + 182, 21, 1);
    for (CUITextField* f : {nextTrickField, abort, timeField}) hudPanel->uiManager->AddElement(f);

    if (park) LoadParkFile((park->terrainFolder + kMonkeySeeFile).c_str(), true);
    // Must follow the load, since it depends on whether there are scripts. The value -1 means
    // there is no run to play, and ChoosingTick checks for it; WriteRunField and SpawnSkaters come
    // after it for the same reason.
    runIndex = scripts.empty() ? -1 : 0;
    WriteRunField();
    SpawnSkaters();
    if (!authoring) {
        SetState(MonkeyState::Intro);
        introPanel->Enable();
        SetCamera(kSkateCamera);
        Follow(monkey);
    }
    UseConfiguredSkateCamera();
}

// Shows the zero-based runIndex counted from one, so index 0 of 3 scripts reads "Run 1 of 3". With
// no scripts, -1 gives "Run 0 of 0".
void CMonkeySeeMonkeyDo::WriteRunField() {
    char text[80];
    std::snprintf(text, sizeof text, "Currently Attempting Run %d of %d", runIndex + 1, int(scripts.size()));
    Rewrite(runField, text);
}

void CMonkeySeeMonkeyDo::SpawnSkaters() {
    CGameLogic* logic = GetGameLogic();
    if (!logic) return;
    monkey = logic->SpawnSkaterAtEntrance(true);
    if (monkey) {
        std::snprintf(monkey->name, sizeof monkey->name, "%s", "Monkey");
        StandStill(monkey);
    }
    // Clearing the pointer makes PreparePlayerSkater spawn a new skater instead of keeping an
    // earlier one.
    player = nullptr;
    PreparePlayerSkater(false);
    if (scripts.empty()) return;
    Place(player, scripts[0].startTransform);
    // The monkey starts where its first path record lies, while the player uses the script's start
    // transform; a script without path records leaves the monkey at the entrance.
    if (!scripts[0].pathRecords.empty()) Place(monkey, scripts[0].pathRecords[0].transform);
}

// Keeps an existing skater and only moves it, so its name and settings survive from run to run. An
// index outside scripts, or atRunStart being false, leaves the skater where it is. The player can
// still be null afterwards if spawning fails, so callers have to allow for that.
void CMonkeySeeMonkeyDo::PreparePlayerSkater(bool atRunStart) {
    const bool placed = atRunStart && runIndex >= 0 && size_t(runIndex) < scripts.size();
    if (player) {
        if (placed) player->SetTransform(scripts[size_t(runIndex)].startTransform);
        return;
    }
    CGameLogic* logic = GetGameLogic();
    player = logic ? logic->SpawnSkaterAtEntrance(false) : nullptr;
    if (!player) return;
    if (CSkatePark* park = GetSkatePark())
        std::snprintf(player->name, sizeof player->name, "%s", park->GetUserProfile().name.c_str());
    StandStill(player);
    if (placed) Place(player, scripts[size_t(runIndex)].startTransform);
}

// A path that cannot be registered gives a negative id and is skipped silently.
void CMonkeySeeMonkeyDo::PlaySound(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    const int32_t id = RegisterSound(path);
    if (world && world->sound && id >= 0) world->sound->PlaySound(id, false, false, 0, -1);
}

void CMonkeySeeMonkeyDo::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    // Ctrl+E switches to authoring during play. The check comes before the authoring branch, so
    // the switch takes effect within the same tick.
    if (!authoring && platform::IsKeyDown(platform::VK_CONTROL) && platform::WasKeyPressed('E')) StartAuthoring();
    if (authoring) {
        AuthoringTick();
        return;
    }
    // Counts from the last trick message, as OnSkaterTrick sets it back to 0. Each new trick
    // therefore gets its full kMessageSeconds on screen.
    messageClock += dt;
    if (messageClock > kMessageSeconds) Rewrite(trickMessageField, "");
    switch (State()) {
    case MonkeyState::Intro: {
        CUIManager* manager = introPanel ? introPanel->uiManager : nullptr;
        const int32_t clicked = manager ? manager->GetClickedId() : -1;
        // The button goes back to normal before the click is acted on, so it is not left pressed
        // in a panel that is about to be disabled.
        if (clicked != -1) manager->SetStateIfId(clicked, kUINormal);
        if (clicked == MonkeySeeId::Begin) {
            introPanel->Disable();
            dialogPanel->Enable();
            SetState(MonkeyState::Choosing);
        }
        break;
    }
    case MonkeyState::Choosing: ChoosingTick(); break;
    case MonkeyState::Watching:
        AddChallengeTime(dt);
        // Waits for the script to finish playing. A monkey that has been removed ends the watching
        // too, so the player gets the dialog and cursor back.
        if (monkey && monkey->playing) break;
        SetMouseCursorShown(true);
        if (dialogSprite && dialogSprite->m_sprite) dialogSprite->m_sprite->SetFrame(kFrameNormal);
        dialogPanel->Enable();
        SetState(MonkeyState::Choosing);
        break;
    case MonkeyState::Trying: TryingTick(dt); break;
    case MonkeyState::RunCompleted: RunCompletedTick(); break;
    default: break;
    }
}

void CMonkeySeeMonkeyDo::ChoosingTick() {
    // Without runs the challenge parks itself in Idle, which has no case in Tick, so no further
    // state work is done. This also keeps -1 from reaching the script lookups in StartWatching and
    // StartTry.
    if (runIndex == -1) {
        SetState(MonkeyState::Idle);
        dialogPanel->Disable();
        return;
    }
    // taunt is set when a try runs out of time and cleared by Watch or Try. Until then a new taunt
    // starts whenever the previous animation ends.
    if (taunt && monkey && monkey->IsAnimationFinished()) {
        // One draw picks both move and sound, keeping them paired: a random value of 13 gives 13 %
        // 5 = 3, the fourth taunt of each. The sound file is played by path only when the skater
        // sounds have no usable id.
        const uint32_t r = uint32_t(platform::rand()) % kTaunts;
        monkey->PlayMove(MOVE_TAUNT_FIRST + int32_t(r), 0.0f, 0.2f, 1.0f);
        const int32_t sound = GetSkaterSounds().single[SKATER_SOUND_TAUNT_FIRST + r];
        CGameWorld* world = GetCurrentWorld();
        if (world && world->sound && sound >= 0) world->sound->PlaySound(sound, false, false, 0, -1);
        else PlaySound(GetSkaterSoundFile(SKATER_SOUND_TAUNT_FIRST + r));
    }
    CUIManager* manager = dialogPanel->uiManager;
    const int32_t clicked = manager->GetClickedId();
    if (clicked != -1) manager->SetStateIfId(clicked, kUINormal);
    if (clicked == MonkeySeeId::Watch) StartWatching();
    else if (clicked == MonkeySeeId::Try) StartTry();
}

// Needs runIndex to be a valid index into scripts, as the lookup is unchecked; ChoosingTick has
// already turned -1 away.
void CMonkeySeeMonkeyDo::StartWatching() {
    dialogPanel->Disable();
    SetMouseCursorShown(false);
    SetCamera(kSkateCamera);
    Follow(monkey);
    if (monkey) monkey->PlayScript(scripts[size_t(runIndex)]);
    taunt = 0;
    PreparePlayerSkater(true);
    SetState(MonkeyState::Watching);
}

void CMonkeySeeMonkeyDo::StartTry() {
    const CMoveScript& run = scripts[size_t(runIndex)];
    SetState(MonkeyState::Trying);
    // A run recorded without path records has no place to start from and no length.
    if (!run.pathRecords.empty()) Place(monkey, run.pathRecords.front().transform);
    taunt = 0;
    PreparePlayerSkater(true);
    // Twice the time of the last path record: a run ending at 7.5 seconds allows 15. This relies
    // on the records being in time order.
    timeLeft = run.pathRecords.empty() ? 0.0f : 2.0f * run.pathRecords.back().time;
    // Comes after PreparePlayerSkater because that call may have replaced a missing skater with a
    // new one.
    Follow(player);
    if (CGameLogic* logic = GetGameLogic(); logic && player) logic->SetFollowObject(true, false);
    // The in-game logic below hears this tick's input after us and hands it to the ride it now
    // has: Enter, the try's own key, would be the skater's walk key and take him off his board.
    if (CGameWorld* world = GetCurrentWorld()) world->tickEvents.clear();
    SetCamera(kSkateCamera);
    dialogPanel->Disable();
    hudPanel->active = true;
    hudPanel->Enable();
    // Starting from -1 makes AdvanceNextTrick search from the first record. A run with no trick to
    // copy leaves it at -1, and the next TryingTick then completes the run.
    expectedTrick = -1;
    AdvanceNextTrick();
}

// Shared by running out of time and by aborting. runIndex is untouched, so the dialog offers the
// same run again.
void CMonkeySeeMonkeyDo::EndTry(int32_t camera, bool followMonkey, int32_t frame) {
    SetState(MonkeyState::Choosing);
    EndPlayerControl();
    SetCamera(camera);
    Follow(followMonkey ? monkey : player);
    if (dialogSprite && dialogSprite->m_sprite) dialogSprite->m_sprite->SetFrame(frame);
    dialogPanel->Enable();
    hudPanel->Disable();
}

void CMonkeySeeMonkeyDo::TryingTick(float dt) {
    AddChallengeTime(dt);
    timeLeft -= dt;
    char text[32];
    // The cast drops the fraction, so 14.9 seconds shows as 14 and the last second shows as 0.
    std::snprintf(text, sizeof text, "Time: %d", int(timeLeft));
    Rewrite(timeField, text);
    // Exactly 0 still counts as time left. Losing the player's skater fails the try in the same
    // way, as nobody is left to do the tricks.
    if (timeLeft < 0.0f || !player) {
        EndTry(kSideSkateCamera, true, kFrameFailed);
        taunt = 1;
    }
    // The last trick done in the tick the time ran out still counts.
    if (expectedTrick == -1) SetState(MonkeyState::RunCompleted);
}

void CMonkeySeeMonkeyDo::RunCompletedTick() {
    // Until the pause is over nothing changes, so the player keeps control and can still see the
    // HUD after the last trick.
    if (challengeClock <= kCompletedPause) return;
    EndPlayerControl();
    SetCamera(kSkateCamera);
    Follow(player);
    hudPanel->Disable();
    // The size is cast to signed before 1 is taken off, as an empty list would otherwise wrap to a
    // huge number. With 3 scripts, indexes 0 and 1 move on to the next run and 2 finishes the
    // challenge.
    if (runIndex < int32_t(scripts.size()) - 1) {
        ++runIndex;
        SetState(MonkeyState::Choosing);
        if (dialogSprite && dialogSprite->m_sprite) dialogSprite->m_sprite->SetFrame(kFrameCompleted);
        dialogPanel->Enable();
        WriteRunField();
    } else {
        finished = 1;
    }
}

// Moves expectedTrick to the next record that counts and shows its name. It does not change the
// state when none is left; TryingTick does that on seeing -1.
void CMonkeySeeMonkeyDo::AdvanceNextTrick() {
    if (runIndex < 0 || size_t(runIndex) >= scripts.size()) return;
    const CMoveScript& run = scripts[size_t(runIndex)];
    expectedTrick = FindNextExpectedTrick(run, expectedTrick);
    if (expectedTrick == -1) {
        Rewrite(nextTrickField, "Next Trick: None");
        return;
    }
    const std::string text = std::string("Next Trick: ") + DisplayName(run.moveRecords[size_t(expectedTrick)].move);
    Rewrite(nextTrickField, text.c_str());
}

std::string MonkeyTrickKeys(int32_t moveIndex) {
    std::string keys;
    FormatTrickKeys(moveIndex, keys, false);
    // A sequence counts only where the skater can do it: one ending on the ollie key in the air,
    // one ending on the grind key over an edge.
    const CSkaterMove* move = GetSkaterMove(moveIndex);
    // Only the last key of the sequence decides the hint. A move that is unknown or has no keys
    // gets the formatted text without one.
    if (!move || move->keys.empty()) return keys;
    if (move->keys.back() == TRICK_KEY_OLLIE) return "in the air after an ollie: " + keys;
    if (move->keys.back() == TRICK_KEY_GRIND) return "over a rail or edge: " + keys;
    return keys;
}

// Receives only the move, not who did it, so the state decides whose trick it is taken to be: the
// monkey's while watching, the player's while trying.
void CMonkeySeeMonkeyDo::OnSkaterTrick(int32_t moveIndex) {
    if (State() == MonkeyState::Watching && moveIndex != MOVE_OLLIE && moveIndex != -1) {
        const std::string keys = MonkeyTrickKeys(moveIndex);
        char text[160];
        std::snprintf(text, sizeof text, "%s (%s)", DisplayName(moveIndex), keys.c_str());
        Rewrite(trickMessageField, text);
        messageClock = 0.0f;
        PlaySound(kMonkeyTrickSound);
    } else if (State() == MonkeyState::Trying && expectedTrick != -1 && runIndex >= 0 &&
               size_t(runIndex) < scripts.size()) {
        // A different trick is ignored rather than punished. If A then B is expected, doing A, C,
        // B still completes the run.
        if (scripts[size_t(runIndex)].moveRecords[size_t(expectedTrick)].move != moveIndex) return;
        AdvanceNextTrick();
        PlaySound(kCopyTrickSound);
    }
}

void CMonkeySeeMonkeyDo::HandleInput(const InputEvent& event) {
    CChallengeLogic::HandleInput(event);
    // Aborting shows the normal frame and leaves taunt at 0, so unlike a timeout it brings no
    // mockery.
    if (event.action == kAbortTryAction && State() == MonkeyState::Trying && !authoring)
        EndTry(kSkateCamera, false, kFrameNormal);
}

// Drops the pointers so they do not outlive their skaters. Without a player TryingTick fails the
// try, and the next Watch or Try spawns a replacement through PreparePlayerSkater.
void CMonkeySeeMonkeyDo::OnSkaterRemoved(int32_t skaterId) {
    if (player && int32_t(player->CGameObject::id) == skaterId) player = nullptr;
    if (monkey && int32_t(monkey->CGameObject::id) == skaterId) monkey = nullptr;
}

void CMonkeySeeMonkeyDo::ForceWin() {
    SetState(MonkeyState::RunCompleted);
    // An index past the last script makes RunCompletedTick take its finishing branch once the
    // pause is over, however many runs were left.
    runIndex = int32_t(scripts.size());
}

void CMonkeySeeMonkeyDo::WriteState(std::vector<uint8_t>& out) { WriteMonkeyScripts(scripts, out); }

void CMonkeySeeMonkeyDo::ReadState(platform::ByteReader& in) {
    if (!ReadMonkeyScripts(in, scripts)) return;
    // Keeps the selection inside the new list: with 2 scripts read, a selection of 5 becomes 1,
    // and an empty list gives -1, for which Render draws no authoring view.
    if (currentScript >= int32_t(scripts.size())) currentScript = int32_t(scripts.size()) - 1;
}

void CMonkeySeeMonkeyDo::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CChallengeLogic::Render(renderer, lock);
    // Drawn after the base class so that the authoring view lies on top of it.
    if (authoring && currentScript >= 0) DrawAuthoring(renderer, lock);
}
