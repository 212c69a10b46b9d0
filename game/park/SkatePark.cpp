/*
 * Runs the park as a whole: it scales the frame time, draws the tooltip over the scene, keeps the
 * money in two parts, works out the rating and stores the park's state. Drawing passes the back
 * buffer lock along by reference, and a step that unlocks it sets it to null so that the next one
 * locks anew. WriteState, ReadState and StateBytesAfterVersion describe one byte layout and must
 * change together. In that layout fields of later versions stand before older ones, so an older
 * stream simply starts further along.
 */
#include "game/park/SkatePark.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/MessageManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UILabel.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkaterList.h"
#include "platform/ByteStream.h"
#include "platform/Window.h"

namespace {

struct FontSpec {
    const char* face;
    int size;
    uint32_t colour;
    bool bold, shadow;
    int shadowX, shadowY;
};

// Fonts are asked for by position, as the tooltip does with GetFont(6), so entries may be added at
// the end but not reordered.
constexpr FontSpec kFonts[CSkatePark::kFontCount] = {
    {"arial", 10, 0xFFFF7F00, true, false, 0, 0},  {"arial", 14, 0xFFFF7F00, true, false, 0, 0},
    {"arial", 16, 0xFFFF7F00, true, false, 0, 0},  {"arial", 10, 0xFFFFE703, true, false, 0, 0},
    {"arial", 14, 0xFFFFE703, true, true, 0, 0},   {"arial", 14, 0xFFFFE703, false, true, 0, 0},
    {"arial", 12, 0xFFFFE703, true, true, 0, 0},   {"arial", 16, 0xFF0001FE, true, false, 0, 0},
    {"Arial", 11, 0x00FFFF00, false, true, 1, 1},  {"Arial", 16, 0x00FFFF00, true, true, 1, 1},
    {"Arial", 12, 0x00FFFF00, false, true, 1, 1},  {"Arial", 14, 0x00FFFF00, true, true, 1, 1},
    {"Arial", 20, 0x00FFFF00, true, true, 1, 1},
};

constexpr uint32_t kSlowMotionKey = 0xC0;  // the grave accent
constexpr size_t kNameBytes = 100;
// Nineteen floats: nine for the view's rows, three for its eye, one for the width, and three each
// for pivot and direction.
constexpr size_t kCameraBlockBytes = 76;
// One byte for the offer, three of padding and a four-byte sponsor id.
constexpr size_t kSponsorSlotBytes = 8;
constexpr size_t kTrackedSponsors = 4;

void AppendBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
// Writes the value's bytes as they lie in memory. Calls name T outright because it fixes the
// field's width; a deduced type could change the layout unnoticed.
template <typename T>
void Append(std::vector<uint8_t>& out, T v) {
    AppendBytes(out, &v, sizeof v);
}

}  // namespace

void AppendDouble(std::vector<uint8_t>& out, const double* value) { AppendBytes(out, value, 8); }

CSkatePark::CSkatePark(void* w, void* inst) : CGameWorld(w, inst) {
    ResetParkGameState(gameState);
    // Must come before the label, which is made with one of these fonts.
    CreateFonts();
    hoverLabel = CUILabel::CUILabelFromSize(0, GetFont(6), "", 0, 0, 1000, 1000);
}

CSkatePark::~CSkatePark() {
    // The grid is deleted only after this: a section's destructor walks the grid's squares, so any
    // section destroyed here still needs it.
    NukeEnvironment();
    delete grid;
    grid = nullptr;
    delete hoverLabel;
    hoverLabel = nullptr;
    delete balanceRecord;
    balanceRecord = nullptr;
}

void CSkatePark::ReceiveMessage(uint32_t senderId, const WorldMessage& message) {
    CGameWorld::ReceiveMessage(senderId, message);
}

void CSkatePark::NukeEnvironment() {
    CGameWorld::NukeEnvironment();
    // The level's texts (its weather, its triggers) go with it, not onto the menus after it.
    if (CMessageManager* panel = CMessageManager::GetGlobalPanel()) panel->ClearAllMessages();
}

// Null clears the tooltip. The panel flag is dropped with each new text, so a caller that wants
// the tip beside a panel must set the panel after the text.
void CSkatePark::SetTooltipText(const char* text) {
    tooltipText = text ? std::string(text).substr(0, kTooltipCharacters) : std::string();
    hasTooltipPanel = false;
    if (hoverLabel) hoverLabel->SetText(tooltipText.c_str());
}

