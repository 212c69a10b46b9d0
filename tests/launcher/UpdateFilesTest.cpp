// Version numbers in names, the check of names from the server, and ".dlz" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/UpdateFiles.h"
#include "platform/Lzo.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(UpdateFiles, VersionsInNames) {
    const struct {
        const char* name;
        int32_t version;  // as markers are read
        int32_t exact;    // as a file's version extension is matched
    } cases[] = {
        {"version.105", 105, 105},   {"foo.bin.dlz.104", 104, 104}, {"readme.txt", 0, -1},
        {"version", 0, -1},          {"version.", 0, -1},           {"version.0105", 105, -1},
        {"version.-5", 0, -1},       {"version.1e3", 0, -1},        {"version.999999999", 999999999, 999999999},
        {"version.1234567890", 0, -1}, {"a.0", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionOfName(c.name), c.version) << c.name;
        EXPECT_EQ(ExactVersionExtension(c.name), c.exact) << c.name;
    }
    // Markers the updater counts: written as the server's own "version.%d" would be.
    for (const char* marker : {"version.105", "version.0", "version.999999999"}) EXPECT_TRUE(IsVersionMarker(marker)) << marker;
    for (const char* other : {"version.0000105", "version.0105", "version.", "version", "Version.105", "version.x.105",
                              "version.105.txt", "versions.105", "version.1234567890"})
        EXPECT_FALSE(IsVersionMarker(other)) << other;
    EXPECT_EQ(FormatVersion(105), "1.05");
    EXPECT_EQ(FormatVersion(7), "0.07");
    EXPECT_EQ(FormatVersion(1230), "12.30");
    EXPECT_EQ(WithoutLastExtension("foo.bin.105"), "foo.bin");
    EXPECT_EQ(WithoutLastExtension("readme"), "readme");
}

TEST(UpdateFiles, OnlyPlainNamesPass) {
    for (const char* ok : {"a.bin.105", "version105", "with space.txt", "..hidden", "a..b"})
        EXPECT_TRUE(IsSafeEntryName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc", "a\\b", "C:x", "tab\there", "del\x7f"})
        EXPECT_FALSE(IsSafeEntryName(bad)) << bad;
}

TEST(UpdateFiles, PackedFilesUnpackOnlyWhenTheirHeaderFitsAndTheSizeMatches) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 20000; ++i) data.push_back(uint8_t((i * 7) % 13 + (i / 1000)));
    std::vector<uint8_t> packed, out;
    ASSERT_TRUE(PackDlz(data, packed));
    EXPECT_LT(packed.size(), data.size());
    ASSERT_TRUE(UnpackDlz(packed, out));
    EXPECT_EQ(out, data);

    std::vector<uint8_t> empty;
    ASSERT_TRUE(PackDlz({}, empty));
    EXPECT_TRUE(UnpackDlz(empty, out));
    EXPECT_TRUE(out.empty());

    auto patched = [&](int at, uint32_t v) {
        std::vector<uint8_t> p = packed;
        for (int i = 0; i < 4; ++i) p[size_t(at + i)] = uint8_t(v >> (8 * i));
        return p;
    };
    const std::vector<std::vector<uint8_t>> broken = {
        {},
        {1, 2, 3},
        std::vector<uint8_t>(packed.begin(), packed.end() - 1),   // shorter than its header says
        patched(0, uint32_t(data.size() + 1)),                     // announces one byte more
        patched(0, uint32_t(data.size() - 1)),                     // one byte less
        patched(0, 0xFFFFFFFFu),                                   // beyond belief
        patched(4, 0xFFFFFFF0u),                                   // packed size beyond the file
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        EXPECT_FALSE(UnpackDlz(broken[i], out)) << i;
        EXPECT_TRUE(out.empty()) << i;
    }
}

// Data whose matches reach far back, long runs and sizes around 16 KiB come back whole, from a
// file into another within what may still be unpacked.
TEST(UpdateFiles, PackedFilesUnpackIntoTheirTargetWithinTheAllowance) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<uint8_t> noise(200000);
    for (uint8_t& b : noise) b = uint8_t(next() >> 24);
    // A block of noise repeated 40000 bytes later: matches close to the farthest distance.
    std::vector<uint8_t> far(85000);
    std::copy(noise.begin(), noise.begin() + 45000, far.begin() + 40000);
    std::copy(noise.begin(), noise.begin() + 40000, far.begin());
    std::vector<uint8_t> text;
    for (int i = 0; i < 30000; ++i) text.push_back(uint8_t("skate park rail ramp "[(i * 7 + i / 97) % 21]));
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {42}, std::vector<uint8_t>(16384, 7), std::vector<uint8_t>(16385, 0), std::vector<uint8_t>(3 << 20, 0xAB),
        noise, far, text,
    };
    testsupport::TempFolder temp;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<uint8_t> packed, out, library;
        ASSERT_TRUE(PackDlz(cases[i], packed)) << i;
        ASSERT_TRUE(platform::LzoDecompress(packed.data() + 8, packed.size() - 8, cases[i].size(), library)) << i;
        ASSERT_TRUE(UnpackDlz(packed, out)) << i;
        EXPECT_TRUE(out == cases[i] && library == cases[i]) << i;

        // From a file into another, within what may still be unpacked.
        temp.Put("a.dlz", std::string(packed.begin(), packed.end()));
        temp.Put("a.bin", "old");
        uint64_t allowance = cases[i].size() + 5;
        ASSERT_TRUE(UnpackDlzFile(temp / "a.dlz", temp / "a.bin", allowance)) << i;
        EXPECT_EQ(allowance, 5u);
        EXPECT_TRUE(temp.Get("a.bin") == std::string(cases[i].begin(), cases[i].end())) << i;
        if (cases[i].empty()) continue;
        temp.Put("a.bin", "old");
        allowance = cases[i].size() - 1;
        EXPECT_FALSE(UnpackDlzFile(temp / "a.dlz", temp / "a.bin", allowance)) << i;
        EXPECT_EQ(allowance, cases[i].size() - 1);
        // A block cut short is refused: the old file stays, and nothing is left beside it.
        temp.Put("a.dlz", std::string(packed.begin(), packed.end() - 1));
        allowance = cases[i].size();
        EXPECT_FALSE(UnpackDlzFile(temp / "a.dlz", temp / "a.bin", allowance)) << i;
        EXPECT_EQ(temp.Get("a.bin"), "old");
        EXPECT_EQ(temp.Names(""), (std::vector<std::string>{"a.bin", "a.dlz"}));
    }
}

}  // namespace
