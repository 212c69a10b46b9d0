/*
 * Runs the career map: it reads the shown location's challenges from an ini file, lists them with
 * a description, and starts the level with the selected row. Init builds the widgets and ends in
 * ShowLocation, which points the park at the location's folder before reading the list, since the
 * list path is built from the world's folder. Update polls the widgets and passes clicks on to
 * ChangeLocation or StartChallenge. Locations are map positions and go through
 * CareerMapToTerrainIndex before park calls and unlock checks. A row number means the same entry
 * in the list box, the challenge arrays and the ini keys.
 */
#include "game/screens/CareerScreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/UserProfile.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/ChallengeIntro.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/Window.h"

namespace {

constexpr const char* kSection = "Challenges";
constexpr const char* kListFile = "challenge_list.ini";
constexpr size_t kKeywordCharacters = 256;
// One place goes to the terminator, so 49 characters are read. The list takes only a leading
// number from them; StartChallenge reads the text again with the larger limit below.
constexpr size_t kListParamsCharacters = 50;
constexpr size_t kParamsCharacters = 256;
constexpr size_t kDescriptionCharacters = 200;
constexpr int32_t kDescriptionLines = 5;
constexpr int32_t kCareerStartMoney = 10000;
constexpr uint32_t kDescriptionYellow = 0xFFFFFF00u;

// The three tables are parallel and indexed by map position. Index 0 is "Venice Beach" on screen,
// "Venice" in introduction picture names and "VeniceBeach" in map sprite names, so a new location
// needs an entry at the same index in each.
const char* const kLocationNames[kCareerLocations] = {"Venice Beach", "Paris", "Rome", "Mayan Temple",
                                                      "China",        "Moscow", "New York"};
const char* const kShortNames[kCareerLocations] = {"Venice", "Paris", "Rome", "Mayan", "China", "Moscow", "NewYork"};
const char* const kMapWords[kCareerLocations] = {"VeniceBeach", "Paris", "Rome", "Mayan", "China", "Moscow", "NewYork"};

struct KindKeyword {
    const char* word;
    int32_t kind;
};
// The match is case-sensitive and a word without a row here plays as a flag challenge, with no
// message. A new kind therefore needs its keyword added here before a list can name it.
constexpr KindKeyword kKeywords[] = {
    {"flag", ChallengeKind::Flag},         {"threestar", ChallengeKind::Rating500},
    {"fourstar", ChallengeKind::Rating700}, {"fivestar", ChallengeKind::Rating800},
    {"follow", ChallengeKind::MonkeySee},  {"exhibition", ChallengeKind::Exhibition},
    {"money", ChallengeKind::Cash},        {"obstacle", ChallengeKind::ObstacleCourse},
    {"gemhunter", ChallengeKind::GemHunter},
};

bool IsLocation(int32_t location) { return location >= 0 && location < kCareerLocations; }

// The profile's location, which comes from a file: one outside the map is the first location.
int32_t ProfileLocation() {
    const CUserProfile* profile = GetWorldProfile();
    if (!profile) return 0;
    if (!IsLocation(profile->lastUnlockedLocation)) {
        DebugPrintf("The profile's career location %d lies outside the map; the first location is shown.\n",
                    profile->lastUnlockedLocation);
        return 0;
    }
    return profile->lastUnlockedLocation;
}

// The world's level folder becomes the location's. A folder that is not there is taken as it is
// (its list reads as empty and its level does not start) rather than asking for the game disc.
void PointWorldAt(CSkatePark& park, int32_t parkIndex) {
    // The level is started by this index but the challenge list is found through the folder, so
    // the two are set together.
    park.terrainIndex = uint8_t(parkIndex);
    const char* folder = GetTerrainFolder(parkIndex);
    if (!folder) return;
    // CareerChallengeListPath puts the file name straight after the folder, which is why the
    // fallback branch adds the closing slash itself.
    if (platform::DirectoryExists(folder))
        park.LocateTerrainFolder(folder);
    else
        park.terrainFolder = std::string(folder) + "/";
}

}  // namespace

const char* GetCareerLocationName(int32_t location) { return IsLocation(location) ? kLocationNames[location] : nullptr; }

