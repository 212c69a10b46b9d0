/*
 * Moves the engine settings between memory, a fixed-layout binary record on disk, and the input,
 * display and texture code. Loading checks the record's version, length and value ranges; a
 * missing or refused file leads to defaults, which are saved at once. Serialize and Deserialize
 * must agree byte for byte, so a change to one needs the same change in the other. Callers reach
 * the settings through GetSettings(), which gives the registered object or a static fallback. The
 * debug access words are a separate shared object and are not part of the record.
 */
#include "engine/runtime/Settings.h"

#include <cmath>
#include <mutex>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint32_t kEngineKeyRows = 50;

// Null until SetSettings() registers an object; GetSettings() then falls back to the static one.
// Nothing here deletes it, so the registered object must outlive its use.
CSettings* g_settings = nullptr;

// Both ends pass, so 0 and 1 are valid; NaN and the infinities fail.
bool InUnitRange(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

}  // namespace

// ---- Bindings ----------------------------------------------------------------------------------

void CSettings::ApplyToInputManager(CInputMan* inputManager) {
    if (!inputManager) return;
    // Held to the end of the function, so the list is emptied and refilled under one lock.
    std::lock_guard<std::recursive_mutex> lock(inputManager->JoystickLock());
    std::vector<InputBinding>& bindings = inputManager->Bindings();
    bindings.clear();
    // Inverting negates only the second factor: a sensitivity of 0.5 gives 0.5 and -0.5.
    inputManager->SetMouseFactors(mouseSensitivity,
                                  invertMouse ? -mouseSensitivity : mouseSensitivity);
    for (uint32_t row = 0; row < keyBindings.size(); ++row) {
        for (uint32_t column = 0; column < 6; ++column) {
            const uint32_t code = keyBindings[row].codes[column];
            // Code 0 means unbound and adds no entry. The table is turned into a flat list of
            // device kind, code and action.
            if (code) bindings.push_back({column, code, row});
        }
    }
}

uint32_t CSettings::GetKeyBinding(uint32_t deviceKind, uint32_t action) const {
    if (deviceKind >= 6 || action >= keyBindings.size()) return 0;
    return keyBindings[action].codes[deviceKind];
}

void CSettings::SetKeyBinding(uint32_t deviceKind, uint32_t action, uint32_t code,
                              bool swapDuplicates) {
    if (deviceKind >= 6 || action >= keyBindings.size()) return;
    if (swapDuplicates) {
        const uint32_t previous = keyBindings[action].codes[deviceKind];
        // With swapping, a row that already holds the new code in this column takes the old code
        // of the changed action. If action 3 has 30 and action 7 has 44, setting action 3 to 44
        // leaves action 7 with 30. Other columns are untouched.
        for (KeyBindingRow& row : keyBindings) {
            if (row.codes[deviceKind] == code) row.codes[deviceKind] = previous;
        }
    }
    keyBindings[action].codes[deviceKind] = code;
}

void CSettings::ResetKeyBindings() {
    // The engine's own table is never used by the game; it binds nothing.
    keyBindings.assign(kEngineKeyRows, KeyBindingRow{});
    // Kept in step with the table here, but Serialize writes keyBindings.size() and not this
    // field.
    keyBindingCount = kEngineKeyRows;
}

// ---- Registry (the platform keeps no registry: every key is missing) ---------------------------

std::optional<std::string> CSettings::ReadTargetDir() {
    DebugPrintf("Key Path not found!\n");
    return std::nullopt;
}

std::optional<std::string> CSettings::FindSourceDir() {
    DebugPrintf("Key Path not found!\n");
    // No lettered drives with volume labels here, so the installation disc is never found.
    return std::nullopt;
}

bool CSettings::DeleteRegistrySettings() {
    DebugPrintf("Key Path not found!\n");
    return true;
}

// ---- The record -------------------------------------------------------------------------------

