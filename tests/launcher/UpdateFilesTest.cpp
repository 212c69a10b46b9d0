// Version numbers in names, the check of names from the server, and ".dlz" files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/UpdateFiles.h"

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

}  // namespace