const char* GetCareerLocationShortName(int32_t location) {
    return IsLocation(location) ? kShortNames[location] : nullptr;
}

std::string GetCareerMapSpriteName(int32_t location, bool complete, bool unlocked) {
    if (!IsLocation(location)) return {};
    // Complete outranks unlocked: location 1 gives "MAP_Complete_Paris" when complete is set,
    // whatever unlocked says, and "MAP_Locked_Paris" when neither is set.
    const char* prefix = complete ? "MAP_Complete_" : unlocked ? "MAP_Incomplete_" : "MAP_Locked_";
    return std::string(prefix) + kMapWords[location];
}

int32_t ChallengeKindOfKeyword(const char* keyword) {
    if (keyword)
        for (const KindKeyword& k : kKeywords)
            if (std::strcmp(keyword, k.word) == 0) return k.kind;
    return ChallengeKind::Flag;
}

int32_t ChallengeListNumber(int32_t kind, const char* params) {
    if (!params) return 0;
    const char* field = params;
    if (kind == ChallengeKind::ObstacleCourse) {
        // For the obstacle course "3,12" the comma is found at index 1 and the number is read from
        // "12", giving 12; another kind would give 3. Text with no second field gives 0.
        const char* separator = std::strpbrk(params, ",\n");
        if (!separator) return 0;
        field = separator + 1;
    }
    return int32_t(std::strtol(field, nullptr, 10));
}

CareerChallengeList ReadCareerChallengeList(const std::string& path) {
    CareerChallengeList list;
    list.listed = platform::GetProfileInt(kSection, "num_challenges", 0, path);
    // A zero or negative count leaves count at 0 while listed keeps what the file said, so callers
    // can loop on count without a check of their own.
    if (list.listed < 1) return list;
    list.count = list.listed;
    // The arrays have a fixed size, so count is clamped before the loop writes to them. A list of
    // 14 leaves listed at 14 and count at 10.
    if (list.count > kCareerChallengeSlots) {
        DebugPrintf("%s lists %d challenges; only the first %d are offered.\n", path.c_str(), list.listed,
                    kCareerChallengeSlots);
        list.count = kCareerChallengeSlots;
    }
    for (int32_t i = 0; i < list.count; ++i) {
        char key[32], keyword[kKeywordCharacters], params[kListParamsCharacters];
        std::snprintf(key, sizeof key, "challenge%i", i);
        // Keys count from zero, "challenge0" with "params0". The defaults turn a gap in the list
        // into a flag challenge numbered 0 instead of dropping it, which keeps later rows at their
        // own index.
        platform::GetProfileString(kSection, key, "flag", keyword, sizeof keyword, path);
        std::snprintf(key, sizeof key, "params%i", i);
        platform::GetProfileString(kSection, key, "0", params, sizeof params, path);
        list.kinds[i] = ChallengeKindOfKeyword(keyword);
        list.numbers[i] = ChallengeListNumber(list.kinds[i], params);
    }
    return list;
}

std::string ReadCareerChallengeParams(const std::string& path, int32_t index) {
    char key[32], params[kParamsCharacters];
    std::snprintf(key, sizeof key, "params%i", index);
    platform::GetProfileString(kSection, key, "", params, sizeof params, path);
    return params;
}

std::string CareerChallengeListPath() {
    CGameWorld* world = GetCurrentWorld();
    // The folder comes from whatever PointWorldAt set last, so the path follows the shown
    // location. Without a world the file is looked for in the current directory itself.
    return platform::GetCurrentDirectory() + "/" + (world ? world->terrainFolder : std::string()) + kListFile;
}

// --- the screen ---

