// Player profiles: both file versions, refused files that change nothing, the unlock chain from
// the parks' challenge lists, names that must not leave the profiles folder, the listing and
// deleting of profile folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/park/ParkServices.h"
#include "game/park/UserProfile.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks CUserProfile against real files in a temporary working folder and against byte images
// built from 32-bit words, low byte first. Deserialize and Serialize handle the image, Load and
// Save put it under profiles/<name>/<name>.prf, and the name has to pass the name rules before any
// path is made. Completed challenges are bit masks per park; UpdateUnlockedParks compares their
// bit counts with the unlock counts in the parks' challenge lists. A ProfileFolder must therefore
// exist before anything that touches lists or files. Refused input leaves both memory and disk as
// they were.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A working folder holding the parks' challenge lists with these unlock counts (-1: no list).
struct ProfileFolder {
    testsupport::TempFolder folder;
    explicit ProfileFolder(std::vector<int> unlockCounts = {}) {
        // Profile and list paths are relative, so the folder must become the current one before
        // any file is used.
        folder.MakeCurrent();
        for (size_t p = 0; p < unlockCounts.size(); ++p)
            if (unlockCounts[p] >= 0)
                folder.Put(std::string(GetTerrainFolder(int32_t(p))) + "/challenge_list.ini",
                           "[Challenges]\nunlock=" + std::to_string(unlockCounts[p]) + "\n");
    }
};

}  // namespace

TEST(UserProfile, NewProfileAndItsBits) {
    CUserProfile p;
    p.InitNew("Sam\nrest", 10);
    // The name ends at the first line break.
    EXPECT_EQ(p.name, "Sam");
    EXPECT_EQ(p.version, 1u);
    // 15 is bits 0 to 3: a new profile starts with the first four parks open.
    EXPECT_EQ(p.unlockedParks, 15u);
    EXPECT_TRUE(p.IsParkUnlocked(0));
    EXPECT_TRUE(p.IsParkUnlocked(3));
    EXPECT_FALSE(p.IsParkUnlocked(4));
    p.SetChallengeCompleted(2, 0);
    EXPECT_TRUE(p.IsChallengeCompleted(2, 0));
    // Challenge -1 names no single bit; it is answered with true here because park 2 has a
    // completion.
    EXPECT_TRUE(p.IsChallengeCompleted(2, -1));
    EXPECT_FALSE(p.IsChallengeCompleted(2, 1));
    p.SetChallengeCompleted(2, 5);
    // Bits 0 and 5 together: 1 + 32 = 0x21.
    EXPECT_EQ(p.completedChallenges[2], 0x21u);
}

TEST(UserProfile, BothFileVersionsReadAndWrite) {
    // Version 1: version, unlocked parks, the two reserved words, park count, location, masks.
    const std::vector<uint8_t> v1 = Words({1, 0x8F, 7, 8, 3, 2, 0x1, 0x0, 0x6});
    CUserProfile a;
    ASSERT_TRUE(a.Deserialize(v1));
    EXPECT_EQ(a.unlockedParks, 0x8Fu);
    EXPECT_EQ(a.reserved[0], 7u);
    EXPECT_EQ(a.reserved[1], 8u);
    EXPECT_EQ(a.parkCount, 3u);
    EXPECT_EQ(a.lastUnlockedLocation, 2);
    EXPECT_EQ(a.completedChallenges[2], 6u);
    EXPECT_EQ(a.Serialize(), v1);
    // Six header words take 24 bytes, followed by one mask word for each of the three parks.
    EXPECT_EQ(v1.size(), 24u + 4 * 3);

    // Version 0 has no unlocked parks nor reserved words: the profile keeps its own.
    const std::vector<uint8_t> v0 = Words({0, 2, 5, 0x3, 0x9});
    CUserProfile b;
    b.unlockedParks = 0x31;
    ASSERT_TRUE(b.Deserialize(v0));
    EXPECT_EQ(b.version, 0u);
    EXPECT_EQ(b.unlockedParks, 0x31u);
    EXPECT_EQ(b.parkCount, 2u);
    EXPECT_EQ(b.lastUnlockedLocation, 5);
    EXPECT_EQ(b.completedChallenges[1], 9u);
    // It is written back in its own version.
    EXPECT_EQ(b.Serialize(), v0);
    EXPECT_EQ(v0.size(), 12u + 4 * 2);
}

TEST(UserProfile, FilesThatDoNotAddUpAreRefusedUnchanged) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"cut in the version word", {1, 0}},
        {"unknown version", Words({2, 15, 0, 0, 0, 0})},
        {"cut before the park count", Words({1, 15, 0, 0})},
        {"fewer masks than its count", Words({1, 15, 0, 0, 3, 0, 1, 2})},
        {"more masks than its count", Words({0, 1, 0, 1, 2})},
        {"more parks than a profile keeps", Words({0, 21, 0})},
    };
    for (const auto& [what, bytes] : cases) {
        CUserProfile p;
        // Starts from values that none of the images carry, so a partly applied file would show in
        // the checks below.
        p.InitNew("Kim", 10);
        p.completedChallenges[4] = 0x77;
        std::string why;
        EXPECT_FALSE(p.Deserialize(bytes, &why)) << what;
        EXPECT_FALSE(why.empty()) << what;
        EXPECT_EQ(p.parkCount, 10u) << what;
        EXPECT_EQ(p.completedChallenges[4], 0x77u) << what;
        EXPECT_EQ(p.unlockedParks, 15u) << what;
    }
}

