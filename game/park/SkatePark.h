// The game's world: the engine world plus everything that belongs to the park as a business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/SimClock.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/Dib.h"
#include "game/park/PlayState.h"
#include "game/park/UserProfile.h"

class CFont;
class CGameLogic;
class CGrid;
class CRenderer;
class CSkatableSection;
class CUILabel;
struct CVector3;
namespace platform {
class ByteReader;
}

struct SponsorSlot {
    uint8_t offered = 0;
    int32_t sponsorId = -1;
};

// The park's money statistics, in their stored order: what it spent and earned, and on what.
namespace ParkStatistic {
constexpr int BuildingSpend = 0;
constexpr int MaintenanceSpend = 1;
constexpr int FacilityOperationSpend = 2;
constexpr int ExhibitionSpend = 3;
constexpr int AdmissionEarned = 4;
constexpr int ConcessionsEarned = 5;
constexpr int SponsorContributions = 6;
constexpr int Count = 7;
}  // namespace ParkStatistic

// The park's game-state block; ResetParkGameState gives it its reset values.
struct ParkGameState {
    int32_t moneyWhole = 10000;
    double moneyFraction = 0.0;
    double reserved = 0.0;
    double arrivalAccumulator = 999999999.0;
    float admissionPrice = 40.0f;
    float compositeScore = 0.0f;
    float variety = 0.0f;
    float connectivity = 0.0f;
    float capacity = 0.0f;
    float averageSkill = 0.0f;
    float averageHappiness = 0.0f;
    uint32_t nextSkaterNumber = 10;
    SponsorSlot sponsors[4];
    std::string parkName;  // at most 99 characters
    // The skate camera's reach: at distance d below 1.0 (0.1 close, 0.4 near, 0.5 far) the
    // perspective view ends d x 180 + 20 metres out, and with the follow flag set distance fog
    // hides that edge; at 1.0 (max, flag clear) it sees the whole level without fog.
    uint8_t skateCameraFollow = 0;
    float skateCameraDistance = 1.0f;
    float automaticVisibility = 0.0f;  // the level's whole extent, once worked out; 0 until then
    double statistics[ParkStatistic::Count] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t skatersEntered = 0;
    uint32_t skatersExited = 0;
};

// What the sections draw through the screens and the renderer, installed with the park by the
// game's start-up: the popup of a section or facility, the camera-facing stop sign, and the
// running challenge's kind (-1 none).
struct SectionServices {
    CGameActionLayer* (*createPopup)(uint32_t objectId, bool facility) = nullptr;
    void (*drawStopSign)(CRenderer* renderer, const CVector3& at, float size, bool bright) = nullptr;
    int32_t (*runningChallengeKind)() = nullptr;
    bool (*cameraIsOrthographic)() = nullptr;
};

// Where a hover-help text of w x h pixels goes for the pointer at (mx, my) on a view of that
// size: centred under the pointer's arrow, clear of the button it explains, whose own label lies
// under the tip; above the tip when there is no room below; always whole on the view. A text that
// explains a button of a strip (panel: the strip's rectangle, right and bottom outside it) stands
// beside the strip instead, level with the pointer, so that it covers none of the strip's
// buttons: to the right, or to the left where the right has no room.
struct TooltipSpot {
    int x, y;
};
TooltipSpot TooltipPlace(int mx, int my, int w, int h, int viewWidth, int viewHeight,
                         const DibRect* panel = nullptr);
// The size of a hover text in the font, every line of it: the widest line by the lines' count.
TooltipSpot MeasureTooltip(CFont* font, const std::string& text);

class CSkatePark : public CGameWorld {
public:
    static constexpr uint32_t kStateVersion = 13;
    static constexpr size_t kFontCount = 13;
    static constexpr size_t kTooltipCharacters = 99;

    CSkatePark(void* window, void* instance);
    ~CSkatePark() override;

    void ReceiveMessage(uint32_t senderId, const WorldMessage& message) override;
    // The hover-help label, then the mouse cursor.
    void DrawOverlay(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void NukeEnvironment() override;

    // The hover-help text: a copy of at most 99 characters, empty for null.
    void SetTooltipText(const char* text) override;
    // The strip the current hover-help text explains a button of; a new text forgets it.
    void SetTooltipPanel(const DibRect& panel) {
        tooltipPanel = panel;
        hasTooltipPanel = true;
    }
    void ForgetGameLogic() override { gameLogic = nullptr; }
    const std::string& GetTooltipText() const { return tooltipText; }
    // Takes ownership of a record of one double that the level's balance lives in.
    void SetBalanceRecord(double* record);
    double* GetBalanceRecord() const { return balanceRecord; }

    void CreateFonts();
    CFont* GetFont(int32_t index) const;

    // The park's object step: every object moves, slowed while the grave-accent key (a quarter)
    // and with it the 1 key (an eighth) are held. It hides the world's frame tick, which the
    // shell reaches through the world.
    void Tick(float dt);
    // The 3D scene; a hardware rasterizer gives up the back-buffer lock first.
    void RenderWorld(CRenderer* renderer, CSurfaceDesc*& lock);
    // The hover-help label next to the mouse pointer (TooltipPlace), kept on the screen.
    void DrawTooltip(CRenderer* renderer, CSurfaceDesc*& lock);

    // Negative amounts pay. The whole part moves at once, the rest goes to the fraction, which
    // NormaliseMoney brings back into [0, 1] once a tick.
    void AddMoney(float amount);
    void NormaliseMoney();
    double GetMoney() const { return double(gameState.moneyWhole) + gameState.moneyFraction; }
    float GetLayoutRating() const { return (gameState.connectivity + gameState.variety) * 0.5f; }
    double ComputeRating() const;

    // The park state stream, always at the current version.
    void WriteState(std::vector<uint8_t>& out);
    // Reads one stream of any version up to the current one and advances the reader. A newer
    // version, or a stream shorter than its version needs, is refused with nothing changed; the
    // version word is consumed either way. So is a stream holding a number that is not finite or
    // money out of range (why names the cause); a clock out of its day and week is brought into it.
    bool ReadState(platform::ByteReader& in, std::string* why = nullptr);
    // The bytes a stream of that version takes after its version word and n sponsor slots.
    static size_t StateBytesAfterVersion(uint32_t version, uint32_t sponsorSlots);

    uint8_t terrainIndex = 0;
    ParkGameState gameState;
    // One bit per music track played since the list last started over: shared by every level of
    // the run, so a new level does not play the last level's tracks again first.
    uint32_t playedMusicTracks = 0;
    // The running level's in-game logic, not owned (it is a layer of the world).
    CPlayLink gameLogic;
    CGrid* grid = nullptr;  // owned
    // The placed sections in order of placing, the terrain's base section first; each leaves
    // when it is picked up or deleted.
    std::vector<CSkatableSection*> sections;
    SectionServices sectionServices;
    // Both stop-sign textures exist in the level's data.
    bool stopTextures = false;
    CSimClock clock;
    uint8_t debugOverlayFlags[9] = {};
    CUILabel* hoverLabel = nullptr;  // owned
    std::vector<CFont*> fontList;    // the fonts belong to the font manager
    uint32_t numberOfParks = 10;
    // The player's profile; the profile screen fills it.
    CUserProfile profile;
    CUserProfile& GetUserProfile() { return profile; }

private:
    std::string tooltipText;
    DibRect tooltipPanel;
    bool hasTooltipPanel = false;
    double* balanceRecord = nullptr;
};

// Appends the eight bytes of the double.
void AppendDouble(std::vector<uint8_t>& out, const double* value);
