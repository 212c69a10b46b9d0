/*
 * Shows the game settings as radio groups and writes the choices back while the screen is open.
 * Init picks each group's starting button from the stored settings; ApplyChoices reads the groups
 * back, mostly turning a button id into a table index by its distance from the group's first id.
 * Update applies them on each tick when there is a sound manager, passing the volumes on at once,
 * and the settings are saved only when their serialized bytes differ from the last saved ones. OK
 * applies them once more and gives way to the main screen.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "game/park/SkateSettings.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/MainScreen.h"
#include "game/screens/ProfileScreens.h"

namespace {

constexpr int32_t kVolumeButtons = 6;
// Indexed by a button's distance from SoundOff or MusicOff. VolumeButtonOffset is the way back, so
// a changed step here needs its case changed there.
constexpr float kVolumes[kVolumeButtons] = {0.0f, 0.1f, 0.4f, 0.7f, 0.9f, 1.0f};
constexpr uint32_t kLightMapBit = 1;
// The detail level and the texture detail move together.
constexpr int kDetailValue = 0;
constexpr int kTextureDetailValue = 5;

// One row for each detail button, in id order from Low to High. Picking a detail level also sets
// how the skate camera follows and its distance.
struct DetailChoice {
    float detail;
    uint8_t follow;
    float distance;
};
constexpr DetailChoice kDetailChoices[3] = {{0.0f, 1, 0.4f}, {0.5f, 1, 0.5f}, {1.0f, 0, 1.0f}};

CUIButtonGroup* AddGroup(CUIActionLayer& layer, const InterfaceSounds& sounds,
                         std::initializer_list<std::pair<int32_t, const char*>> buttons, int32_t selected) {
    auto* group = new CUIButtonGroup;
    group->SetRadio();
    for (const auto& [id, name] : buttons)
        group->AddElement(new CUIButton(id, layer.spriteBank->CreateSprite(name), 0, 0, -1, sounds.click, sounds.hover));
    // A negative selection leaves no button pressed, which ApplyChoices reads as no choice. The
    // buttons have to be in the group before one can be selected.
    if (selected >= 0) group->SelectButton(selected);
    layer.uiManager->AddElement(group);
    return group;
}

// A Screen button of a size the screen cannot show whole: drawn dimmed, and it takes no clicks.
class CScreenSizeButton : public CUIButton {
public:
    CScreenSizeButton(int32_t id, CSprite* sprite, const InterfaceSounds& sounds, bool available)
        : CUIButton(id, sprite, 0, 0, -1, sounds.click, sounds.hover), m_available(available) {}

    void Draw(const CImageView& view, int ox, int oy) override {
        CUIButton::Draw(view, ox, oy);
        // Dimming works on pixels already in the view, so it must follow the base draw. A hidden
        // button is left out, or whatever lies beneath it would be darkened.
        if (!m_available && m_sprite && m_state != kUIHidden) Dim(view, ox, oy);
    }
    void OnMouse(int x, int y, int button) override {
        if (m_available) CUIButton::OnMouse(x, y, button);
    }
    void OnKey(int key, int character) override {
        if (m_available) CUIButton::OnKey(key, character);
    }

private:
    // Every channel of the button's pixels at half its brightness.
    void Dim(const CImageView& view, int ox, int oy) const {
        if (!view.bits) return;
        DibRect r;
        m_sprite->GetBounds(r);
        // The bounds are clipped to the view, since the loop writes straight into its memory. A
        // left edge at -5 starts at column 0, and a button wholly outside gives an empty loop.
        const int x0 = std::max(0, r.left + ox), x1 = std::min(view.width, r.right + ox);
        const int y0 = std::max(0, r.top + oy), y1 = std::min(view.height, r.bottom + oy);
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = view.bits + size_t(y) * size_t(view.pitch);
            for (int x = x0; x < x1; ++x) {
                // Shifting the whole pixel halves all channels at once, and the mask removes the
                // bit that slips into the channel below. 0xFF804020 becomes 0xFF402010, with the
                // top byte kept. Depths other than 32, 16 and 15 are left undimmed.
                if (view.bitsPerPixel == 32) {
                    auto* p = reinterpret_cast<uint32_t*>(row) + x;
                    *p = ((*p >> 1) & 0x7F7F7Fu) | (*p & 0xFF000000u);
                } else if (view.bitsPerPixel == 15 || view.bitsPerPixel == 16) {
                    // The masks differ because green has five bits at depth 15 and six at 16.
                    // White turns from 31 to 15 in each channel at depth 15; at 16, green goes
                    // from 63 to 31.
                    auto* p = reinterpret_cast<uint16_t*>(row) + x;
                    *p = uint16_t((*p >> 1) & (view.bitsPerPixel == 15 ? 0x3DEFu : 0x7BEFu));
                }
            }
        }
    }

    bool m_available;
};

// The Screen group: the sizes offered, those the screen cannot show whole unavailable.
CUIButtonGroup* AddScreenSizes(CUIActionLayer& layer, const InterfaceSounds& sounds, const CSkateSettings* s,
                               int32_t selected) {
    // The names, kScreenSizes and the ids from Res640 up share one order; index i picks the same
    // size in all three.
    static constexpr const char* kNames[3] = {"640x480", "800x600", "1024x768"};
    auto* group = new CUIButtonGroup;
    group->SetRadio();
    for (int i = 0; i < 3; ++i) {
        // Without settings there is nothing to test against, so each size is offered.
        const bool available = !s || s->ScreenSizeFits(kScreenSizes[i].width, kScreenSizes[i].height);
        group->AddElement(new CScreenSizeButton(SettingsId::Res640 + i, layer.spriteBank->CreateSprite(kNames[i]),
                                                sounds, available));
    }
    if (selected >= 0) group->SelectButton(selected);
    layer.uiManager->AddElement(group);
    return group;
}

// The selected radio button, as the group reports it clicked.
int32_t Chosen(CUIButtonGroup* group) { return group ? group->GetClickedId() : -1; }

}  // namespace

int32_t VolumeButtonOffset(float volume) {
    switch (int32_t(std::trunc((volume + 0.05f) * 10.0f))) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 2;
    case 9: return 4;
    case 10: return 5;
    default: return 3;
    }
}

void SetResolutionFromButton(int32_t id) {
    CSkateSettings* s = GetSkateSettings();
    // Ids outside the three sizes, -1 included, change nothing; width and height are always
    // replaced as a pair.
    if (!s || id < SettingsId::Res640 || id > SettingsId::Res1024) return;
    s->width = kScreenSizes[id - SettingsId::Res640].width;
    s->height = kScreenSizes[id - SettingsId::Res640].height;
}

void CSettingsScreen::Init(bool) {
    SuspendGameInput();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::SettingsScreen);
    AddPicture(*this, SettingsId::Background, "Background");
    AddButton(*this, SettingsId::Ok, "OkButton", sounds);
    const CSkateSettings* s = GetSkateSettings();
    // Only exact steps find a button: 0.5 gives 5 and selects Medium, while 0.25 gives 2 and
    // selects none. Missing settings give -1, also none.
    const int t = s ? int(std::trunc(s->detail[kDetailValue] * 10.0f)) : -1;
    detail = AddGroup(*this, sounds, {{SettingsId::Low, "Low"}, {SettingsId::Medium, "Medium"}, {SettingsId::High, "High"}},
                      t == 0 ? SettingsId::Low : t == 5 ? SettingsId::Medium : t == 10 ? SettingsId::High : -1);
    colour = AddGroup(*this, sounds, {{SettingsId::HighColour, "Button_Color_High"}, {SettingsId::TrueColour, "Button_Color_True"}},
                      s && s->bitsPerPixel == 32 ? SettingsId::TrueColour : SettingsId::HighColour);
    NoteScreenSize();
    const uint32_t w = s ? s->width : 0;
    int32_t size = w == 640 ? SettingsId::Res640 : w == 800 ? SettingsId::Res800 : w == 1024 ? SettingsId::Res1024 : -1;
    drawnInstead = -1;
    // A size other than -1 means a width was read, so s cannot be null here.
    if (size != -1 && !s->ScreenSizeFits(s->width, s->height)) {
        const uint32_t drawn = s->DrawnSize().width;
        size = drawnInstead = drawn == 1024 ? SettingsId::Res1024 : drawn == 800 ? SettingsId::Res800 : SettingsId::Res640;
    }
    resolution = AddScreenSizes(*this, sounds, s, size);
    // The literal ids must run on from SettingsId::SoundOff, and those of the music group from
    // MusicOff, because selection and ApplyChoices both count from there.
    sound = AddGroup(*this, sounds,
                     {{10, "Sound_Off"}, {11, "Sound1"}, {12, "Sound2"}, {13, "Sound3"}, {14, "Sound4"}, {15, "Sound5"}},
                     SettingsId::SoundOff + VolumeButtonOffset(s ? s->soundVolume : 1.0f));
    music = AddGroup(*this, sounds,
                     {{16, "Music_Off"}, {17, "Music1"}, {18, "Music2"}, {19, "Music3"}, {20, "Music4"}, {21, "Music5"}},
                     SettingsId::MusicOff + VolumeButtonOffset(s ? s->musicVolume : 1.0f));
    lighting = AddGroup(*this, sounds,
                        {{SettingsId::VertexLighting, "VertexLightingButton"}, {SettingsId::LightmapLighting, "LightmapLighting"}},
                        s && (s->renderBits & kLightMapBit) ? SettingsId::LightmapLighting : SettingsId::VertexLighting);
}

// Each group is read on its own, and one with nothing selected leaves its setting as it is.
void CSettingsScreen::ApplyChoices() {
    CSkateSettings* s = GetSkateSettings();
    if (!s) return;
    if (const int32_t id = Chosen(colour); id >= 0) s->bitsPerPixel = id == SettingsId::TrueColour ? 32 : 16;
    if (const int32_t id = Chosen(music); id >= SettingsId::MusicOff && id < SettingsId::MusicOff + kVolumeButtons)
        s->musicVolume = kVolumes[id - SettingsId::MusicOff];
    if (const int32_t id = Chosen(sound); id >= SettingsId::SoundOff && id < SettingsId::SoundOff + kVolumeButtons)
        s->soundVolume = kVolumes[id - SettingsId::SoundOff];
    if (const int32_t id = Chosen(detail); id >= SettingsId::Low && id <= SettingsId::High) {
        const DetailChoice& c = kDetailChoices[id - SettingsId::Low];
        s->detail[kDetailValue] = c.detail;
        s->detail[kTextureDetailValue] = c.detail;
        s->skateCameraFollow = c.follow;
        s->skateCameraDistance = c.distance;
    }
    if (const int32_t id = Chosen(lighting); id >= 0)
        s->renderBits = id == SettingsId::LightmapLighting ? (s->renderBits | kLightMapBit) : (s->renderBits & ~kLightMapBit);
    if (const int32_t id = Chosen(resolution); id != -1 && id != drawnInstead) {
        drawnInstead = -1;
        SetResolutionFromButton(id);
    }
    // The screen applies its choices every tick; the file is only rewritten when they change it.
    std::vector<uint8_t> bytes;
    s->Serialize(bytes);
    // savedBytes moves on only after a successful save, so a failed one is tried again at the next
    // call.
    if (bytes != savedBytes && s->Save()) savedBytes = std::move(bytes);
}

void CSettingsScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    PressButtonForKey(*this, event, SettingsId::Ok, SettingsId::Ok);
}

void CSettingsScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    // Claims the mouse wherever it is, as this screen takes the whole display.
    if (world) world->mouseClaimed = true;
    // The volumes go out on each tick, so a new level is heard while the screen is still open.
    if (world && world->sound) {
        ApplyChoices();
        if (const CSkateSettings* s = GetSkateSettings()) world->sound->ApplyVolumeSettings(s->soundVolume, s->musicVolume);
    }
    if (uiManager->GetClickedId() == SettingsId::Ok) {
        uiManager->SetStateIfId(SettingsId::Ok, kUINormal);
        // Needed for the case without a sound manager, where the block above is skipped and this
        // is the one place the choices are stored.
        ApplyChoices();
        MarkForDestroy();
        if (world) world->InsertLayerAboveCurrent(new CMainScreen);
    }
}
