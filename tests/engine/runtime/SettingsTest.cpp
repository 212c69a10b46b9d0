/*
 * Checks the stored settings record byte by byte, together with the key binding table, the
 * performance test behind the defaults and the choice of a display mode. File tests put bytes into
 * settings.dat, load them and then look at the fields, the log and the file itself, since loading
 * can write the file back. Probes for speed and memory are passed in, so the measured defaults do
 * not depend on the machine. Tests without the folder fixture never call Load or Save, and those
 * that touch engine-wide state reset it before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/runtime/Settings.h"
#include "game/park/SkateSettings.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

// Each test runs in a fresh folder of its own, since "settings.dat" lives in the working directory.
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override { m_folder.MakeCurrent(); }

    static std::vector<uint8_t> FileBytes() {
        std::vector<uint8_t> bytes;
        // The result of the read is not passed on, so callers have to check the size or the whole
        // content before relying on the bytes.
        platform::ReadWholeFile("settings.dat", bytes);
        return bytes;
    }
    static void WriteFile(const std::vector<uint8_t>& bytes) {
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(platform::WriteWholeFile("settings.dat", bytes));
    }

    // A settings object whose performance test is fast, medium tier and deterministic.
    static void MediumMachine(CSettings& s) {
        // 15 ms is under the 18 ms limit for the low tier but too slow for the high one, and
        // 64,000,000 bytes is well above the 32 MB that forces the low tier. Loads that fall back
        // on defaults therefore give medium values.
        s.SetPerformanceProbes([] { return 15u; }, [] { return uint64_t(64) * 1000 * 1000; });
    }

    testsupport::TempFolder m_folder;
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Nothing checks the length here: four bytes must follow the offset, so callers assert the
    // file size first.
    platform::ByteReader r(b.data() + at, 4);
    return r.U32();
}
float F32At(const std::vector<uint8_t>& b, size_t at) {
    platform::ByteReader r(b.data() + at, 4);
    return r.F32();
}

// A stored record with distinct values in every field and the given rows.
std::vector<uint8_t> Record(uint32_t version, uint32_t rows, uint32_t rasterizer = 1) {
    platform::ByteWriter w;
    w.U32(version);
    // The values run 0, 0.25, 0.5, 0.75, 1 and back to 0, which is why detail[4] is expected to be
    // 1.
    for (int i = 0; i < 6; ++i) w.F32(0.25f * float(i % 5));
    w.U32(0x5);
    w.U8(0);
    // One flag byte and three zero bytes keep the next number on a multiple of four: the flag is
    // at 32 and the width at 36.
    w.Zeros(3);
    w.U32(800);
    w.U32(600);
    w.U32(32);
    w.U32(2);
    w.U32(rasterizer);
    w.F32(0.75f);
    w.F32(0.25f);
    w.U8(1);
    w.U8(0);
    w.Zeros(2);
    w.F32(0.8f);
    w.U32(5000);
    w.U8(1);
    w.Zeros(3);
    w.F32(0.4f);
    // The count lies at offset 84 and the rows start at 88. Each has six numbers, 24 bytes, so 76
    // rows end at 88 + 76 * 24 = 1912.
    w.U32(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        // Each value names its place: row 75, column 3 holds 753.
        for (uint32_t c = 0; c < 6; ++c) w.U32(r * 10 + c);
    }
    return w.Take();
}

TEST_F(SettingsFolder, StoredRecordRoundTripsByteForByte) {
    const std::vector<uint8_t> original = Record(27, 76);
    ASSERT_EQ(original.size(), 1912u);
    WriteFile(original);

    CSkateSettings s;
    MediumMachine(s);
    s.Load();
    EXPECT_EQ(s.version, 27u);
    EXPECT_EQ(s.width, 800u);
    EXPECT_EQ(s.height, 600u);
    EXPECT_EQ(s.bitsPerPixel, 32u);
    EXPECT_EQ(s.adapter, 2u);
    EXPECT_EQ(s.rasterizer, 1u);
    EXPECT_EQ(s.renderBits, 5u);
    EXPECT_EQ(s.fullScreen, 0);
    EXPECT_FLOAT_EQ(s.soundVolume, 0.75f);
    EXPECT_FLOAT_EQ(s.musicVolume, 0.25f);
    EXPECT_EQ(s.storedFlag, 1);
    EXPECT_EQ(s.invertMouse, 0);
    EXPECT_FLOAT_EQ(s.mouseSensitivity, 0.8f);
    EXPECT_EQ(s.networkBandwidth, 5000u);
    EXPECT_EQ(s.reducedDetail, 1);
    EXPECT_FLOAT_EQ(s.detailFactor, 0.4f);
    EXPECT_FLOAT_EQ(s.detail[4], 1.0f);
    ASSERT_EQ(s.keyBindings.size(), 76u);
    // The column comes first and the row second, the reverse of the order in which the value was
    // made up.
    EXPECT_EQ(s.GetKeyBinding(3, 75), 753u);

    std::vector<uint8_t> again;
    // Comparing whole buffers also covers the padding, which has to be written as zeros again.
    s.Serialize(again);
    EXPECT_EQ(again, original);
    // Loading a good file does not rewrite it.
    EXPECT_EQ(FileBytes(), original);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(FileBytes(), original);
}

TEST_F(SettingsFolder, DefaultsAreWrittenAsTheDocumentedRecord) {
    platform::DebugCapture capture;
    CSkateSettings s;
    MediumMachine(s);
    // The folder is new, so there is no file to read. Load then measures the machine, fills in the
    // defaults and writes them out; the bytes below are those of a medium machine.
    s.Load();
    EXPECT_NE(capture.Text().find("Error Loading File: 'settings.dat' - Check Path and File Exists!\n"
                                  "Current Working Directory: "),
              std::string::npos);

    const std::vector<uint8_t> b = FileBytes();
    ASSERT_EQ(b.size(), 1912u);
    EXPECT_EQ(U32At(b, 0), 27u);
    EXPECT_FLOAT_EQ(F32At(b, 4), 0.5f);   // medium: detail 0
    EXPECT_FLOAT_EQ(F32At(b, 8), 1.0f);   // detail 1
    // The default 6 has only bits within the mask 7, so the expected value is 0.
    EXPECT_EQ(U32At(b, 28), 6u & ~7u);    // render bits cleared for medium
    EXPECT_EQ(b[32], 1);                  // full screen
    EXPECT_EQ(b[33] | b[34] | b[35], 0);
    EXPECT_EQ(U32At(b, 36), 640u);
    EXPECT_EQ(U32At(b, 40), 480u);
    EXPECT_EQ(U32At(b, 44), 16u);
    EXPECT_EQ(U32At(b, 48), 0u);
    EXPECT_EQ(U32At(b, 52), 0u);
    EXPECT_FLOAT_EQ(F32At(b, 56), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 60), 0.6f);
    EXPECT_EQ(b[64], 1);
    EXPECT_EQ(b[65], 1);
    EXPECT_FLOAT_EQ(F32At(b, 68), 0.5f);
    EXPECT_EQ(U32At(b, 72), 100000u);
    EXPECT_EQ(b[76], 0);
    EXPECT_FLOAT_EQ(F32At(b, 80), 1.0f);
    EXPECT_EQ(U32At(b, 84), 76u);
    // Row 63: Up arrow, W, no mouse, joystick 35.
    const size_t row63 = 88 + 63 * 24;
    // Row 63 starts at 88 + 63 * 24 = 1600 and column c lies 4 * c further on, so +4 is column 1.
    EXPECT_EQ(U32At(b, row63 + 4), 38u);
    EXPECT_EQ(U32At(b, row63 + 8), 87u);
    EXPECT_EQ(U32At(b, row63 + 12), 0u);
    EXPECT_EQ(U32At(b, row63 + 16), 35u);
    EXPECT_EQ(U32At(b, row63 + 20), 0u);
}

// Files the game cannot use: each gives the measured defaults, written back as a full record.
// The player's file is kept aside under another name, and the log says why it was not used.
TEST_F(SettingsFolder, UnusableFilesGiveDefaultsAndAreRewrittenWithTheDamagedOneKeptAside) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Cases that give only a name and bytes are the ones whose length is wrong.
        const char* cause = "cut short or of a wrong length";
    };
    std::vector<Case> cases;
    cases.push_back({"version 26", Record(26, 76), "of another version"});
    cases.push_back({"empty", {}});
    cases.push_back({"three bytes", {27, 0, 0}});
    {
        std::vector<uint8_t> b = Record(27, 76);
        // The cut falls inside the number at offset 48, long before the row count at 84.
        b.resize(50);
        cases.push_back({"cut inside the header", b});
    }
    {
        std::vector<uint8_t> b = Record(27, 76);
        // The header is whole and announces 76 rows, but the file has 1911 bytes instead of 1912.
        b.resize(b.size() - 1);
        cases.push_back({"last row cut", b});
    }
    {
        std::vector<uint8_t> b = Record(27, 2);
        // The count becomes 4294967295 while only two rows are stored. At 24 bytes a row that
        // would be about 103 GB, so the count has to be held against the file length before memory
        // is taken for it.
        b[84] = 0xFF; b[85] = 0xFF; b[86] = 0xFF; b[87] = 0xFF;
        cases.push_back({"row count far beyond the file", b});
    }
    auto patched = [](size_t at, uint32_t v) {
        std::vector<uint8_t> b = Record(27, 76);
        // The number is written low byte first over the existing bytes. The length stays 1912, so
        // only the value can make the file unusable.
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    uint32_t nanBits;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Copying the bytes gives the bit pattern of the float without breaking the aliasing rules.
    std::memcpy(&nanBits, &nan, 4);
    uint32_t twoBits;
    const float two = 2.0f;
    std::memcpy(&twoBits, &two, 4);
    cases.push_back({"width 0", patched(36, 0), "holding values out of range"});
    cases.push_back({"7 bits per pixel", patched(44, 7), "holding values out of range"});
    // NaN compares false with everything, so a check that only asks for "below the minimum or
    // above the maximum" would let it through.
    cases.push_back({"sound volume NaN", patched(56, nanBits), "holding values out of range"});
    cases.push_back({"mouse sensitivity 2", patched(68, twoBits), "holding values out of range"});
    cases.push_back({"detail value NaN", patched(8, nanBits), "holding values out of range"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        CSkateSettings s;
        MediumMachine(s);
        platform::DebugCapture log;
        s.Load();
        EXPECT_NE(log.Text().find(std::string("'settings.dat' is ") + c.cause +
                                  "; it is kept as 'settings.dat.damaged', and the defaults are used."),
                  std::string::npos)
            << log.Text();
        std::vector<uint8_t> aside;
        // The aside name is the same for each case, so an older damaged copy has to be replaced,
        // and the new one must match the rejected file byte for byte, even when that is empty.
        EXPECT_TRUE(platform::ReadWholeFile("settings.dat.damaged", aside));
        EXPECT_EQ(aside, c.bytes);
        EXPECT_EQ(s.version, 27u);
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.bitsPerPixel, 16u);
        EXPECT_FLOAT_EQ(s.soundVolume, 1.0f);
        EXPECT_FLOAT_EQ(s.mouseSensitivity, 0.5f);
        EXPECT_EQ(s.keyBindings.size(), 76u);
        const std::vector<uint8_t> b = FileBytes();
        ASSERT_EQ(b.size(), 1912u);
        EXPECT_EQ(U32At(b, 0), 27u);
        EXPECT_EQ(U32At(b, 36), 640u);
    }
}

TEST_F(SettingsFolder, UnknownRasterizerKindFallsBackToSoftware) {
    // The last argument puts 2 into the rasterizer field. Unlike the cases above, this does not
    // reject the file: only the one field is replaced.
    WriteFile(Record(27, 76, 2));
    platform::DebugCapture capture;
    CSkateSettings s;
    MediumMachine(s);
    s.Load();
    EXPECT_EQ(s.rasterizer, 1u);
    EXPECT_EQ(s.width, 800u);  // the rest of the file is kept
    EXPECT_NE(capture.Text().find("rasterizer"), std::string::npos);
    // A corrected record is written back during the load, so the next start reads a known kind.
    const std::vector<uint8_t> b = FileBytes();
    ASSERT_EQ(b.size(), 1912u);
    EXPECT_EQ(U32At(b, 52), 1u);
    EXPECT_EQ(U32At(b, 36), 800u);
}

TEST_F(SettingsFolder, StoredRowsLoadButStartUpReplacesThem) {
    WriteFile(Record(27, 10));
    CSkateSettings s;
    MediumMachine(s);
    s.Load();
    // Fewer rows than the default table are accepted as long as count and file length agree.
    ASSERT_EQ(s.keyBindings.size(), 10u);
    EXPECT_EQ(s.keyBindingCount, 10u);
    EXPECT_EQ(s.GetKeyBinding(1, 9), 91u);
    // A missing row answers 0, the same value a row holds for a device without a binding.
    EXPECT_EQ(s.GetKeyBinding(1, 63), 0u);  // beyond the table
    // The whole table is replaced, not just filled up to 76 rows, so the stored values of the
    // first ten are lost too.
    s.ResetKeyBindings();
    EXPECT_EQ(s.keyBindings.size(), 76u);
    EXPECT_EQ(s.GetKeyBinding(1, 63), 38u);
}

TEST_F(SettingsFolder, UnwritableFileIsReportedAndSettingsStay) {
    // A folder with the file's name cannot be opened for writing, which makes the save fail
    // without changing access rights.
    std::filesystem::create_directory("settings.dat");
    // The folder was made without going through the platform layer, so paths it may have
    // remembered are dropped.
    platform::InvalidatePathCache();
    platform::DebugCapture capture;
    CSkateSettings s;
    MediumMachine(s);
    s.ResetKeyBindings();
    s.width = 1024;
    EXPECT_FALSE(s.Save());
    EXPECT_NE(capture.Text().find("Error Creating File: 'settings.dat' - Check Path and File Attributes!\n"),
              std::string::npos);
    // A failed save must leave the values in memory as they were.
    EXPECT_EQ(s.width, 1024u);
}

TEST(SettingsBindings, RebindingSwapsTheKeyAwayFromOtherActions) {
    CSkateSettings s;
    s.ResetKeyBindings();
    // Row 63 held 38 and row 18 held 'Z', which is 90. With the last argument true, row 18 gets 38
    // in exchange and keeps a key; with false, as in the second object below, it keeps 90 and both
    // actions share the key.
    s.SetKeyBinding(1, 63, 'Z', true);
    EXPECT_EQ(s.GetKeyBinding(1, 63), 90u);
    EXPECT_EQ(s.GetKeyBinding(1, 18), 38u);
    EXPECT_EQ(s.GetKeyBinding(1, 71), 38u);
    EXPECT_EQ(s.GetKeyBinding(2, 63), 87u);  // other columns untouched

    CSkateSettings shared;
    shared.ResetKeyBindings();
    shared.SetKeyBinding(1, 63, 'Z', false);
    EXPECT_EQ(shared.GetKeyBinding(1, 18), 90u);

    // Out-of-range kinds and actions change nothing.
    shared.SetKeyBinding(6, 1, 5, true);
    shared.SetKeyBinding(1, 500, 5, true);
    // Writing to row 500 must not make the table grow.
    EXPECT_EQ(shared.GetKeyBinding(1, 500), 0u);
    EXPECT_EQ(shared.keyBindings.size(), 76u);
}

TEST(SettingsBindings, DefaultTableGivesTheInputManagerItsBindings) {
    CSkateSettings s;
    s.ResetKeyBindings();
    s.mouseSensitivity = 0.5f;
    s.invertMouse = 1;
    CInputMan input;
    input.Bindings().push_back({9, 9, 9});  // replaced, not appended to
    s.ApplyToInputManager(&input);
    const auto& b = input.Bindings();
    // The total is 28 + 4 + 3 + 8. Columns without a code give no binding, so this is far below 76
    // rows times six columns.
    ASSERT_EQ(b.size(), 43u);
    int perKind[6] = {0, 0, 0, 0, 0, 0};
    // The kind is used as an index without a check, so it must stay below 6.
    for (const InputBinding& x : b) ++perKind[x.deviceKind];
    EXPECT_EQ(perKind[1], 28);
    EXPECT_EQ(perKind[2], 4);
    EXPECT_EQ(perKind[3], 3);
    EXPECT_EQ(perKind[4], 8);
    EXPECT_EQ(perKind[0] + perKind[5], 0);
    // Row by row, column by column.
    EXPECT_EQ(b[0].action, 7u);
    EXPECT_EQ(b[0].code, 9u);
    // Entries 2 and 3 have the same action with kinds 1 and 3: the columns of a row come out
    // together before the next row begins.
    EXPECT_EQ(b[2].action, 50u);
    EXPECT_EQ(b[2].deviceKind, 1u);
    EXPECT_EQ(b[3].action, 50u);
    EXPECT_EQ(b[3].deviceKind, 3u);
    EXPECT_FLOAT_EQ(input.HorizontalFactor(), 0.5f);
    // Inversion negates the vertical factor only; the horizontal one keeps its sign.
    EXPECT_FLOAT_EQ(input.VerticalFactor(), -0.5f);

    s.invertMouse = 0;
    s.ApplyToInputManager(&input);
    EXPECT_FLOAT_EQ(input.VerticalFactor(), 0.5f);
    s.ApplyToInputManager(nullptr);  // no input manager yet: nothing happens
}

TEST(SettingsPerformance, TierFollowsSpeedAndMemory) {
    struct Case {
        const char* name;
        std::vector<uint32_t> runs;  // warm-up first
        uint64_t memory;
        float detail0;
        uint32_t renderBits;
        float volume;
        int average;
    };
    const uint64_t MB = 1024 * 1024;
    // In the last row the first run is the warm-up and the two of 50 ms are dropped as the
    // slowest. That leaves (7 * 10 + 13) / 8 = 10.375, reported as 10. Times and memory both
    // count: 18 ms is still medium, and 128 MB does not help at 19 ms.
    const std::vector<Case> cases = {
        {"slow runs dropped, medium memory", {99, 12, 9, 9, 9, 9, 9, 9, 9, 9, 30}, 64 * MB, 0.5f, 0, 1.0f, 9},
        {"32 MB is low whatever the speed", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 32 * MB, 0.0f, 0, 0.0f, 1},
        {"exactly 18 ms is medium", {5, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18}, 128 * MB, 0.5f, 0, 1.0f, 18},
        {"above 18 ms is low", {5, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19}, 128 * MB, 0.0f, 0, 0.0f, 19},
        {"11 ms with 128 MB is high", {5, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11}, 128 * MB, 1.0f, 7, 1.0f, 11},
        {"average truncates", {0, 10, 10, 10, 10, 10, 10, 10, 13, 50, 50}, 128 * MB, 1.0f, 7, 1.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkateSettings s;
        size_t next = 0;
        // Each call hands out the next run, so the order of the calls decides which one is the
        // warm-up, and the list holds exactly the eleven runs that are expected.
        s.SetPerformanceProbes([&] { return c.runs[next++]; }, [&] { return c.memory; });
        // The low tier turns both volumes to 0, which shows only if they start above it.
        s.soundVolume = s.musicVolume = 1.0f;
        // This bit lies outside the three the tier changes and has to survive: the high tier gives
        // 0x107.
        s.renderBits = 0x100;
        platform::DebugCapture capture;
        s.RunPerformanceTest();
        EXPECT_EQ(next, 11u);
        EXPECT_FLOAT_EQ(s.detail[0], c.detail0);
        EXPECT_FLOAT_EQ(s.detail[5], c.detail0);
        // The second detail value stays at 1 in each tier, while the first and the last follow the
        // measurement.
        EXPECT_FLOAT_EQ(s.detail[1], 1.0f);
        EXPECT_EQ(s.renderBits, 0x100u | c.renderBits);
        EXPECT_FLOAT_EQ(s.soundVolume, c.volume);
        EXPECT_FLOAT_EQ(s.musicVolume, c.volume);
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.height, 480u);
        EXPECT_EQ(s.bitsPerPixel, 16u);
        EXPECT_EQ(s.rasterizer, 0u);
        EXPECT_EQ(capture.Text(), std::to_string(c.average) + " ms for performance test.  \n");
    }
}

TEST(SettingsPerformance, TheDisplayProbeTakesTheLastDisplayWithAUsableMode) {
    using namespace platform::gfx;
    using Modes = std::vector<std::vector<platform::ScreenMode>>;
    const platform::ScreenMode deep{1280, 1024, 60, Format::X8R8G8B8}, shallow{800, 600, 60, Format::R5G6B5},
        odd{640, 480, 60, Format::Unknown};
    const struct {
        Modes displays;
        bool found;
        uint32_t adapter, bits;
    } cases[] = {
        {{}, false, 7, 24},                           // no displays listed: nothing changes
        {{{odd}}, false, 7, 24},                      // no mode in a format a device takes
        {{{deep}}, true, 0, 32},                      // 32 bits only
        {{{deep, shallow}}, true, 0, 16},             // 16 bits first
        {{{shallow}, {odd}, {deep}}, true, 2, 32},    // a later display replaces an earlier one
    };
    testsupport::ResetEngineState();
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    for (const auto& c : cases) {
        platform::GetNullDisplayState()->screenModes = c.displays;
        CSkateSettings s;
        // These values differ from the ones a successful probe sets, so a probe that finds nothing
        // can be seen to leave them alone.
        s.width = 1024, s.height = 768, s.adapter = 7, s.bitsPerPixel = 24, s.fullScreen = 0;
        s.rasterizer = RasterizerKindSoftware;
        EXPECT_EQ(s.DetectDisplayModes(), c.found) << c.displays.size();
        // The adapter is the position in the display list. With three displays, the second has no
        // usable mode and is passed over, and the third gives 2.
        EXPECT_EQ(s.adapter, c.adapter);
        EXPECT_EQ(s.bitsPerPixel, c.bits);
        // The mode found decides the adapter and the depth but not the size: 640 by 480 is set
        // even where the list offers only 1280 by 1024.
        EXPECT_EQ(s.width, c.found ? 640u : 1024u);
        EXPECT_EQ(s.height, c.found ? 480u : 768u);
        EXPECT_EQ(s.fullScreen, c.found ? 1u : 0u);
        EXPECT_EQ(s.rasterizer, c.found ? RasterizerKindHardware : RasterizerKindSoftware);
    }
    testsupport::ResetEngineState();
}

TEST(SettingsRegistry, NoKeysAnswerNone) {
    CSkateSettings s;
    platform::DebugCapture capture;
    EXPECT_FALSE(s.ReadTargetDir().has_value());
    EXPECT_FALSE(s.FindSourceDir().has_value());
    // Having nothing to delete counts as success; only the log tells that the key was absent.
    EXPECT_TRUE(s.DeleteRegistrySettings());
    EXPECT_NE(capture.Text().find("Key Path not found!\n"), std::string::npos);
}

TEST(SettingsGlobal, TheEngineReadsTheRegisteredObjectAndElseTheStaticOne) {
    testsupport::ResetEngineState();
    // The static object asks for full detail and the registered one for the lowest, so the number
    // of skipped levels tells which of them was read.
    StaticSettings().detail[0] = 1.0f;
    CSkateSettings low;
    low.detail[0] = 0.0f;
    SetSettings(&low);
    EXPECT_EQ(MeshDetailLevelsToSkip(), 2);  // the registered object's lowest detail
    // The registered object is a local of this test, so it has to be taken out again before it
    // goes out of scope.
    SetSettings(nullptr);
    EXPECT_EQ(MeshDetailLevelsToSkip(), 0);  // the static object's full detail
    testsupport::ResetEngineState();
}

}  // namespace
