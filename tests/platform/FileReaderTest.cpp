#include "platform/FileReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

using platform::FileReader;
using testsupport::TempFolder;

TEST(FileReaderTest, OpensRegularFilesOnlyAndNeverWaits) {
    TempFolder folder;
    folder.Put("Music/Song.ogg", "0123456789");
    folder.Put("empty.ogg", "");
    folder.MakeFolder("folder.ogg");
    ASSERT_EQ(mkfifo((folder / "pipe.ogg").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool opens;
        uint64_t size;
    };
    const Case cases[] = {
        {"music\\SONG.ogg", true, 10},  // resolved as every file call resolves paths
        {"empty.ogg", true, 0},
        {"missing.ogg", false, 0},
        {"folder.ogg", false, 0},
        {"pipe.ogg", false, 0},  // with no writer, a blocking open would wait for ever
    };
    for (const Case& c : cases) {
        FileReader f;
        EXPECT_EQ(f.Open(folder / c.name), c.opens) << c.name;
        EXPECT_EQ(f.IsOpen(), c.opens) << c.name;
        EXPECT_EQ(f.Size(), c.size) << c.name;
    }
}

TEST(FileReaderTest, ReadsOnlyWhatTheFileStillHolds) {
    TempFolder folder;
    folder.Put("song.ogg", "0123456789");
    FileReader f;
    ASSERT_TRUE(f.Open(folder / "song.ogg"));
    std::string got(4, '-');
    EXPECT_TRUE(f.ReadAt(6, got.data(), 4));
    EXPECT_EQ(got, "6789");
    EXPECT_TRUE(f.ReadAt(10, got.data(), 0));
    EXPECT_FALSE(f.ReadAt(7, got.data(), 4));  // past the size it was opened with
    EXPECT_FALSE(f.ReadAt(~0ull, got.data(), 2));

    // Shrunk under the reader: bytes now missing fail, the rest still read.
    std::filesystem::resize_file(folder / "song.ogg", 5);
    EXPECT_EQ(f.Size(), 10u);
    EXPECT_FALSE(f.ReadAt(3, got.data(), 4));
    EXPECT_TRUE(f.ReadAt(1, got.data(), 4));
    EXPECT_EQ(got, "1234");

    f.Close();
    EXPECT_FALSE(f.ReadAt(0, got.data(), 1));
}