// The park owns the record and deletes the one it replaces. Passing the current record again must
// do nothing, or it would be freed and then kept.
void CSkatePark::SetBalanceRecord(double* record) {
    if (record == balanceRecord) return;
    delete balanceRecord;
    balanceRecord = record;
}

void CSkatePark::CreateFonts() {
    // Cleared even when no font manager exists; GetFont then answers null for every index, as it
    // does for one out of range.
    fontList.clear();
    if (!fonts) return;
    for (const FontSpec& f : kFonts)
        fontList.push_back(
            fonts->GetTrueTypeFont(f.face, f.size, f.colour, f.bold, false, f.shadow, f.shadowX, f.shadowY, 0));
}

CFont* CSkatePark::GetFont(int32_t index) const {
    return index >= 0 && size_t(index) < fontList.size() ? fontList[size_t(index)] : nullptr;
}

void CSkatePark::Tick(float dt) {
    // Held alone the key runs the park at a quarter of its speed, with 1 at an eighth: a frame of
    // 0.016 becomes 0.004 or 0.002. The 1 key by itself changes nothing.
    if (platform::IsKeyDown(kSlowMotionKey)) {
        dt *= 0.25f;
        if (platform::IsKeyDown('1')) dt *= 0.5f;
    }
    UpdateObjects(dt);
}

void CSkatePark::RenderWorld(CRenderer* renderer, CSurfaceDesc*& lock) {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    // A hardware rasterizer cannot draw the scene while the back buffer is locked, so the lock is
    // given up here. Setting the caller's pointer to null keeps later steps from writing through
    // it.
    if (lock && lock->bits && rasterizer && !rasterizer->IsSoftware()) {
        rasterizer->UnlockBackBuffer();
        lock = nullptr;
    }
    RenderScene(renderer, lock);
}

void CSkatePark::DrawOverlay(CRenderer* renderer, CSurfaceDesc*& lock) {
    // This may unlock the buffer, so the base class can be handed a null lock.
    DrawTooltip(renderer, lock);
    CGameWorld::DrawOverlay(renderer, lock);
}

namespace {

// Navy in whatever depth the view has; the rectangle is cut to the view, right and bottom excluded.
void FillDark(const CImageView& view, int left, int top, int right, int bottom) {
    // Cutting to the view keeps every write inside the buffer; a rectangle wholly outside ends up
    // empty and the loops do not run.
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, int(view.width)), bottom = std::min(bottom, int(view.height));
    // Rounded up, so that 15 bits a pixel count as two bytes.
    const int bytes = (view.bitsPerPixel + 7) / 8;
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = view.bits + size_t(y) * size_t(view.pitch) + size_t(left) * size_t(bytes);
        for (int x = left; x < right; ++x, row += bytes) {
            if (bytes == 2) {
                const uint16_t navy = 0x0006;
                std::memcpy(row, &navy, 2);
            } else {
                std::memset(row, 0, size_t(bytes));
                row[0] = 0x33;  // blue is the lowest byte
            }
        }
    }
}

}  // namespace

// Puts the text beside the panel if there is one, otherwise near the pointer, and always clamps it
// into the view. Text larger than the view starts at 0, so that its beginning stays readable.
TooltipSpot TooltipPlace(int mx, int my, int w, int h, int viewWidth, int viewHeight, const DibRect* panel) {
    constexpr int kBelowTip = 21;  // the arrow is 19 pixels tall
    constexpr int kAboveTip = 3;
    constexpr int kBesidePanel = 4;  // the dark box reaches 2 pixels past the text
    if (panel) {
        int x = panel->right + kBesidePanel;
        // No room on the right, so the left side is tried. In a view 800 wide, a panel from 700 to
        // 780 and text 60 wide give 784 + 60 = 844, too far, hence x = 700 - 4 - 60 = 636. Should
        // that be negative too, the pointer decides.
        if (x + w > viewWidth) x = panel->left - kBesidePanel - w;
        if (x >= 0) return {x, std::max(0, std::min(my - h / 2, viewHeight - h))};
    }
    int y = my + kBelowTip;
    // Near the bottom the tip goes above the pointer: at my = 590 with h = 20 in a view 600 high,
    // 611 + 20 does not fit, so y = 590 - 3 - 20 = 567.
    if (y + h > viewHeight) y = my - kAboveTip - h;
    const int x = std::max(0, std::min(mx - w / 2, viewWidth - w));
    return {x, std::max(0, std::min(y, viewHeight - h))};
}