TEST(UserProfile, UnlockChainFollowsTheChallengeLists) {
    ProfileFolder f({3, 2, -1, 1});
    CUserProfile p;
    p.InitNew("Ana", 10);
    // Clears the four parks a new profile gets, so that the chain has to open them itself.
    p.unlockedParks = 0;
    p.SetChallengeCompleted(0, 1);
    p.SetChallengeCompleted(0, 2);
    // Two completions are short of the three needed. The call still opens park 0, but returns
    // false, so the result does not report that first park.
    EXPECT_FALSE(p.UpdateUnlockedParks());
    EXPECT_EQ(p.unlockedParks, 1u);
    p.SetChallengeCompleted(0, 5);
    // Park 0 reached its count of 3 and opens park 1, once.
    EXPECT_TRUE(p.UpdateUnlockedParks());
    EXPECT_TRUE(p.IsParkUnlocked(1));
    // The count is still met, but park 1 is already open, and only a newly opened park gives true.
    EXPECT_FALSE(p.UpdateUnlockedParks());
    // Park 3 unlocks park 7 with one completion.
    p.SetChallengeCompleted(3, 0);
    // The follower is not simply the next index: park 3 leads to park 7.
    EXPECT_TRUE(p.UpdateUnlockedParks());
    EXPECT_TRUE(p.IsParkUnlocked(7));
    // The location is stored as a career map position, not as a terrain index.
    EXPECT_EQ(p.lastUnlockedLocation, TerrainIndexToCareerMap(7));
    EXPECT_FALSE(p.UpdateUnlockedParks());
    // A park without a list never unlocks its follower.
    p.completedChallenges[2] = 0xFFFF;
    EXPECT_FALSE(p.UpdateUnlockedParks());
}

