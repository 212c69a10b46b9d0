/*
 * Checks how CFileLoader reads a whole file or one entry of a container, and what it reports on
 * failure. The tests write real files into a TempFolder, build container images with Container,
 * and compare the loaded bytes through LoadText. OutputLog must be alive while a loader runs,
 * since it collects the debug strings that the failure tests compare. Successful loads stay
 * silent, and failed ones return no buffer.
 */
#include "engine/core/FileLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

using testsupport::TempFolder;

namespace {

// Every debugger-output string, one element per write.
class OutputLog {
public:
    // The sink captures this, so the log has to stay at one address for its whole life; the
    // destructor installs an empty sink before strings goes away.
    OutputLog() {
        platform::SetDebugOutputSink([this](const char* s) { strings.emplace_back(s); });
    }
    ~OutputLog() { platform::SetDebugOutputSink({}); }
    std::string Joined() const {
        std::string all;
        for (auto& s : strings) all += s;
        return all;
    }
    std::vector<std::string> strings;
};

struct Entry {
    uint32_t offset;
    uint32_t size;
};

// An 8-byte header, the directory, then payload bytes.
std::string Container(const std::vector<Entry>& entries, const std::string& payload) {
    // Each directory record takes 68 + 4 + 4 = 76 bytes after the 8-byte header, so entry i ends
    // at 84 + 76 * i: 84, 160, 236. Offsets are written as given, which lets tests store
    // impossible ones.
    platform::ByteWriter w;
    w.U32(1);
    w.U32(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string desc = "entry" + std::to_string(i);
        desc.resize(68, '\0');
        w.Bytes(desc.data(), desc.size());
        w.U32(entries[i].offset);
        w.U32(entries[i].size);
    }
    std::string bytes(w.Buffer().begin(), w.Buffer().end());
    return bytes + payload;
}

std::optional<std::string> LoadText(const CFileLoader& loader) {
    // The odd start value exposes a Load that succeeds without setting the size. A failed load
    // becomes nullopt, which keeps it distinct from an entry of zero bytes, returned as "".
    uint32_t size = 0xDEADBEEF;
    auto buffer = loader.Load(&size);
    if (!buffer) return std::nullopt;
    EXPECT_EQ(buffer[size], 0) << "missing terminating 0";
    return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

}  // namespace

TEST(FileLoader, WholeFileComesBackNulTerminated) {
    TempFolder t;
    t.Put("empty.txt", "");
    t.Put("Text.TXT", "hello\nworld");
    OutputLog log;

    CFileLoader empty(t / "empty.txt", -1);
    uint32_t size = 123;
    auto buffer = empty.Load(&size);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0);

    // Both -1 and -2 select the whole file. The path also differs from the stored name in letter
    // case and uses a backslash, and must still find it.
    for (int32_t index : {-1, -2}) {
        CFileLoader text;
        EXPECT_FALSE(text.IsSet());
        text.SetFile(t.Path() + "\\text.txt", index);
        EXPECT_TRUE(text.IsSet());
        EXPECT_EQ(LoadText(text), "hello\nworld");
        EXPECT_EQ(text.GetEntryOffset(), 0u);
        EXPECT_TRUE(text.Load(nullptr));
    }
    EXPECT_TRUE(log.strings.empty());
}

TEST(FileLoader, ContainerEntries) {
    TempFolder t;
    // Entries 0..2 at their offsets; the directory ends at 84 + 2 * 76 = 236.
    const std::string file = Container({{236, 3}, {239, 0}, {239, 5}}, "abcHELLO");
    ASSERT_EQ(file.size(), 244u);
    t.Put("pack.mob", file);

    CFileLoader e2(t / "PACK.MOB", 2);
    EXPECT_EQ(e2.GetEntryOffset(), 239u);
    EXPECT_EQ(LoadText(e2), "HELLO");
    EXPECT_EQ(LoadText(CFileLoader(t / "pack.mob", 0)), "abc");
    EXPECT_EQ(LoadText(CFileLoader(t / "pack.mob", 1)), "");

    // Entry 2's fields are the bytes at 228 and 232 of the file, whatever the rest holds.
    std::string patched = file;
    // The low byte of the offset goes from 239 to 236 and the size from 5 to 2, giving "ab". e2
    // was made before the rewrite, so the loader must read the directory afresh on each call.
    patched[228] = char(236);
    patched[232] = 2;
    t.Put("pack.mob", patched);
    EXPECT_EQ(e2.GetEntryOffset(), 236u);
    EXPECT_EQ(LoadText(e2), "ab");
}