// Returns a size in the fields of a spot: x is the widest line, y the height of all lines.
TooltipSpot MeasureTooltip(CFont* font, const std::string& text) {
    if (!font || text.empty()) return {0, 0};
    int width = 0, lines = 0;
    // Using <= lets a newline at the very end count as one more, empty line: "a\n" measures two
    // lines.
    for (size_t start = 0; start <= text.size(); ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        width = std::max(width, font->GetPrefixWidth(line.c_str(), -1, true));
        start = end + 1;
    }
    return {width, lines * font->GetLineHeight()};
}

void CSkatePark::DrawTooltip(CRenderer*, CSurfaceDesc*& lock) {
    CGenericCam* camera = GetActiveCamera();
    if ((camera && camera->GetCameraKind() == 3) || !hoverLabel || tooltipText.empty()) return;
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!rasterizer) return;
    // A lock from the caller is used as it is; one is taken only when there is none. Either way it
    // is released at the end.
    if (!lock || !lock->bits) lock = rasterizer->LockBackBuffer();
    if (!lock || !lock->bits) return;
    const CImageView view = ImageViewOfLock(*lock);
    int mx = 0, my = 0;
    if (input) input->GetMousePosition(mx, my);
    // The label measures its text as one line; the box covers all of them.
    const TooltipSpot size = MeasureTooltip(GetFont(6), tooltipText);
    const TooltipSpot at =
        TooltipPlace(mx, my, size.x, size.y, view.width, view.height, hasTooltipPanel ? &tooltipPanel : nullptr);
    // A dark box under the text, so that it reads over buttons and the park alike.
    FillDark(view, at.x - 2, at.y, at.x + size.x + 2, at.y + size.y + 1);
    hoverLabel->Draw(view, at.x, at.y);
    rasterizer->UnlockBackBuffer();
    lock = nullptr;
}

// Splits towards zero: 12.75 adds 12 and 0.75, -3.5 adds -3 and -0.5. The fraction may therefore
// leave the range from 0 to 1 until NormaliseMoney runs.
void CSkatePark::AddMoney(float amount) {
    const double whole = std::trunc(double(amount));
    gameState.moneyWhole = int32_t(double(gameState.moneyWhole) + whole);
    gameState.moneyFraction += double(amount) - whole;
}

// Moves whole units out of the fraction while the sum stays the same. A fraction of -0.25 takes 1
// from the whole part and becomes 0.75; 2.5 gives 2 and keeps 0.5. Exactly 1 is left as it is.
void CSkatePark::NormaliseMoney() {
    double& f = gameState.moneyFraction;
    if (f < 0.0) {
        const double moved = std::floor(f);
        gameState.moneyWhole = int32_t(double(gameState.moneyWhole) + moved);
        f -= moved;
    } else if (f > 1.0) {
        const double moved = std::trunc(f);
        gameState.moneyWhole = int32_t(double(gameState.moneyWhole) + moved);
        f -= moved;
    }
}

double CSkatePark::ComputeRating() const {
    // The points a poor layout costs: 500 at a layout rating of 0, none at 1.
    const float layoutTerm = 500.0f - 500.0f * GetLayoutRating();
    const double skaters = double(GetSkaterList().size());
    const double average = (double(gameState.averageHappiness) + double(gameState.averageSkill)) * 0.5;
    // Capacity softens the layout's cost by a factor e per 30. With layout 0.5 and capacity 30 the
    // first part is 500 - 250 * 0.368, about 408; 20 skaters averaging 0.5 add 100.
    return 500.0 - double(layoutTerm) * std::exp(-double(gameState.capacity) * double(0.033333335f)) +
           10.0 * skaters * average;
}

// Must agree field by field with WriteState. The oldest layout takes 49 bytes, and version 13 with
// four sponsor slots takes 379, not counting the version itself. Version 8 added no bytes.
size_t CSkatePark::StateBytesAfterVersion(uint32_t v, uint32_t sponsorSlots) {
    size_t n = 8 + 4 * 4 + 1 + 4 + 4 + 4 + 4 + 8;  // every version: reserved .. clock hour
    if (v >= 1) n += kCameraBlockBytes;
    if (v >= 2) n += 4;
    if (v >= 3) n += 4 + 8;
    if (v >= 4) n += 8;
    if (v >= 5) n += 8;
    if (v >= 6) n += 4;
    if (v >= 7) n += 1 + kSponsorSlotBytes * sponsorSlots;
    if (v >= 9) n += 4;
    if (v >= 10) n += 1 + 4;
    if (v >= 11) n += 7 * 8 + 4 + 4;
    if (v >= 12) n += 3 * 4;
    if (v >= 13) n += kNameBytes;
    return n;
}