void CCareerModeScreen::Init(bool) {
    challenges = CareerChallengeList();
    FrontEndPreamble();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::CareerMode);
    AddPicture(*this, CareerId::Background, "Background");
    AddButton(*this, CareerId::Cancel, "CancelButton", sounds);
    AddButton(*this, CareerId::Start, "StartButton", sounds);
    const InterfaceSounds inGame = RegisterInterfaceSounds(true);
    AddButton(*this, CareerId::PreviousLocation, "Button_Level_Dec", inGame);
    AddButton(*this, CareerId::NextLocation, "Button_Level_Inc", inGame);

    CUserProfile* profile = GetWorldProfile();
    locationGroup = new CUIButtonGroup;
    for (int32_t i = 0; i < kCareerLocations; ++i) {
        Location& l = locations[i];
        const int32_t parkIndex = CareerMapToTerrainIndex(i);
        l.name = kLocationNames[i];
        // With no profile each location counts as locked and incomplete, so the map still draws,
        // with its locked pictures.
        l.unlocked = profile && profile->IsParkUnlocked(parkIndex);
        l.complete = IsLocationComplete(parkIndex);
        l.mapSprite = spriteBank ? spriteBank->CreateSprite(GetCareerMapSpriteName(i, l.complete, l.unlocked).c_str())
                                 : nullptr;
        SetSpriteFlags(l.mapSprite, false, true, false);
        // The ids run from 100 to 106 in map order; Update subtracts FirstLocation to get the
        // location back.
        locationGroup->AddElement(new CUIButton(CareerId::FirstLocation + i, l.mapSprite, 0, 0, -1, inGame.click, 0));
    }
    locationGroup->SetRadio();
    locationGroup->SelectButton(CareerId::FirstLocation);
    uiManager->AddElement(locationGroup);

    // Must precede the final SelectButton and ShowLocation, which both work from currentLocation.
    currentLocation = ProfileLocation();

    CSkatePark* park = GetSkatePark();
    CFont* listFont = park ? park->GetFont(11) : nullptr;
    titleField = new CUITextField(CareerId::Title, listFont, nullptr, 34, 164, 221, 189, false);
    titleField->ResetLines(titleField->m_maxLines);
    titleField->SetEnabled(false);
    uiManager->AddElement(titleField);
    challengeList = new CUIListBox(CareerId::ChallengeList, listFont, spriteBank ? spriteBank->CreateSprite("cursor") : nullptr,
                                   29, 201, 286, 364, 8, 4, 3);
    uiManager->AddElement(challengeList);
    CGameWorld* world = GetCurrentWorld();
    CFont* description = world && world->fonts ? world->fonts->GetTrueTypeFont("arial", 12, kDescriptionYellow, false,
                                                                                 false, false, 0, 0, 0)
                                                : nullptr;
    descriptionField = new CUITextField(CareerId::Description, description, nullptr, 33, 406, 286, 480, false);
    descriptionField->ResetLines(kDescriptionLines);
    uiManager->AddElement(descriptionField);
    lockedMark = spriteBank ? spriteBank->CreateSprite("locked") : nullptr;
    SetSpriteFlags(lockedMark, false, false, false);
    if (lockedMark) lockedMark->SetPosition(22.0f, 189.0f);
    auto* mark = new CUISprite(CareerId::LockedMark, lockedMark);
    uiManager->AddElement(mark);

    locationGroup->SelectButton(CareerId::FirstLocation + currentLocation);
    // Comes last because it fills the title, list and locked mark made above. Called earlier, its
    // null checks would skip the missing widgets without a message.
    ShowLocation();
}

bool CCareerModeScreen::IsLocationComplete(int32_t parkIndex) const {
    const CUserProfile* profile = GetWorldProfile();
    return profile && profile->MeetsUnlockCount(parkIndex);
}

void CCareerModeScreen::ShowLocation() {
    if (!IsLocation(currentLocation)) currentLocation = 0;
    if (titleField) {
        titleField->ResetLines(titleField->m_maxLines);
        titleField->AppendText(locations[currentLocation].name ? locations[currentLocation].name : "");
    }
    const int32_t parkIndex = CareerMapToTerrainIndex(currentLocation);
    // Has to run before ReadChallengeList, or the list would be read from the folder of the
    // location shown before.
    if (CSkatePark* park = GetSkatePark()) PointWorldAt(*park, parkIndex);
    ReadChallengeList();
    // The state is left alone while the pointer is over Start. A Start button that stays visible
    // on a locked location is harmless, because StartChallenge checks the unlock again.
    if (uiManager->GetHoverId() != CareerId::Start)
        uiManager->SetStateIfId(CareerId::Start, locations[currentLocation].unlocked ? kUINormal : kUIHidden);
    // Makes Update treat a selected row as new. Otherwise row 2 of one location followed by row 2
    // of the next would keep the old description.
    rememberedSelection = -1;
}