TEST(FileLoader, OffsetZeroReadsOnAfterTheDirectory) {
    TempFolder t;
    // With one entry the directory ends at byte 84, where the payload starts. Offset 0 therefore
    // yields "DATA", while GetEntryOffset still returns the stored 0.
    t.Put("a.mob", Container({{0, 4}}, "DATA-and-more"));
    CFileLoader e0(t / "a.mob", 0);
    EXPECT_EQ(e0.GetEntryOffset(), 0u);
    EXPECT_EQ(LoadText(e0), "DATA");
}

TEST(FileLoader, DamagedContainersGiveNothing) {
    TempFolder t;
    const std::string valid = Container({{84, 4}}, "abcd");
    struct Case {
        const char* what;
        std::string bytes;
        int32_t index;
        std::string message;  // "%s" stands for the file name
        // Stays 0 when the directory record can't be read; otherwise it is the stored field, even
        // if the data it points to lies outside the file.
        uint32_t entryOffset;
    };
    // The size in the message is the file length needed to reach the end of the record, 84 + 76 *
    // index: 236 for index 2 and 84 - 380 = -296 for index -5. The seek message prints the offset
    // as a signed number, so 0x90000000 shows as -1879048192.
    const Case cases[] = {
        {"83 bytes for entry 0", std::string(83, '\0'), 0, "Bad File Get Size! %s, 84\n", 0},
        {"empty file", "", 0, "Bad File Get Size! %s, 84\n", 0},
        {"entry 2 of a one-entry file", valid, 2, "Bad File Get Size! %s, 236\n", 0},
        {"entry 2 one byte short", Container({{0, 0}, {0, 0}, {0, 0}}, "").substr(0, 235), 2,
         "Bad File Get Size! %s, 236\n", 0},
        {"negative index", valid, -5, "Bad File Get Size! %s, -296\n", 0},
        {"data beyond the end", Container({{84, 5}}, "abcd"), 0, "", 84},
        {"offset beyond the end", Container({{1000, 1}}, "abcd"), 0, "", 1000},
        {"huge size", Container({{84, 0xFFFFFFFFu}}, "abcd"), 0, "", 84},
        {"offset 0 with a huge size", Container({{0, 0x7FFFFFFFu}}, "abcd"), 0, "", 0},
        {"offset past 2 GB", Container({{0x90000000u, 1}}, "abcd"), 0,
         "Bad Seek Position! %s, -1879048192\n", 0x90000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.Put("bad.mob", c.bytes);
        const std::string name = t / "bad.mob";
        OutputLog log;
        CFileLoader loader(name, c.index);
        uint32_t size = 77;
        EXPECT_FALSE(loader.Load(&size));
        // A failed load leaves the caller's size untouched.
        EXPECT_EQ(size, 77u);
        std::string expected = c.message;
        if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, name);
        EXPECT_EQ(log.Joined(), expected);
        // Emptied so that the last check sees just what GetEntryOffset writes, which is nothing
        // for a damaged file.
        log.strings.clear();
        EXPECT_EQ(loader.GetEntryOffset(), c.entryOffset);
        EXPECT_TRUE(log.strings.empty());
    }
}

TEST(FileLoader, MissingFileReportsInOrder) {
    TempFolder t;
    const std::string name = t / "nowhere/missing.mesh";
    const std::vector<std::string> report = {
        "Error Loading File: '", name, "' - Check Path and File Exists!\n",
        "Current Working Directory: ", platform::GetCurrentDirectory(), "\n",
    };
    for (int32_t index : {-1, 0, 3}) {
        SCOPED_TRACE(index);
        CFileLoader loader(name, index);
        OutputLog log;
        EXPECT_FALSE(loader.Load());
        EXPECT_EQ(log.strings, report);
        log.strings.clear();
        EXPECT_EQ(loader.GetEntryOffset(), 0u);
        // Index -1 gives offset 0 without a report, while an entry index needs the file and
        // repeats the same six writes.
        EXPECT_EQ(log.strings, index < 0 ? std::vector<std::string>{} : report);
    }
}