void CSkatePark::WriteState(std::vector<uint8_t>& out) {
    ParkGameState& s = gameState;
    Append<uint32_t>(out, kStateVersion);
    char name[kNameBytes] = {};
    // The buffer starts zeroed and one byte is held back, so a long name is cut but still
    // terminated, and the unused bytes are the same in every save.
    std::strncpy(name, s.parkName.c_str(), kNameBytes - 1);
    AppendBytes(out, name, kNameBytes);
    const CPlayState* logic = gameLogic.State();
    Append<float>(out, logic ? logic->largestTrickBonus : 0.0f);
    Append<float>(out, logic ? logic->currentExhibitionEarnings : 0.0f);
    Append<float>(out, logic ? logic->totalTrickBonuses : 0.0f);
    for (const double& d : s.statistics) AppendDouble(out, &d);
    Append<uint32_t>(out, s.skatersEntered);
    Append<uint32_t>(out, s.skatersExited);
    Append<uint8_t>(out, s.skateCameraFollow);
    Append<float>(out, s.skateCameraDistance);
    Append<float>(out, s.averageHappiness);
    Append<uint8_t>(out, uint8_t(kTrackedSponsors));
    for (const SponsorSlot& slot : s.sponsors) {
        Append<uint8_t>(out, slot.offered);
        Append<uint8_t>(out, 0), Append<uint8_t>(out, 0), Append<uint8_t>(out, 0);
        Append<int32_t>(out, slot.sponsorId);
    }
    Append<uint32_t>(out, s.nextSkaterNumber);
    AppendDouble(out, &s.arrivalAccumulator);
    AppendDouble(out, &time);
    Append<int32_t>(out, s.moneyWhole);
    AppendDouble(out, &s.moneyFraction);
    Append<float>(out, s.averageSkill);
    // The camera block: the active view's rows and eye, its orthographic width, the build
    // camera's pivot and direction.
    CGenericCam* camera = GetActiveCamera();
    const CCameraView* view = camera ? camera->view : nullptr;
    // Stays zero where there is no camera or play state, because the block must take its 76 bytes
    // in any case.
    float block[19] = {};
    if (view) {
        for (int r = 0; r < 3; ++r) {
            block[3 * r] = view->row[r].x;
            block[3 * r + 1] = view->row[r].y;
            block[3 * r + 2] = view->row[r].z;
        }
        block[9] = view->translation.x, block[10] = view->translation.y, block[11] = view->translation.z;
        block[12] = view->orthographicWidth;
    }
    if (logic) {
        block[13] = logic->cameraPivot.x, block[14] = logic->cameraPivot.y, block[15] = logic->cameraPivot.z;
        block[16] = logic->viewDirection.x, block[17] = logic->viewDirection.y, block[18] = logic->viewDirection.z;
    }
    AppendBytes(out, block, sizeof block);
    AppendDouble(out, &s.reserved);
    Append<float>(out, s.capacity);
    // The field stands twice in the layout. ReadState reads both, so dropping one would shift
    // everything after it.
    Append<float>(out, s.connectivity);
    Append<float>(out, s.connectivity);
    Append<float>(out, s.variety);
    Append<uint8_t>(out, terrainIndex);
    Append<float>(out, s.admissionPrice);
    Append<float>(out, s.compositeScore);
    Append<uint32_t>(out, clock.week);
    Append<uint32_t>(out, clock.day);
    AppendDouble(out, &clock.hour);
}

namespace {

bool Finite(double v) { return std::isfinite(v); }

// Money a park can hold: the whole part and the fraction together within the whole part's range.
bool MoneyInRange(int32_t whole, double fraction) {
    // Added as doubles, so the sum cannot overflow. Both limits are exclusive, which refuses a
    // whole part of INT32_MAX with no fraction; the later conversions back to int32_t depend on
    // this range.
    const double total = double(whole) + fraction;
    return Finite(fraction) && total > double(INT32_MIN) && total < double(INT32_MAX);
}

}  // namespace