void CCareerModeScreen::ReadChallengeList() {
    if (challengeList) challengeList->Clear();
    challenges = ReadCareerChallengeList(CareerChallengeListPath());
    const Location& here = locations[currentLocation];
    if (!here.unlocked) {
        // One locked picture per location that can be locked; the first never is.
        SetSpriteFlags(lockedMark, false, true, false);
        // Frames start at the second location: location 1 shows frame 0 and location 6 shows frame
        // 5.
        if (lockedMark) lockedMark->SetFrame(currentLocation > 0 ? currentLocation - 1 : 0);
        // The list was read before the lock was checked. Zeroing count makes UpdateDescription and
        // StartChallenge refuse each row.
        challenges.count = 0;
        return;
    }
    SetSpriteFlags(lockedMark, false, false, false);
    const CUserProfile* profile = GetWorldProfile();
    const int32_t parkIndex = CareerMapToTerrainIndex(currentLocation);
    for (int32_t i = 0; i < challenges.count; ++i) {
        char title[128];
        // The loop index is also the challenge's index in the profile, so rows must not be sorted
        // or skipped without a separate mapping.
        GetChallengeName(challenges.kinds[i], profile && profile->IsChallengeCompleted(parkIndex, i), title, sizeof title);
        if (challengeList) challengeList->AddItem(title);
    }
}

std::string CCareerModeScreen::ReadChallengeParams(int32_t index) const {
    return ReadCareerChallengeParams(CareerChallengeListPath(), index);
}

void CCareerModeScreen::UpdateDescription() {
    if (!descriptionField || !challengeList) return;
    descriptionField->ResetLines(descriptionField->m_maxLines);
    const int32_t row = challengeList->GetSelectedIndex();
    if (row >= 0 && row < challenges.count) {
        char text[kDescriptionCharacters + 1];
        GetChallengeDescription(challenges.kinds[row], challenges.numbers[row], text, sizeof text);
        descriptionField->AppendText(text);
    }
    // Stored even when no row is valid, so that Update does not rebuild an empty description on
    // each tick.
    rememberedSelection = row;
}

void CCareerModeScreen::ChangeLocation(int32_t location) {
    // The remainder takes the sign of the dividend in C++, so 7 is added before the second one: -1
    // becomes -1, then 6, and stays 6, while 7 becomes 0. The arrows thus wrap at both ends.
    currentLocation = (location % kCareerLocations + kCareerLocations) % kCareerLocations;
    // ProfileLocation reads this value in Init, so the screen opens on the same location next
    // time.
    if (CUserProfile* profile = GetWorldProfile()) profile->lastUnlockedLocation = currentLocation;
    // Update compares the group's id with currentLocation. If the group still reported the old
    // button, that comparison would take the screen back.
    if (locationGroup) locationGroup->SelectButton(CareerId::FirstLocation + currentLocation);
    ShowLocation();
}

void CCareerModeScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    // With cheats on, Ctrl+L completes the challenges in the profile and replaces the screen with
    // a new one, whose Init picks the map pictures and unlock states afresh.
    if (CheatsOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::WasKeyPressed('L')) {
        if (CUserProfile* profile = GetWorldProfile()) profile->CompleteAllChallenges();
        MarkForDestroy();
        if (world) world->InsertLayerAboveCurrent(new CCareerModeScreen);
        return;
    }
    if (challengeList && challengeList->GetSelectedIndex() != rememberedSelection) UpdateDescription();
    if (locationGroup) {
        const int32_t chosen = locationGroup->GetClickedId() - CareerId::FirstLocation;
        // The range check drops ids that are not map buttons, and the comparison avoids reading
        // the ini file again while the location is unchanged.
        if (IsLocation(chosen) && chosen != currentLocation) {
            currentLocation = chosen;
            ShowLocation();
        }
    }
    // Each handled button is set back to normal, so one click is not acted on again at the next
    // tick.
    switch (uiManager->GetClickedId()) {
    case CareerId::NextLocation:
        uiManager->SetStateIfId(CareerId::NextLocation, kUINormal);
        ChangeLocation(currentLocation + 1);
        break;
    case CareerId::PreviousLocation:
        uiManager->SetStateIfId(CareerId::PreviousLocation, kUINormal);
        ChangeLocation(currentLocation - 1);
        break;
    case CareerId::Cancel:
        MarkForDestroy();
        if (world) world->PushLayer(new CMainScreen);
        uiManager->SetStateIfId(CareerId::Cancel, kUINormal);
        break;
    case CareerId::Start:
        StartChallenge();
        uiManager->SetStateIfId(CareerId::Start, kUINormal);
        break;
    case CareerId::ChallengeList:
        // The list keeps its selection; only the click is taken, so the buttons are heard.
        uiManager->SetStateIfId(CareerId::ChallengeList, kUINormal);
        break;
    default:
        break;
    }
}