TEST(UserProfile, CompletingEveryChallengeOpensEveryParkAndTheLastBit) {
    // All ten parks need a list, because one without a list opens nothing; a count of 1 is met by
    // any completion.
    ProfileFolder f({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    CUserProfile p;
    p.InitNew("Ana", 10);
    p.CompleteAllChallenges();
    for (int32_t park = 0; park < 10; ++park) EXPECT_TRUE(p.IsParkUnlocked(park)) << park;
    EXPECT_TRUE(p.unlockedParks & (1u << 31));
    // The no-park bit leaves the location of the last real park unlocked alone.
    EXPECT_EQ(p.lastUnlockedLocation, TerrainIndexToCareerMap(4));
    // Saved at once, as a recorded completion is.
    CUserProfile read;
    ASSERT_TRUE(read.Load("Ana"));
    EXPECT_EQ(read.unlockedParks, p.unlockedParks);
}

TEST(UserProfile, RecordedCompletionIsSavedAtOnce) {
    ProfileFolder f({1});
    CUserProfile p;
    p.InitNew("Ana", 10);
    p.unlockedParks = 1;
    EXPECT_TRUE(p.RecordChallengeCompleted(0, 2));
    CUserProfile read;
    ASSERT_TRUE(read.Load("Ana"));
    // Challenge 2 is bit 2, so the mask is 4.
    EXPECT_EQ(read.completedChallenges[0], 4u);
    EXPECT_TRUE(read.IsParkUnlocked(1));
    // Saving the profile also creates its folder for saved games, though no game has been saved.
    EXPECT_TRUE(f.folder.Has("profiles/Ana/saved_games"));
}

TEST(UserProfile, SafeNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sam", "Sam"},
        {"Default Skater", "Default Skater"},
        {"a/b\\c", "a_b_c"},
        {"..", "__"},
        {".", "_"},
        {"", ""},
        {"../../etc", "___.._etc"},
        {"..\\..\\x", "___.._x"},
        {".hidden", "_hidden"},
        {"C:stuff", "C_stuff"},
        {"tab\there", "tab_here"},
        {"line\nfeed", "line"},
        {"end. ", "end"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com7", "_com7"},
        {"COM10", "COM10"},
        {"<Enter Name>", "_Enter Name_"},
        {"what?*|\";", "what_____"},
    };
    for (const auto& [typed, safe] : cases) {
        // Leading dots become underscores before trailing dots and spaces are cut, so ".." gives
        // "__" and not an empty name. In "../../etc" the later dots may stay, since the slashes
        // around them are gone. Windows reserves CON, NUL and COM1 to COM9, even with an
        // extension, but not COM10.
        EXPECT_EQ(MakeSafeName(typed), safe) << typed;
        // A name is accepted when cleaning leaves it unchanged and it is not empty; the empty name
        // passes the first condition, hence the second.
        EXPECT_EQ(IsSafeName(typed), std::string(typed) == safe && *safe) << typed;
    }
    std::string replaced = "a*b\\c/d?e:f;g<h>i|j\"k";
    // Works in place and swaps one character for one, so the length stays the same.
    SanitizeFileName(replaced);
    EXPECT_EQ(replaced, "a_b_c_d_e_f_g_h_i_j_k");
}

TEST(UserProfile, UnsafeNamesNeverReachAPath) {
    ProfileFolder f;
    // A folder beside profiles, which "../victim" would reach if it were joined to the path as
    // typed.
    f.folder.Put("victim/keep.prf", "x");
    const std::vector<uint8_t> file = Words({1, 15, 0, 0, 0, 0});
    f.folder.Put("profiles/Ana/Ana.prf", file);
    for (const char* name : {"..", "../victim", "Ana/../..", "", "CON"}) {
        // An empty path is the sign of refusal that callers have to check for.
        EXPECT_EQ(CUserProfile::MakeFolderPath(name), "") << name;
        EXPECT_FALSE(DeleteUserProfile(name)) << name;
        CUserProfile p;
        p.name = name;
        EXPECT_FALSE(p.Save()) << name;
        EXPECT_FALSE(p.Load(name)) << name;
    }
    EXPECT_TRUE(f.folder.Has("victim/keep.prf"));
    EXPECT_TRUE(f.folder.Has("profiles/Ana/Ana.prf"));
    EXPECT_TRUE(PathIsInside(f.folder / "profiles", f.folder / "profiles/Ana/x.sav"));
    EXPECT_FALSE(PathIsInside(f.folder / "profiles", f.folder / "profiles/../x"));
    // The folder names share their first letters, so the comparison must go by whole path parts
    // and not by text prefix.
    EXPECT_FALSE(PathIsInside(f.folder / "profiles", f.folder / "profilesX/a"));
}

TEST(UserProfile, SaveLoadAndAnUnreadableFileLeftAlone) {
    ProfileFolder f;
    CUserProfile p;
    p.InitNew("Ana", 10);
    p.completedChallenges[1] = 0x5;
    p.reserved[1] = 42;
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(f.folder.Get("profiles/Ana/Ana.prf").size(), 24u + 40);
    CUserProfile q;
    // The line break is cut off on loading just as in InitNew.
    ASSERT_TRUE(q.Load("Ana\n"));
    EXPECT_EQ(q.name, "Ana");
    EXPECT_EQ(q.completedChallenges[1], 5u);
    EXPECT_EQ(q.reserved[1], 42u);

    // A damaged file is refused, and the profile in memory and the file both stay.
    f.folder.Put("profiles/Ana/Ana.prf", std::string("\x01\x00", 2));
    CUserProfile r;
    r.InitNew("Other", 3);
    EXPECT_FALSE(r.Load("Ana"));
    // The name, too, may change only once the file has been read successfully.
    EXPECT_EQ(r.name, "Other");
    EXPECT_EQ(f.folder.Get("profiles/Ana/Ana.prf"), std::string("\x01\x00", 2));
}

TEST(UserProfile, ListingSkipsDotsByNameAndFoldersWithoutAProfile) {
    ProfileFolder f;
    const std::vector<uint8_t> file = Words({1, 15, 0, 0, 0, 0});
    const std::string bytes(file.begin(), file.end());
    // "!" and "-" sort before "." and ".."; neither may be taken for them.
    for (const char* name : {"!", "-", "Zed", "ana"}) f.folder.Put(std::string("profiles/") + name + "/" + name + ".prf", bytes);
    // Neither a folder without its profile file nor a profile file lying directly in profiles
    // counts as a profile.
    f.folder.MakeFolder("profiles/Empty");
    f.folder.Put("profiles/loose.prf", bytes);
    // The order ignores case: by byte value "Zed" would come before "ana".
    EXPECT_EQ(ListProfiles(), (std::vector<std::string>{"!", "-", "ana", "Zed"}));
}

TEST(UserProfile, DeletingAProfile) {
    ProfileFolder f;
    CUserProfile p;
    p.InitNew("Ana", 10);
    ASSERT_TRUE(p.Save());
    f.folder.Put("profiles/Ana/saved_games/one.sav", "x");
    f.folder.Put("profiles/Ana/saved_games/two.SAV", "y");
    f.folder.Put("profiles/Ana/saved_games/notes.txt", "z");
    // Another file among the saved games stops the deletion before the profile file.
    EXPECT_FALSE(DeleteUserProfile("Ana"));
    EXPECT_TRUE(f.folder.Has("profiles/Ana/Ana.prf"));
    EXPECT_FALSE(f.folder.Has("profiles/Ana/saved_games/one.sav"));
    EXPECT_TRUE(f.folder.Has("profiles/Ana/saved_games/notes.txt"));
    platform::DeleteFile(f.folder / "profiles/Ana/saved_games/notes.txt");
    // The lower-case name finds the folder "Ana", and this time nothing foreign is left to stop
    // the removal.
    EXPECT_TRUE(DeleteUserProfile("ana"));
    EXPECT_FALSE(f.folder.Has("profiles/Ana"));
}