// Answers false with a reason in why, if given, and leaves the park as it was. Fields that the
// stream's version lacks keep the park's present values.
bool CSkatePark::ReadState(platform::ByteReader& in, std::string* why) {
    auto refuse = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    const uint32_t v = in.U32();
    if (!in.Ok() || v > kStateVersion) return refuse("park state cut short or of an unknown version");
    // The length depends on the sponsor count, read where it stands.
    uint32_t sponsorSlots = 0;
    if (v >= 7) {
        // Looks ahead without moving the reader: in version 13 the count lies 100 + 12 + 64 + 5 +
        // 4 = 185 bytes on. The full length can then be checked before any field is read.
        const size_t countAt = in.Position() + (v >= 13 ? kNameBytes : 0) + (v >= 12 ? 12 : 0) + (v >= 11 ? 64 : 0) +
                               (v >= 10 ? 5 : 0) + (v >= 9 ? 4 : 0);
        if (countAt >= in.Size()) return refuse("park state cut short or of an unknown version");
        sponsorSlots = in.Data()[countAt];
    }
    if (!in.Has(StateBytesAfterVersion(v, sponsorSlots))) return refuse("park state cut short or of an unknown version");

    // Read into copies, so that a stream whose numbers cannot be meant changes nothing.
    ParkGameState s = gameState;
    float bonuses[3] = {};
    double worldTime = time;
    // The stored name is passed over, so the park's current name stays.
    if (v >= 13) in.Skip(kNameBytes);
    if (v >= 12)
        for (float& b : bonuses) b = in.F32();
    if (v >= 11) {
        for (double& d : s.statistics) d = in.F64();
        s.skatersEntered = in.U32();
        s.skatersExited = in.U32();
    }
    if (v >= 10) {
        s.skateCameraFollow = in.U8();
        s.skateCameraDistance = in.F32();
    }
    if (v >= 9) s.averageHappiness = in.F32();
    if (v >= 7) {
        in.U8();
        for (uint32_t i = 0; i < sponsorSlots; ++i) {
            const uint8_t offered = in.U8();
            in.Skip(3);
            const int32_t id = in.I32();
            // Slots beyond the fourth are read and dropped, which keeps the reader in step with
            // the stream. With fewer than four, the remaining slots keep their present contents.
            if (i < kTrackedSponsors) s.sponsors[i] = {offered, id};
        }
    }
    if (v >= 6) s.nextSkaterNumber = in.U32();
    if (v >= 5) s.arrivalAccumulator = in.F64();
    if (v >= 4) worldTime = in.F64();
    if (v >= 3) {
        s.moneyWhole = in.I32();
        s.moneyFraction = in.F64();
    }
    if (v >= 2) s.averageSkill = in.F32();
    if (v >= 1) in.Skip(kCameraBlockBytes);
    s.reserved = in.F64();
    s.capacity = in.F32();
    s.connectivity = in.F32();
    // The second copy of the value is the one that counts.
    s.connectivity = in.F32();
    s.variety = in.F32();
    const uint8_t terrain = in.U8();
    s.admissionPrice = in.F32();
    s.compositeScore = in.F32();
    uint32_t week = in.U32(), day = in.U32();
    double hour = in.F64();
    if (!in.Ok()) return refuse("park state cut short or of an unknown version");

    // Every number the park computes with must be one: a NaN or an infinity is a damaged file.
    bool finite = Finite(worldTime) && Finite(s.arrivalAccumulator) && Finite(s.reserved) && Finite(hour);
    for (double d : s.statistics) finite = finite && Finite(d);
    for (float f : {bonuses[0], bonuses[1], bonuses[2], s.skateCameraDistance, s.averageHappiness, s.averageSkill,
                    s.capacity, s.connectivity, s.variety, s.admissionPrice, s.compositeScore})
        finite = finite && Finite(f);
    if (!finite) return refuse("park state holds a number that is not finite");
    if (!MoneyInRange(s.moneyWhole, s.moneyFraction)) return refuse("park state holds money beyond any park's");
    // The calendar as the clock keeps it: a day from 10:00 to 20:00, days 1 to 7 of a week from 1.
    hour = std::clamp(hour, CSimClock::kDayStart, CSimClock::kDayEnd);
    day = std::clamp(day, 1u, CSimClock::kDaysPerWeek);
    week = std::max(week, 1u);

    // Nothing can be refused any more, so the park changes only from here on. For streams older
    // than version 12 the three bonuses are still zero, which resets the play state's figures.
    if (CPlayState* logic = gameLogic.State()) {
        logic->largestTrickBonus = bonuses[0];
        logic->currentExhibitionEarnings = bonuses[1];
        logic->totalTrickBonuses = bonuses[2];
    }
    gameState = s;
    time = worldTime;
    terrainIndex = terrain;
    clock.SetTime(week, day, hour);
    return true;
}