void CSettings::Serialize(std::vector<uint8_t>& bytes) const {
    platform::ByteWriter w;
    w.U32(version);
    for (float d : detail) w.F32(d);
    w.U32(renderBits);
    w.U8(fullScreen);
    // Padding brings the next field to a multiple of four: fullScreen is byte 32, so width starts
    // at 36. Deserialize skips the same bytes.
    w.Zeros(3);
    w.U32(width);
    w.U32(height);
    w.U32(bitsPerPixel);
    w.U32(adapter);
    w.U32(rasterizer);
    w.F32(soundVolume);
    w.F32(musicVolume);
    w.U8(storedFlag);
    w.U8(invertMouse);
    w.Zeros(2);
    w.F32(mouseSensitivity);
    w.U32(networkBandwidth);
    w.U8(reducedDetail);
    w.Zeros(3);
    w.F32(detailFactor);
    // The row count sits at byte 84 and ends the 88-byte header; 24 bytes follow for each row, so
    // 50 rows make a record of 1288 bytes.
    w.U32(uint32_t(keyBindings.size()));
    for (const KeyBindingRow& row : keyBindings) {
        for (uint32_t code : row.codes) w.U32(code);
    }
    bytes = w.Take();
}

bool CSettings::Deserialize(const uint8_t* record, size_t size) {
    platform::ByteReader r(record, size);
    const uint32_t stored = r.U32();
    if (!r.Ok()) {
        version = 0;
        return false;
    }
    version = stored;
    if (stored != GetVersion()) return false;
    if (size < kSettingsHeaderSize) {
        version = 0;  // a short record counts as one of another version
        return false;
    }
    // The row count is checked before any other field is read, so a refused record leaves the
    // current settings as they were, apart from the version.
    r.Seek(84);
    const uint64_t count = r.U32();
    // The 64-bit count keeps the product from wrapping for a huge stored value, and the header
    // check above keeps the subtraction from going below zero. Bytes left over after the last row
    // are accepted.
    if (count * kKeyBindingRowSize > size - kSettingsHeaderSize) {
        version = 0;
        return false;
    }
    // Back to the first field after the version, to read the record in the order it was written.
    r.Seek(4);
    for (float& d : detail) d = r.F32();
    renderBits = r.U32();
    fullScreen = r.U8();
    r.Skip(3);
    width = r.U32();
    height = r.U32();
    bitsPerPixel = r.U32();
    adapter = r.U32();
    rasterizer = r.U32();
    soundVolume = r.F32();
    musicVolume = r.F32();
    storedFlag = r.U8();
    invertMouse = r.U8();
    r.Skip(2);
    mouseSensitivity = r.F32();
    networkBandwidth = r.U32();
    reducedDetail = r.U8();
    r.Skip(3);
    detailFactor = r.F32();
    keyBindingCount = r.U32();
    keyBindings.assign(size_t(count), KeyBindingRow{});
    for (KeyBindingRow& row : keyBindings) {
        for (uint32_t& code : row.codes) code = r.U32();
    }
    return r.Ok();
}

bool CSettings::ValuesInRange() const {
    for (float d : detail) {
        if (!InUnitRange(d)) return false;
    }
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    if (bitsPerPixel != 16 && bitsPerPixel != 32) return false;
    // Sensitivity above 1 would drive the mouse's full-scale movement towards zero.
    return InUnitRange(soundVolume) && InUnitRange(musicVolume) &&
           InUnitRange(mouseSensitivity) && InUnitRange(detailFactor);
}

ScreenSize FitScreenSize(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight) {
    const bool known = screenWidth > 0 && screenHeight > 0;
    if (!known || (width <= screenWidth && height <= screenHeight)) return {width, height};
    ScreenSize best = kScreenSizes[0];
    // The last size that fits wins, which is the largest only because the table runs from smallest
    // to largest. A choice of 1024 x 768 on a 1000 x 700 screen gives 800 x 600.
    for (const ScreenSize& s : kScreenSizes)
        if (s.width <= screenWidth && s.height <= screenHeight) best = s;
    return best;
}

DisplayDescription CSettings::GetDisplayDescription() const {
    DisplayDescription d;
    for (int i = 0; i < 6; ++i) d.detail[i] = detail[i];
    d.renderBits = renderBits;
    d.fullScreen = fullScreen;
    // This is the chosen size, not the fitted one that DrawnSize() returns.
    d.width = width;
    d.height = height;
    d.bitsPerPixel = bitsPerPixel;
    d.adapter = adapter;
    d.rasterizer = rasterizer;
    return d;
}

// ---- File -------------------------------------------------------------------------------------

void CSettings::Load() { LoadFromFile(HKEY_LOCAL_MACHINE_ROOT, RegistryKeyPath()); }

