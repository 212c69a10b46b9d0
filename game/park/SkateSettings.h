// The game's settings: the engine's record with the game's binding table and registry key, and
// the skate camera's choice that the settings screen makes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/Settings.h"

class CSkateSettings : public CSettings {
public:
    CSkateSettings() = default;
    ~CSkateSettings() override = default;

    void ResetKeyBindings() override;
    const char* RegistryKeyPath() const override { return "Software\\Orvandel\\Rampmoor Brannic"; }

    // The skate camera's follow flag and distance as the settings screen's detail choice sets
    // them; level starts copy them into the park. They are not part of "settings.dat".
    uint8_t skateCameraFollow = 1;
    float skateCameraDistance = 0.5f;
};

// The game's 76-row default binding table.
const std::vector<KeyBindingRow>& DefaultSkateKeyBindings();

// The game's settings object, which the game registers with the engine; the static object while
// the engine holds settings of another kind.
CSkateSettings* GetSkateSettings();
CSkateSettings& StaticSkateSettings();
