/*
 * Checks reading and writing of INI files, both through the profile functions that take a file
 * path and through ProfileDocument, which works on text in memory. The tests put a file in a
 * temporary folder, call the functions on it, and compare either the value returned or the whole
 * text of the file afterwards. Sections, keys and file names are given in differing case
 * throughout, since lookups ignore it. Reads must also notice a file that was changed, removed or
 * put back between two calls.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>

#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

// Line endings are mixed on purpose: CR LF, a lone LF after the first Count, a lone CR after
// Inline, and none after the last line. Inline and Neg both read correctly only if the lone CR
// ends a line. Count and the General section each appear twice, to show that the first one wins.
const char* const kSample =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[General]\r\n"
    "Name = Park One \r\n"
    "Count=42\n"
    "count=7\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Inline=value ; not a comment\r"
    "Neg=-15\r\n"
    "Plus=+8\r\n"
    "Junk=abc\r\n"
    "Mixed=12abc\r\n"
    "Big=4294967297\r\n"
    "\t Indented \t= yes\r\n"
    ";Commented=1\r\n"
    "Equals=a=b\r\n"
    "\r\n"
    "[  Spaced Section  ]\r\n"
    "k=v\r\n"
    "[general]\r\n"
    "Extra=from second\r\n"
    "[Unclosed\r\n"
    "u=1";

// Gives the file a modification time chosen by the test, in whole seconds, so that a change can be
// made visible by size alone or by time alone whatever the clock says.
void SetMtime(const std::string& path, long seconds) {
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    utimes(path.c_str(), tv);
}

}  // namespace

TEST(ProfileRead, StringsAsTheProfileFunctionsGiveThem) {
    TempFolder t;
    t.Put("Game.ini", kSample);
    // The file was stored as Game.ini; the other spelling must still find it.
    const std::string file = t / "game.INI";
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    };
    // A key that is present with nothing after it, or without an equals sign, gives an empty
    // string and not the default. One pair of matching quotes is dropped with the blanks inside
    // kept; a quote without its partner stays part of the value.
    const Case cases[] = {
        {"General", "Name", "d", "Park One"},
        {"GENERAL", "name", "d", "Park One"},
        {"General", "Count", "d", "42"},  // the first of duplicate keys
        {"General", "Empty", "d", ""},
        {"General", "NoEquals", "d", ""},
        {"General", "Quoted", "d", "  spaced  "},
        {"General", "Single", "d", "x"},
        {"General", "Half", "d", "\"open"},
        {"General", "Inline", "d", "value ; not a comment"},
        {"General", "Indented", "d", "yes"},
        {"General", "Commented", "d", "d"},
        {"General", ";Commented", "d", "d"},
        {"General", "Equals", "d", "a=b"},
        {"General", "Missing", "def \t ", "def"},  // trailing blanks of the default go
        {"General", "Extra", "d", "d"},            // only the first section of a name counts
        {"Spaced Section", "k", "d", "v"},
        {"Unclosed", "u", "d", "1"},
        {"", "orphan", "d", "d"},
        {"Nowhere", "k", "d", "d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetProfileString(c.section, c.key, c.def, file), c.expected)
            << "[" << c.section << "] " << c.key;
    EXPECT_EQ(GetProfileString("General", "Name", "missing file", t / "none.ini"), "missing file");
}

TEST(ProfileRead, Integers) {
    TempFolder t;
    t.Put("game.ini", kSample);
    const std::string file = t / "game.ini";
    struct Case {
        const char* key;
        int def;
        int expected;
    };
    // Text that does not start with a number gives 0, while an empty value gives the default just
    // as a missing key does. Digits are read up to the first other character, so 12abc is 12. Big
    // is 2^32 + 1 and wraps to 1 in 32 bits.
    const Case cases[] = {
        {"Count", -1, 42}, {"Neg", -1, -15}, {"Plus", -1, 8},    {"Junk", -1, 0},
        {"Mixed", -1, 12}, {"Empty", 77, 77}, {"Missing", 77, 77}, {"Big", -1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetProfileInt("general", c.key, c.def, file), c.expected) << c.key;
    EXPECT_EQ(GetProfileInt("general", "Count", 5, t / "none.ini"), 5);
}

TEST(ProfileRead, ValueCutToTheCallersBuffer) {
    TempFolder t;
    t.Put("a.ini", "[s]\nk=Park One\n");
    const std::string file = t / "a.ini";
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // The size counts the terminator and the result does not: 5 leaves room for the four letters
    // of Park and the zero. The byte at index 5 lies past the given size and must keep its mark.
    EXPECT_EQ(GetProfileString("s", "k", "", buf, 5, file), 4u);
    EXPECT_STREQ(buf, "Park");
    EXPECT_EQ(buf[5], '#');
    EXPECT_EQ(GetProfileString("s", "k", "", buf, 1, file), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = '#';
    // With size 0 there is no room even for the terminator, so the buffer is not touched.
    EXPECT_EQ(GetProfileString("s", "k", "", buf, 0, file), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(GetProfileString("s", "k", "", buf, sizeof buf, file), 8u);
    EXPECT_STREQ(buf, "Park One");
    // A default is cut like a stored value: 7 of its 12 characters fit in 8.
    EXPECT_EQ(GetProfileString("s", "none", "defaultvalue", buf, 8, file), 7u);
    EXPECT_STREQ(buf, "default");
}

TEST(ProfileRead, FollowsChangesOnDisk) {
    TempFolder t;
    const std::string file = t / "c.ini";
    t.Put("c.ini", "[s]\nk=first\n");
    // The first two versions of the file get the same time, so only the length, one byte more for
    // second than for first, can reveal the change. The third has the length of the second and
    // differs in time.
    SetMtime(file, 1000000);
    EXPECT_EQ(GetProfileString("s", "k", "", file), "first");

    t.Put("c.ini", "[s]\nk=second\n");  // another size
    SetMtime(file, 1000000);
    EXPECT_EQ(GetProfileString("s", "k", "", file), "second");

    t.Put("c.ini", "[s]\nk=third!\n");  // the same size, another time
    SetMtime(file, 2000000);
    EXPECT_EQ(GetProfileString("s", "k", "", file), "third!");

    std::filesystem::remove(file);
    EXPECT_EQ(GetProfileString("s", "k", "gone", file), "gone");
    t.Put("c.ini", "[s]\nk=back\n");
    // The name was looked up while the file was gone, so remembered path lookups are dropped
    // before the new file is read.
    InvalidatePathCache();
    EXPECT_EQ(GetProfileString("s", "k", "", file), "back");
}

TEST(ProfileWrite, CreatesFileSectionAndKeyAndKeepsTheRest) {
    TempFolder t;
    const std::string file = t / "Settings.ini";
    ASSERT_TRUE(WriteProfileString("Options", "Volume", "80", file));
    EXPECT_EQ(t.Get("Settings.ini"), "[Options]\r\nVolume=80\r\n");

    // Another spelling of the file name must lead to the file already there and not create a
    // second one; the list of names below confirms it.
    ASSERT_TRUE(WriteProfileString("options", "Music", " on ", t / "SETTINGS.INI"));
    ASSERT_TRUE(WriteProfileString("Player", "Name", "Ann", file));
    ASSERT_TRUE(WriteProfileString("OPTIONS", "VOLUME", "55", file));
    // A changed key keeps the spelling and place it had, and a new key joins the end of its
    // section. Blanks around a value are written as given and only dropped on reading.
    EXPECT_EQ(t.Get("Settings.ini"), "[Options]\r\nVolume=55\r\nMusic= on \r\n[Player]\r\nName=Ann\r\n");
    EXPECT_EQ(t.Names(), std::vector<std::string>{"Settings.ini"});
    EXPECT_EQ(GetProfileString("Options", "Volume", "", file), "55");
    EXPECT_EQ(GetProfileString("Options", "Music", "", file), "on");
    EXPECT_EQ(GetProfileInt("Options", "volume", 0, file), 55);
}

TEST(ProfileWrite, EditsOnlyTheLinesItTouches) {
    TempFolder t;
    t.Put("a.ini",
          "; keep me\n"
          "[First]\n"
          "  Alpha = 1   ; note\n"
          "; inside\n"
          "\n"
          "[Second]\n"
          "x=1");
    const std::string file = t / "a.ini";
    ASSERT_TRUE(WriteProfileString("first", "ALPHA", "2", file));
    ASSERT_TRUE(WriteProfileString("First", "Beta", "b", file));
    ASSERT_TRUE(WriteProfileString("Second", "y", "2", file));
    ASSERT_TRUE(WriteProfileString("Third", "z", "3", file));
    // The indent before Alpha stays, but the rest of its line is replaced, note included, because
    // a semicolon after a value belongs to the value. Beta goes in before the blank line that
    // closes its section. The last line had no ending and gets one before y is added, and new
    // lines use the file's own LF rather than CR LF.
    EXPECT_EQ(t.Get("a.ini"),
              "; keep me\n"
              "[First]\n"
              "  Alpha=2\n"
              "; inside\n"
              "Beta=b\n"
              "\n"
              "[Second]\n"
              "x=1\n"
              "y=2\n"
              "[Third]\n"
              "z=3\n");
}

TEST(ProfileWrite, RefusesWhatCouldNotBeReadBackAndFailsCleanly) {
    TempFolder t;
    t.Put("a.ini", "[s]\nk=v\n");
    const std::string file = t / "a.ini";
    EXPECT_FALSE(WriteProfileString("s", "k", "two\nlines", file));
    EXPECT_FALSE(WriteProfileString("s", "k=x", "v", file));
    EXPECT_FALSE(WriteProfileString("s", "", "v", file));
    EXPECT_FALSE(WriteProfileString("s", ";k", "v", file));
    EXPECT_FALSE(WriteProfileString("s]x", "k", "v", file));
    // The length is given explicitly because a plain literal would end at the zero byte and pass
    // as the harmless value a.
    EXPECT_FALSE(WriteProfileString("s", "k", std::string_view("a\0b", 3), file));
    EXPECT_EQ(t.Get("a.ini"), "[s]\nk=v\n");
    // A missing folder makes the write fail; it is not created on the way.
    EXPECT_FALSE(WriteProfileString("s", "k", "v", t / "nofolder/a.ini"));
    EXPECT_FALSE(t.Has("nofolder"));
}

TEST(ProfileDocumentTest, WrittenValuesReadBack) {
    // The text starts with a UTF-8 byte order mark, which must not hide the section header behind
    // it, and its last line has no ending.
    ProfileDocument doc(std::string("\xEF\xBB\xBF[Main]\r\nA=1"));
    EXPECT_EQ(doc.Find("main", "a").value_or("?"), "1");
    const std::pair<const char*, const char*> entries[] = {
        {"A", "replaced"}, {"B", ""}, {"C", "x = y ; z"}, {"D", "[not a section]"}, {"E", "\"\""},
    };
    for (auto& [k, v] : entries) ASSERT_TRUE(doc.Set("Main", k, v)) << k;
    // The same key in another section must leave the A of Main as it was.
    ASSERT_TRUE(doc.Set("Other", "A", "other"));
    for (auto& [k, v] : entries) {
        std::string want = v;
        if (want == "\"\"") want.clear();  // quotes are dropped on reading
        EXPECT_EQ(doc.Find("MAIN", k).value_or("?"), want) << k;
    }
    EXPECT_EQ(doc.Find("other", "a").value_or("?"), "other");
    EXPECT_FALSE(doc.Find("Main", "Z").has_value());
    // Parsing the produced text anew shows that the edits are in the text itself and not just in
    // the document that made them.
    ProfileDocument reread{std::string(doc.Text())};
    EXPECT_EQ(reread.Find("Main", "C").value_or("?"), "x = y ; z");
}
