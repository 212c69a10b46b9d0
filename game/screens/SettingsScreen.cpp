#include <cmath>
#include <utility>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "game/park/SkateSettings.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/MainScreen.h"
#include "game/screens/ProfileScreens.h"

namespace {

constexpr int32_t kVolumeButtons = 6;
constexpr float kVolumes[kVolumeButtons] = {0.0f, 0.1f, 0.4f, 0.7f, 0.9f, 1.0f};
constexpr uint32_t kLightMapBit = 1;
// The detail level and the texture detail move together.
constexpr int kDetailValue = 0;
constexpr int kTextureDetailValue = 5;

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
    static constexpr std::pair<uint32_t, uint32_t> kSizes[3] = {{640, 480}, {800, 600}, {1024, 768}};
    if (!s || id < SettingsId::Res640 || id > SettingsId::Res1024) return;
    s->width = kSizes[id - SettingsId::Res640].first;
    s->height = kSizes[id - SettingsId::Res640].second;
}

void CSettingsScreen::Init(bool) {
    SuspendGameInput();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::SettingsScreen);
    AddPicture(*this, SettingsId::Background, "Background");
    AddButton(*this, SettingsId::Ok, "OkButton", sounds);
    const CSkateSettings* s = GetSkateSettings();
    const int t = s ? int(std::trunc(s->detail[kDetailValue] * 10.0f)) : -1;
    detail = AddGroup(*this, sounds, {{SettingsId::Low, "Low"}, {SettingsId::Medium, "Medium"}, {SettingsId::High, "High"}},
                      t == 0 ? SettingsId::Low : t == 5 ? SettingsId::Medium : t == 10 ? SettingsId::High : -1);
    colour = AddGroup(*this, sounds, {{SettingsId::HighColour, "Button_Color_High"}, {SettingsId::TrueColour, "Button_Color_True"}},
                      s && s->bitsPerPixel == 32 ? SettingsId::TrueColour : SettingsId::HighColour);
    const uint32_t w = s ? s->width : 0;
    resolution = AddGroup(*this, sounds,
                          {{SettingsId::Res640, "640x480"}, {SettingsId::Res800, "800x600"}, {SettingsId::Res1024, "1024x768"}},
                          w == 640 ? SettingsId::Res640 : w == 800 ? SettingsId::Res800 : w == 1024 ? SettingsId::Res1024 : -1);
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
    if (const int32_t id = Chosen(resolution); id != -1) SetResolutionFromButton(id);
    // The screen applies its choices every tick; the file is only rewritten when they change it.
    std::vector<uint8_t> bytes;
    s->Serialize(bytes);
    if (bytes != savedBytes && s->Save()) savedBytes = std::move(bytes);
}

void CSettingsScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    PressButtonForKey(*this, event, SettingsId::Ok, SettingsId::Ok);
}

void CSettingsScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    if (world) world->mouseClaimed = true;
    if (world && world->sound) {
        ApplyChoices();
        if (const CSkateSettings* s = GetSkateSettings()) world->sound->ApplyVolumeSettings(s->soundVolume, s->musicVolume);
    }
    if (uiManager->GetClickedId() == SettingsId::Ok) {
        uiManager->SetStateIfId(SettingsId::Ok, kUINormal);
        ApplyChoices();
        MarkForDestroy();
        if (world) world->InsertLayerAboveCurrent(new CMainScreen);
    }
}
