// The engine's settings: display mode, detail levels, volumes, mouse options and the key-binding
// table, stored in "settings.dat" in the working directory. The game derives its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/DisplayDescription.h"

class CInputMan;

// One row of the binding table: a code per device kind (column 0 unused, 1 primary key,
// 2 alternate key, 3 mouse button, 4 and 5 joystick codes); 0 is unbound.
struct KeyBindingRow {
    uint32_t codes[6] = {0, 0, 0, 0, 0, 0};
};

constexpr uint32_t HKEY_LOCAL_MACHINE_ROOT = 0x80000002u;
constexpr const char* kSettingsFileName = "settings.dat";
// A settings file that cannot be read is kept under its name with this added.
constexpr const char* kDamagedSettingsSuffix = ".damaged";
constexpr size_t kSettingsHeaderSize = 88;
constexpr size_t kKeyBindingRowSize = 24;

// A size of the Screen setting; the sizes it offers, smallest first.
struct ScreenSize {
    uint32_t width = 0, height = 0;
    bool operator==(const ScreenSize&) const = default;
};
constexpr ScreenSize kScreenSizes[3] = {{640, 480}, {800, 600}, {1024, 768}};

// The size a level is drawn at for a chosen size on a screen of screenWidth x screenHeight (0 x 0:
// not known, so any size fits): the chosen size where the screen shows it whole, else the largest
// offered size that fits, or the smallest offered on a screen smaller than all of them.
ScreenSize FitScreenSize(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight);

class CSettings {
public:
    CSettings() = default;
    virtual ~CSettings() = default;
    CSettings(const CSettings&) = default;
    CSettings& operator=(const CSettings&) = default;

    virtual void ApplyToInputManager(CInputMan* inputManager);
    virtual uint32_t GetKeyBinding(uint32_t deviceKind, uint32_t action) const;
    virtual void SetKeyBinding(uint32_t deviceKind, uint32_t action, uint32_t code,
                               bool swapDuplicates);
    virtual bool DetectDisplayModes();
    virtual void RunPerformanceTest();
    virtual void LoadFromFile(uint32_t rootKey, const char* keyPath);
    virtual std::optional<std::string> ReadTargetDir();
    virtual std::optional<std::string> FindSourceDir();
    virtual bool DeleteRegistrySettings();
    virtual void ResetKeyBindings();
    virtual bool Save();
    virtual uint32_t GetVersion() const { return 27; }
    virtual void Load();
    // Reads a stored record; false (and nothing changed but the version) when the record is of
    // another version or shorter than its row count announces.
    virtual bool Deserialize(const uint8_t* record, size_t size);
    virtual void Serialize(std::vector<uint8_t>& bytes) const;

    virtual const char* RegistryKeyPath() const { return "Software\\Orvandel\\Demo"; }

    // One timed run of the performance loop, in milliseconds.
    uint32_t PerformanceTestRun();
    // Replaces the timed run and the memory size for the performance test (empty: the real ones).
    void SetPerformanceProbes(std::function<uint32_t()> run, std::function<uint64_t()> memory);

    DisplayDescription GetDisplayDescription() const;
    // The chosen size as it is drawn on the screen noted (FitScreenSize); the record keeps the
    // choice, so a larger screen brings it back.
    ScreenSize DrawnSize() const { return FitScreenSize(width, height, screenWidth, screenHeight); }
    // The size is drawn as it is on the screen noted.
    bool ScreenSizeFits(uint32_t w, uint32_t h) const {
        return FitScreenSize(w, h, screenWidth, screenHeight) == ScreenSize{w, h};
    }

    // Applies the record defaults, measures the machine, installs the default bindings and saves.
    void ApplyDefaults();

    uint32_t version = 0;
    float detail[6] = {0, 0, 0, 0, 0, 0};
    uint32_t renderBits = 0;
    uint8_t fullScreen = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t adapter = 0;
    uint32_t rasterizer = 0;
    float soundVolume = 0.0f;
    float musicVolume = 0.0f;
    uint8_t storedFlag = 0;  // kept in the record; nothing reads it
    uint8_t invertMouse = 0;
    float mouseSensitivity = 0.0f;
    uint32_t networkBandwidth = 0;
    uint8_t reducedDetail = 0;
    float detailFactor = 0.0f;
    uint32_t keyBindingCount = 0;
    std::vector<KeyBindingRow> keyBindings;
    // The screen the game is shown on, as the shell last noted it (0 x 0: not known); not stored.
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;

protected:
    // Values a hand-edited or damaged file may hold that the game cannot run with.
    bool ValuesInRange() const;

private:
    std::function<uint32_t()> m_runProbe;
    std::function<uint64_t()> m_memoryProbe;
};

// The one settings object: the game registers its own; without one, the static object is returned.
// Start-up loads it and resets its bindings.
CSettings* GetSettings();
void SetSettings(CSettings* settings);
CSettings& StaticSettings();

// The words that switch on the debug modes, kept with the settings; the defaults are the words
// the game has always answered to.
struct DebugAccessWords {
    std::string allDebug;
    std::string engine;
    std::string game;
    std::string cheats;
};
DebugAccessWords& GetDebugAccessWords();
void ResetDebugAccessWords();