void CSettings::ApplyDefaults() {
    version = GetVersion();
    soundVolume = 1.0f;
    detailFactor = 1.0f;
    musicVolume = 0.6f;
    storedFlag = 1;
    invertMouse = 1;
    mouseSensitivity = 0.5f;
    networkBandwidth = 100000;
    fullScreen = 1;
    reducedDetail = 0;
    RunPerformanceTest();
    ResetKeyBindings();
    // Saving comes last so that the file holds the test results and the bindings as well.
    Save();
}

// Both parameters are ignored; the file name is fixed.
void CSettings::LoadFromFile(uint32_t, const char*) {
    std::vector<uint8_t> bytes;
    if (!platform::FileExists(kSettingsFileName) ||
        !platform::ReadWholeFile(kSettingsFileName, bytes)) {
        ReportMissingFile(kSettingsFileName);
        ApplyDefaults();
        return;
    }
    // The version is read a second time because Deserialize sets its own copy to 0 for a short
    // record. A 50-byte file of the current version is thus reported as cut short, not as another
    // version.
    platform::ByteReader head(bytes);
    const uint32_t stored = head.U32();
    const bool read = Deserialize(bytes.data(), bytes.size()) && version == GetVersion();
    const char* damage = head.Ok() && stored != GetVersion() ? "of another version"
                         : !read                            ? "cut short or of a wrong length"
                         : !ValuesInRange()                 ? "holding values out of range"
                                                            : nullptr;
    if (damage) {
        // The defaults are written over it at once: the player's file is kept aside first.
        const std::string aside = std::string(kSettingsFileName) + kDamagedSettingsSuffix;
        // This must come before ApplyDefaults(), which saves under the same name.
        const bool kept = platform::MoveFile(kSettingsFileName, aside);
        DebugPrintf("CSettings: '%s' is %s; %s, and the defaults are used.\n", kSettingsFileName, damage,
                    kept ? ("it is kept as '" + aside + "'").c_str() : "it could not be kept aside");
        ApplyDefaults();
        return;
    }
    if (rasterizer != RasterizerKindHardware && rasterizer != RasterizerKindSoftware) {
        DebugPrintf("CSettings: Unknown rasterizer kind %u, using the software rasterizer.\n",
                    rasterizer);
        // An unknown rasterizer is replaced by itself, so the player's other settings and bindings
        // survive.
        rasterizer = RasterizerKindSoftware;
        Save();
    }
}

bool CSettings::Save() {
    std::vector<uint8_t> bytes;
    Serialize(bytes);
    if (bytes.empty()) return false;
    if (!platform::WriteWholeFile(kSettingsFileName, bytes)) {
        ReportUncreatableFile(kSettingsFileName);
        return false;
    }
    return true;
}

// ---- The one settings object ------------------------------------------------------------------

CSettings& StaticSettings() {
    // Built on first call, so it can be used even while other static objects are being set up.
    static CSettings settings;
    return settings;
}

CSettings* GetSettings() { return g_settings ? g_settings : &StaticSettings(); }

namespace {
// Texture loading follows the detail level and the rasterizer kind of the current settings.
TextureLoadSettings TextureSettingsFromSettings() {
    // Looked up on each call, so an object registered later with SetSettings() is followed.
    const CSettings* s = GetSettings();
    return {s->detail[0], s->rasterizer};
}
// The comma expression registers the function while this file's static objects are initialised;
// the bool exists only to make that happen.
[[maybe_unused]] const bool kTextureSettingsInstalled = (SetTextureSettingsSource(TextureSettingsFromSettings), true);
}  // namespace

void SetSettings(CSettings* settings) { g_settings = settings; }

// ---- Debug access words -----------------------------------------------------------------------

namespace {
DebugAccessWords DefaultDebugAccessWords() {
    // The order must match the fields of DebugAccessWords.
    return DebugAccessWords{"HushMode", "FrameWizard", "PlayProbe", "LetMeWinOne"};
}
}  // namespace

DebugAccessWords& GetDebugAccessWords() {
    static DebugAccessWords words = DefaultDebugAccessWords();
    return words;
}

// Assigns into the shared object, so references handed out earlier stay valid and see the
// defaults.
void ResetDebugAccessWords() { GetDebugAccessWords() = DefaultDebugAccessWords(); }