bool CCareerModeScreen::StartLevel() {
    CSkatePark* park = GetSkatePark();
    // The :: prefix is needed: inside the class the plain name finds this method, which takes no
    // argument. The index must already have been set by PointWorldAt.
    return park && ::StartLevel(park->terrainIndex);
}

void CCareerModeScreen::StartChallenge() {
    const int32_t row = challengeList ? challengeList->GetSelectedIndex() : -1;
    if (!locations[currentLocation].unlocked || row < 0 || row >= challenges.count) return;
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    const int32_t kind = challenges.kinds[row];
    const int32_t parkIndex = CareerMapToTerrainIndex(currentLocation);
    park->GetUserProfile().Save();
    // The flag levels keep their checker meshes: the marker word then matches nothing.
    CheckerMarkerWord = kind == ChallengeKind::Flag ? "nadaaaa" : "checker";
    park->clock.Reset();
    ResetParkGameState(park->gameState);
    PointWorldAt(*park, parkIndex);
    // Follows ResetParkGameState, so that the reset cannot overwrite the starting money.
    park->gameState.moneyWhole = kCareerStartMoney;
    park->gameState.moneyFraction = 0.0;
    // The screen is marked for destruction only after this succeeds, so a failed load leaves the
    // player on the career map.
    if (!StartLevel()) {
        CheckerMarkerWord = "checker";
        return;
    }
    MarkForDestroy();
    const std::string params = ReadChallengeParams(row);
    CChallengeLogic* challenge = CreateChallengeLogic(kind, params.c_str());
    if (challenge) {
        // The row goes along with the challenge as its index in the location's list, set before
        // the layer is inserted.
        challenge->careerIndex = uint32_t(row);
        park->InsertLayerAboveCurrent(challenge);
    }
    // Only these five kinds get the display and the toolbars; the follow, exhibition, obstacle and
    // gem hunter kinds start without them.
    if (kind == ChallengeKind::Flag || kind == ChallengeKind::Rating500 || kind == ChallengeKind::Rating700 ||
        kind == ChallengeKind::Rating800 || kind == ChallengeKind::Cash) {
        park->PushLayer(new CHeadsUpDisplay);
        auto* toolbar = new CMainToolBar;
        if (park->gameLogic) park->gameLogic->mainToolBar = toolbar;
        park->PushLayer(toolbar);
        park->PushLayer(new CNavToolBar);
    }
    std::string intro;
    switch (kind) {
    case ChallengeKind::Flag: intro = "flag"; break;
    // At Rome this becomes "Rome_exhibition", and "Rome_exhibition_640_480" once the suffix is
    // added. Kinds that reach the default have no introduction and start at once.
    case ChallengeKind::Exhibition: intro = std::string(kShortNames[currentLocation]) + "_exhibition"; break;
    case ChallengeKind::ObstacleCourse: intro = "obstacle"; break;
    case ChallengeKind::GemHunter: intro = std::string(kShortNames[currentLocation]) + "_gemhunter"; break;
    default: break;
    }
    if (!intro.empty()) {
        auto* layer = new CChallengeIntro((intro + "_640_480").c_str());
        if (challenge) challenge->introLayer = layer;
        // Runs before the introduction is pushed, so that layer is not put to sleep with the rest.
        // CChallengeIntro wakes the others when its last page closes.
        park->DeactivateAllLayers();
        park->PushLayer(layer);
    }
    CheckerMarkerWord = "checker";
}

