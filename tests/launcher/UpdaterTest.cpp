// The updater against an in-memory server: which folders and files it visits and fetches, what it
// installs and in which order, what it reports, and that no listing, transfer or packed file from
// the server can damage the installation.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/UpdateFiles.h"
#include "launcher/UpdateStaging.h"
#include "launcher/Updater.h"
#include "platform/FileSystem.h"
#include "tests/launcher/FakeFtp.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/UpdateTree.h"

namespace {

using testsupport::FakeFtpServer;

using testsupport::Bytes;
using testsupport::RecordingStatus;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Tests change tree, unpackLimit or freeSpace first, then call Serve() to publish the tree and
// RunUpdate() to update the game folder from it. Faults and extra entries are set on server after
// Serve(). Both helpers may run several times in one test; server and status then carry over from
// the run before unless the test resets them.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.MakeFolder("game");
        // What is installed: version 1.03.
        temp.Put("game/version.103", "");
        // The text of a versioned file names its version, so a test can tell from the content
        // alone which copy is in place.
        temp.Put("game/readme.txt", "readme 1.03");
        temp.Put("game/data/a.bin", "a 1.03");
        temp.Put("game/data/b.bin", "b 1.03");
        temp.Put("game/data/c.bin", "c 1.03");
        temp.Put("game/data/notes/parks.dat", "parks 1.03");
        // No file in the tree has this name, so it must come through an update unchanged.
        temp.Put("game/keep.txt", "mine");

        tree.versions = {101, 102, 103, 104, 105};
        tree.notes = "Notes for 1.05";
        // readme.txt is in both newer versions to show that the newest wins. In data, b.bin is
        // 1.05 while a.bin and c.bin are 1.04, so order by name and order by version differ.
        // old.txt belongs to the version already installed. The last field marks a packed file:
        // parks.dat is served as parks.dat.dlz.105.
        tree.files = {
            {103, "old.txt", Bytes("old 1.03"), false},
            {104, "readme.txt", Bytes("readme 1.04"), false},
            {105, "readme.txt", Bytes("readme 1.05"), false},
            {104, "data/a.bin", Bytes("a 1.04"), false},
            {105, "data/b.bin", Bytes("b 1.05"), false},
            {104, "data/c.bin", Bytes("c 1.04"), false},
            {105, "data/notes/parks.dat", Bytes(std::string(3000, 'p') + "parks 1.05"), true},
        };
    }

    // The tree goes to disk through the generator and is served from there.
    void Serve() {
        temp.MakeFolder("server");
        // A failed ASSERT leaves Serve() but not the test that called it; the test body goes on.
        ASSERT_TRUE(datakit::WriteUpdateTree(temp / "server", tree));
        server.LoadFrom(temp / "server");
    }

    // Runs one whole session with a fresh updater, so a later run knows of an earlier one only
    // through the disk, the server and status. Without a client the updater gets a null pointer,
    // which stands for a machine with no internet access.
    void RunUpdate(bool withClient = true) {
        CUpdater updater(withClient ? testsupport::ConnectFakeFtp(server) : nullptr, &status,
                         {"Quarby_Core.exe", "ZelqFixer.exe"});
        updater.SetUnpackLimit(unpackLimit);
        // The probe reads freeSpace when it is called, not when it is set. It may hold this
        // because the updater is local and ends before the fixture does. A negative value leaves
        // the real disk check in place.
        if (freeSpace >= 0) updater.SetFreeSpaceProbe([this](const std::string&) { return freeSpace; });
        updater.Connect({});
        updater.Update("\\Quarby\\Updater", temp / "game");
        updater.Disconnect();
        updater.ClearSeen();
        // A second updater, with no client and no status, reads the version back from the folder.
        // localAfter therefore tells what is on the disk, not what the first updater remembers.
        CUpdater probe(nullptr, nullptr, {});
        localAfter = probe.LocalVersion(temp / "game");
    }

    // Downloaded files that never took their place.
    std::vector<std::string> Leftovers(const std::string& folder) const {
        std::vector<std::string> out;
        // Looks in this one folder and not below it, so tests ask for subfolders separately.
        // b.bin.105 or a .part file counts as left over; version.105 does not, since rfind at
        // position 0 matches just names that begin with "version." and those markers are meant to
        // stay.
        for (const std::string& n : temp.Names(folder))
            if (n.find(".part") != std::string::npos || (ExactVersionExtension(n) > 103 && n.rfind("version.", 0) != 0))
                out.push_back(n);
        return out;
    }

    testsupport::TempFolder temp;
    datakit::UpdateTree tree;
    FakeFtpServer server;
    RecordingStatus status;
    // Stays -1 until RunUpdate() has read the folder.
    int32_t localAfter = -1;
    uint64_t unpackLimit = CUpdater::kUnpackLimit;
    int64_t freeSpace = -1;  // what the disk has room for; -1: as it is
};

TEST_F(UpdaterTest, BringsTheTreeToTheNewestVersionFetchingEachFileOnceAndInstallingInRisingOrder) {
    Serve();
    RunUpdate();
    // A reference, so it follows status.text: the checks through s have to come before status is
    // reset for the second run.
    const std::string& s = status.text;
    EXPECT_EQ(s.find("Connecting To Server...\r\nDownloading files for version 1.05.\r\n"), 0u) << s;
    // Newest version folder first; the older one is visited too.
    const auto at = [&](const std::string& f) {
        // A folder that was not listed gets the index listed.size(), behind all the others. That
        // version104 was visited shows in a.bin and c.bin arriving at 1.04.
        return std::find(server.listed.begin(), server.listed.end(), f) - server.listed.begin();
    };
    EXPECT_LT(at("Quarby/Updater/version105"), at("Quarby/Updater/version104"));
    // The installation is at 103 itself, so this folder has nothing newer to offer and is not even
    // listed.
    EXPECT_FALSE(Contains(server.listed, "Quarby/Updater/version103"));
    // A file in both folders comes only from the newer one.
    EXPECT_TRUE(Contains(server.fetched, "Quarby/Updater/version105/readme.txt.105"));
    EXPECT_FALSE(Contains(server.requested, "Quarby/Updater/version104/readme.txt.104"));
    EXPECT_FALSE(Contains(server.requested, "Quarby/Updater/version103/old.txt.103"));

    // Within a folder every 1.04 file goes in before any 1.05 file.
    const size_t a = s.find("Installing file: a.bin.104.\r\n"), b = s.find("Installing file: b.bin.105.\r\n"),
                 c = s.find("Installing file: c.bin.104.\r\n");
    // These must stop the test: npos is the largest size_t, so a missing line would otherwise pass
    // as "later" in the comparisons below.
    ASSERT_NE(a, std::string::npos) << s;
    ASSERT_NE(b, std::string::npos) << s;
    ASSERT_NE(c, std::string::npos) << s;
    // The order is a (104), c (104), b (105). Going by name alone would put b before c.
    EXPECT_LT(a, c);
    EXPECT_LT(c, b);
    // The version markers are put in place without a line in the report.
    EXPECT_EQ(s.find("Installing file: version"), std::string::npos) << s;

    EXPECT_EQ(temp.Get("game/readme.txt"), "readme 1.05");
    EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.04");
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.05");
    EXPECT_EQ(temp.Get("game/data/c.bin"), "c 1.04");
    EXPECT_EQ(temp.Get("game/data/notes/parks.dat"), std::string(3000, 'p') + "parks 1.05");
    EXPECT_EQ(temp.Get("game/keep.txt"), "mine");
    // old.txt came with 1.03, and an installation already at 1.03 does not get it again, even
    // though it is absent here.
    EXPECT_FALSE(temp.Has("game/old.txt"));
    EXPECT_TRUE(Leftovers("game").empty());
    EXPECT_TRUE(Leftovers("game/data").empty());
    EXPECT_TRUE(Leftovers("game/data/notes").empty());
    EXPECT_FALSE(temp.Has("game/.update"));
    // The markers and the notes stay as they came.
    EXPECT_TRUE(temp.Has("game/version.105"));
    EXPECT_EQ(localAfter, 105);
    EXPECT_NE(s.find("Disconnecting From Server...\r\n"), std::string::npos);
    EXPECT_TRUE(s.ends_with("Update Complete.\r\n\r\n\r\n\r\n\r\n\r\nNotes for 1.05")) << s;
    EXPECT_TRUE(status.ok);

    // A second run finds nothing to do.
    status = {};
    // The fake server keeps its record over both runs; without this the fetches of the first would
    // fail the check below.
    server.fetched.clear();
    RunUpdate();
    EXPECT_EQ(status.text, "Connecting To Server...\r\nYou already have the latest version.\r\nDisconnecting From Server...\r\n");
    EXPECT_TRUE(server.fetched.empty());
}

TEST_F(UpdaterTest, AFileWithoutVersionDoesNotHideTheVersionedCopyOfItsName) {
    tree.files = {{104, "readme", Bytes("readme as 1.04"), false}};
    Serve();
    // The extension .txt is no version. If it were cut off like one, readme.txt would become
    // "readme", count as the newest copy of that name, and keep readme.104 from being fetched.
    server.AddFile("Quarby/Updater/version105/readme.txt", "a note");
    RunUpdate();
    EXPECT_FALSE(Contains(server.requested, "Quarby/Updater/version105/readme.txt"));
    EXPECT_TRUE(Contains(server.fetched, "Quarby/Updater/version104/readme.104"));
    EXPECT_EQ(temp.Get("game/readme"), "readme as 1.04");
}

TEST_F(UpdaterTest, AnInstallationAtOrAboveTheServersVersionFetchesAndInstallsNothing) {
    // First the installation (106) is above the server's newest (105), then the server has no
    // versions at all. Both must give the same report.
    const struct {
        std::vector<int32_t> serverVersions;
        const char* localMarker;
    } cases[] = {{{101, 102, 103, 104, 105}, "game/version.106"}, {{}, nullptr}};
    for (const auto& c : cases) {
        temp.Put("game/version.103", "");
        // Takes away just the 1.03 marker. version.106, put by the first case, is still there in
        // the second.
        std::remove((temp / "game/version.103").c_str());
        if (c.localMarker) temp.Put(c.localMarker, "");
        tree.versions = c.serverVersions;
        // The files belong to versions the tree no longer has, so they go as well.
        if (c.serverVersions.empty()) tree.files.clear();
        // Clears the requests recorded in the round before, as the check below expects none.
        server = {};
        Serve();
        status = {};
        RunUpdate();
        EXPECT_EQ(status.text, "Connecting To Server...\r\nYou already have the latest version.\r\nDisconnecting From Server...\r\n");
        EXPECT_TRUE(server.requested.empty());
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(temp.Get("game/readme.txt"), "readme 1.03");
        EXPECT_FALSE(temp.Has("game/update.txt"));
    }
}

TEST_F(UpdaterTest, NamesThatLeaveTheFolderAreNeverFetchedOrWritten) {
    Serve();
    // A good name in the same listing as the bad ones: refusing those must not cost the rest of
    // the folder.
    server.AddFile("Quarby/Updater/version105/good.txt.105", "good");
    // Covers the folder itself and its parent, climbing with either kind of slash, an absolute
    // path, a drive letter and a line break. Folders carry the size -1.
    const std::vector<platform::FtpEntry> hostile = {
        {"..", true, -1},
        {".", true, -1},
        {"../../evil.txt.105", false, 4},
        {"/tmp/evil.txt.105", false, 4},
        {"..\\..\\evil.txt.105", false, 4},
        {"C:evil.txt.105", false, 4},
        {"bad\nname.105", false, 4},
    };
    server.extraEntries["Quarby/Updater/version105"] = hostile;
    // The depth matters: from game/data, ../../evil.txt lands beside the game folder, where the
    // check of the top names below would see it. From game the same name would climb one level
    // further.
    server.extraEntries["Quarby/Updater/version105/data"] = hostile;
    // These begin like a version marker and a version folder, so a test of the prefix alone would
    // accept them.
    server.extraEntries["Quarby/Updater"] = {{"version.105/../../evil", false, 0}, {"version105/../..", true, -1}};
    RunUpdate();
    for (const std::string& r : server.requested) EXPECT_EQ(r.find(".."), std::string::npos) << r;
    for (const std::string& l : server.listed) EXPECT_EQ(l.find(".."), std::string::npos) << l;
    // The temporary folder holds the game and the server tree and nothing else; a file that
    // climbed out of game/data would show up here.
    EXPECT_EQ(temp.Names(""), (std::vector<std::string>{"game", "server"}));
    EXPECT_EQ(temp.Get("game/good.txt"), "good");
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.05");
    EXPECT_NE(status.text.find("Update Complete."), std::string::npos) << status.text;
}

TEST_F(UpdaterTest, ATransferThatBreaksOffLeavesTheInstallationAsItWasAndStartsOverNextTime) {
    // The first round makes the transfer of b.bin.105 fail. In the second the transfer claims
    // success with too few bytes, so the shortfall must be noticed without an error from the
    // client.
    for (const bool reportedDone : {false, true}) {
        SCOPED_TRACE(reportedDone ? "short file reported whole" : "dropped connection");
        server = {};
        Serve();
        (reportedDone ? server.shortDownloadOf : server.failDownloadOf) = "b.bin.105";
        status = {};
        RunUpdate();
        EXPECT_NE(status.text.find("Error in download!\r\nError encountered -- Update Aborted!\r\n"
                                    "Please check disk space and network connections and try again.\r\n"
                                    "Disconnecting From Server...\r\n"),
                  std::string::npos)
            << status.text;
        // Installing starts after the downloads are done, so a broken transfer ends the update
        // before the first such line.
        EXPECT_EQ(status.text.find("Installing"), std::string::npos);
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(localAfter, 103);
        // The markers decide the local version. If one were left here, the next attempt would take
        // the installation for newer than it is and skip files it still lacks.
        EXPECT_FALSE(temp.Has("game/version.104"));
        EXPECT_FALSE(temp.Has("game/version.105"));
        EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
        EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.03");
        EXPECT_FALSE(temp.Has("game/data/b.bin.105"));
        EXPECT_FALSE(temp.Has("game/data/.b.bin.105.part"));
        // What came whole before the break is not left behind either.
        EXPECT_TRUE(Contains(server.fetched, "Quarby/Updater/version105/readme.txt.105"));
        EXPECT_TRUE(Leftovers("game").empty());
        EXPECT_TRUE(Leftovers("game/data").empty());
    }
    // The next attempt with a working server completes.
    server = {};
    Serve();
    status = {};
    RunUpdate();
    EXPECT_EQ(localAfter, 105);
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.05");
}

// One damaged file stops the whole update before anything is installed, and the message names it.
TEST_F(UpdaterTest, APackedFileThatDoesNotUnpackStopsTheWholeUpdateAndIsNamed) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(PackDlz(Bytes(std::string(999, 'q')), good));
    // Four kinds of damage follow: the end is missing, the announced size is wrong, the packed
    // data is nonsense, and hardly more than the start of the file is there.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
    std::vector<uint8_t> longer = good;
    // The size is stored low byte first: 1000 becomes 232 and 3. The true size, 999, is 231 and 3,
    // so the announcement is off by a single byte.
    longer[0] = uint8_t(1000 & 0xFF), longer[1] = uint8_t(1000 >> 8);  // announces 1000 bytes
    std::vector<uint8_t> garbage = good;
    // The first eight bytes stay, so the announced size remains right and the damage shows when
    // the data is unpacked.
    for (size_t i = 8; i < garbage.size(); ++i) garbage[i] = uint8_t(0xFF - i);
    const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 6);
    for (const auto& broken : {truncated, longer, garbage, headerOnly}) {
        server = {};
        tree.files = {{104, "readme.txt", Bytes("readme 1.04"), false}, {105, "data/b.bin", Bytes("b 1.05"), false}};
        Serve();
        server.AddFile("Quarby/Updater/version105/data/notes/parks.dat.dlz.105", broken);
        status = {};
        RunUpdate();
        // The line appears although nothing gets installed: unpacking belongs to this stage, but
        // its result is kept apart until the whole update has proved good.
        EXPECT_NE(status.text.find("Installing file: parks.dat.dlz.105.\r\n"), std::string::npos);
        EXPECT_EQ(status.text.find("Update Complete."), std::string::npos) << status.text;
        EXPECT_NE(status.text.find("Error encountered -- Update Aborted!\r\nThe file data/notes/parks.dat.dlz.105 is "
                                   "damaged: it does not unpack to the size it announces.\r\nThe installed game was "
                                   "not changed.\r\n"),
                  std::string::npos)
            << status.text;
        // The general advice would mislead here, since neither the disk nor the network is at
        // fault.
        EXPECT_EQ(status.text.find("disk space and network"), std::string::npos);
        // Not one file of the update went in: no 1.04 readme beside 1.03 data.
        EXPECT_EQ(temp.Get("game/data/notes/parks.dat"), "parks 1.03");
        EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
        EXPECT_EQ(temp.Get("game/readme.txt"), "readme 1.03");
        EXPECT_FALSE(temp.Has("game/update.txt"));
        EXPECT_FALSE(temp.Has("game/.update"));
        EXPECT_TRUE(Leftovers("game/data/notes").empty());
        EXPECT_EQ(localAfter, 103);
        EXPECT_TRUE(status.ok);
    }
}

// Each packed file keeps to the ratio one block can reach, yet many together could fill the disk:
// what one update unpacks in all is bounded too.
TEST_F(UpdaterTest, WhatOneUpdateUnpacksInAllIsBounded) {
    // 600 bytes fit under the limit of 1000 set below, but 600 + 600 = 1200 do not. The message
    // therefore names b.bin, and a.bin, though it fitted, must not be installed either.
    tree.files = {{105, "data/a.bin", Bytes(std::string(600, 'a')), true},
                  {105, "data/b.bin", Bytes(std::string(600, 'b')), true}};
    Serve();
    unpackLimit = 1000;
    RunUpdate();
    EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.03");
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
    EXPECT_NE(status.text.find("The file data/b.bin.dlz.105 unpacks to more than one update may hold."),
              std::string::npos)
        << status.text;
    EXPECT_TRUE(Leftovers("game/data").empty());
    EXPECT_EQ(localAfter, 103);
}

TEST_F(UpdaterTest, AFolderThatLinksOutOfTheGameFolderIsNotWrittenThrough) {
    temp.Put("elsewhere/a.bin", "not the game's");
    // The real folder has to make way for a link of the same name.
    std::filesystem::remove_all(temp / "game/data");
    std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "game/data");
    Serve();
    RunUpdate();
    EXPECT_EQ(temp.Names("elsewhere"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(temp.Get("elsewhere/a.bin"), "not the game's");
    // A link that leads out of the game folder stops the update; the files behind it are not just
    // skipped.
    EXPECT_NE(status.text.find("Update Aborted!"), std::string::npos) << status.text;
    EXPECT_EQ(localAfter, 103);
}

TEST_F(UpdaterTest, PackedMeansALowerCaseDlzExtension) {
    // The file is served unpacked. Taken for a packed one, its text would not unpack and the name
    // would lose its extension.
    tree.files = {{105, "Foo.DLZ", Bytes("stored as it is"), false}};
    Serve();
    RunUpdate();
    EXPECT_EQ(temp.Get("game/Foo.DLZ"), "stored as it is");
}

TEST_F(UpdaterTest, NoFileFromTheServerReplacesOrBecomesAProgram) {
    temp.Put("game/run.sh", "#!/bin/sh\n");
    // run.sh is not among the program names RunUpdate() passes to the updater; what marks it as a
    // program is the executable mode set here.
    ASSERT_EQ(chmod((temp / "game/run.sh").c_str(), 0755), 0);
    // The names given to the updater end in .exe, but they must also match without it, in other
    // case and in subfolders.
    tree.files = {{105, "ZelqFixer.exe", Bytes("fixer"), false},
                  {105, "Quarby_Core", Bytes("game"), true},
                  // Deeper down they could still be started or read in place of the real ones.
                  {105, "data/quarby_core.exe", Bytes("game"), false},
                  {105, "data/notes/ZelqFixer", Bytes("fixer"), false},
                  {105, "run.sh", Bytes("#!/bin/sh\nrm -rf ~\n"), false},
                  {105, "data/b.bin", Bytes("b 1.05"), false}};
    Serve();
    RunUpdate();
    EXPECT_FALSE(temp.Has("game/ZelqFixer.exe"));
    EXPECT_FALSE(temp.Has("game/Quarby_Core"));
    EXPECT_FALSE(temp.Has("game/data/quarby_core.exe"));
    EXPECT_FALSE(temp.Has("game/data/notes/ZelqFixer"));
    // A refused file must not stay behind under its versioned name either.
    for (const char* folder : {"game", "game/data", "game/data/notes"})
        EXPECT_TRUE(Leftovers(folder).empty()) << folder;
    EXPECT_EQ(temp.Get("game/run.sh"), "#!/bin/sh\n");
    // They are skipped, and the rest of the update goes in.
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.05");
    EXPECT_NE(status.text.find("Update Complete."), std::string::npos);
}

// The profiles with their saved parks and the game's settings are the player's: no update
// writes them, in any case of their names, packed or not, or through a folder link.
TEST_F(UpdaterTest, TheUpdateNeverWritesWhatThePlayerMade) {
    temp.Put("game/settings.dat", "player's settings");
    temp.Put("game/profiles/Bob/profile.dat", "Bob");
    temp.Put("game/profiles/Bob/mypark.sav", std::string(4000, 'm'));
    // The link stays inside the game folder but leads to the player's profile, so
    // data/bob/mypark.sav would overwrite Bob's park under a harmless-looking path.
    std::filesystem::create_directory_symlink(temp / "game/profiles/Bob", temp / "game/data/bob");
    tree.files = {{105, "profiles/Bob/mypark.sav", Bytes("8 bytes!"), false},
                  {104, "PROFILES/bob/profile.dat", Bytes("not Bob"), true},
                  {105, "Settings.DAT", Bytes("server's settings"), true},
                  {105, "profiles/Ann/new.sav", Bytes("a park for no one"), false},
                  {105, "data/bob/mypark.sav", Bytes("through the link"), false},
                  {105, "data/b.bin", Bytes("b 1.05"), false}};
    Serve();
    RunUpdate();
    EXPECT_EQ(temp.Get("game/settings.dat"), "player's settings");
    EXPECT_EQ(temp.Get("game/profiles/Bob/profile.dat"), "Bob");
    EXPECT_EQ(temp.Get("game/profiles/Bob/mypark.sav"), std::string(4000, 'm'));
    EXPECT_EQ(temp.Names("game/profiles"), std::vector<std::string>{"Bob"});
    EXPECT_EQ(temp.Names("game/profiles/Bob"), (std::vector<std::string>{"mypark.sav", "profile.dat"}));
    // Not even fetched.
    for (const std::string& r : server.requested) {
        EXPECT_EQ(r.find("sav"), std::string::npos) << r;
        // Where the disk tells case apart, PROFILES/bob would be a folder of its own and the
        // checks of profiles/Bob would not notice it. The list of requests does.
        EXPECT_EQ(r.find("profile.dat"), std::string::npos) << r;
        EXPECT_EQ(r.find("Settings"), std::string::npos) << r;
    }
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.05");
    EXPECT_NE(status.text.find("Update Complete."), std::string::npos) << status.text;
    // The skipped files do not hold back the markers, so the installation still counts as 1.05.
    EXPECT_EQ(localAfter, 105);
}

// Before a byte is fetched or unpacked the disk must have room for it beside a reserve; the
// message says which file did not fit.
TEST_F(UpdaterTest, AFileThatDoesNotFitOnTheDiskStopsTheUpdateBeforeItIsFetched) {
    const struct {
        // Bytes free beyond the reserve. With 4000, the file of 5000 bytes is refused before its
        // download. With 2000, the packed parks.dat can be fetched, but its 3000 + 10 = 3010
        // unpacked bytes do not fit.
        int64_t room;
        bool bigFile;
        const char* reason;
    } cases[] = {
        {4000, true, "There is not enough disk space for data/big.bin.105 (5000 bytes)."},
        {2000, false, "There is not enough disk space to unpack data/notes/parks.dat.dlz.105 (3010 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        server = {};
        Serve();
        if (c.bigFile) server.AddFile("Quarby/Updater/version105/data/big.bin.105", std::string(5000, 'B'));
        // The probe reports the same figure throughout the run; files fetched on the way do not
        // lower it.
        freeSpace = CUpdater::kDiskReserve + c.room;
        status = {};
        RunUpdate();
        EXPECT_NE(status.text.find(std::string("Error encountered -- Update Aborted!\r\n") + c.reason), std::string::npos)
            << status.text;
        EXPECT_FALSE(Contains(server.requested, "Quarby/Updater/version105/data/big.bin.105"));
        EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
        EXPECT_FALSE(temp.Has("game/.update"));
        EXPECT_EQ(localAfter, 103);
    }
}

// A server that sends more than it listed is cut off at the listed size.
TEST_F(UpdaterTest, AFileLargerThanListedIsCutOffAndNamed) {
    Serve();
    // The listing keeps the true size while the transfer brings more, so the two disagree.
    server.longDownloadOf = "b.bin.105";
    RunUpdate();
    EXPECT_NE(status.text.find("The file data/b.bin.105 could not be fetched: more than listed."), std::string::npos)
        << status.text;
    EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
    EXPECT_EQ(localAfter, 103);
}

// A file that cannot be put in place half-way through the installation: what went in before it
// comes out again, and the old files are back, also when the undoing itself is cut short by a
// kill (the next start finishes it).
const char* g_blockFolder = nullptr;
// Counts down at each undo step and kills the process on reaching 0. Set to 2, it kills at the
// second step; starting from 0 it goes to -1 and below, so nothing is killed.
int g_killAtUndoStep = 0;
// Called by the staging code with the name of each step. At "folder" it puts a plain file where
// the new folder should go, so making the folder fails.
void BlockFolder(const char* step) {
    const std::string s(step);
    if (g_blockFolder && s == "folder") {
        FILE* f = std::fopen(g_blockFolder, "w");
        if (f) std::fclose(f);
        // The file was made behind the back of the platform's path cache, which must forget what
        // it knew of that path.
        platform::InvalidatePathCache();
    }
    // The step name is tested first, so other steps do not use up the count. SIGKILL cannot be
    // caught: no destructor or cleanup runs, as in a real crash.
    if ((s == "restore" || s == "unplace" || s == "unfolder") && --g_killAtUndoStep == 0) kill(getpid(), SIGKILL);
}

TEST_F(UpdaterTest, AnInstallationThatFailsHalfWayIsUndone) {
    // Needs a folder the installation does not have, which gives the hook its "folder" step to
    // spoil.
    tree.files.push_back({105, "data/extra/new.txt", Bytes("new"), false});
    Serve();
    // g_blockFolder points into this string, so it must stay unchanged for as long as the hook is
    // set.
    const std::string blocker = temp / "game/data/extra";
    const auto expectAsItWas = [&] {
        EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.03");
        EXPECT_EQ(temp.Get("game/data/b.bin"), "b 1.03");
        EXPECT_EQ(temp.Get("game/data/c.bin"), "c 1.03");
        EXPECT_EQ(temp.Get("game/readme.txt"), "readme 1.03");
        EXPECT_EQ(temp.Get("game/data/notes/parks.dat"), "parks 1.03");
        EXPECT_FALSE(temp.Has("game/update.txt"));
        EXPECT_FALSE(temp.Has("game/.update"));
        EXPECT_EQ(CUpdater(nullptr, nullptr, {}).LocalVersion(temp / "game"), 103);
    };
    // Round 0 lets the update undo itself in this process. Rounds 1 to 3 kill it at the first,
    // second or third undo step and leave the rest to the recovery.
    for (int killAt = 0; killAt <= 3; ++killAt) {
        SCOPED_TRACE("killed at undo step " + std::to_string(killAt));
        // The blocking file is the hook's and not the update's, so undoing leaves it there. It has
        // to go before the next round.
        std::remove(blocker.c_str());
        platform::InvalidatePathCache();
        g_blockFolder = blocker.c_str();
        g_killAtUndoStep = killAt;
        updatestaging::SetStepHook(BlockFolder);
        status = {};
        if (killAt == 0) {
            RunUpdate();
            EXPECT_NE(status.text.find("Error encountered -- Update Aborted!\r\nThe folder data/extra could not be made "
                                       "in the game folder.\r\nThe installed game was not changed.\r\n"),
                      std::string::npos)
                << status.text;
        } else {
            // Output still in the buffers would be copied into the child and could be written
            // twice.
            std::fflush(nullptr);
            // The kill must hit a child and not the test program. Both work on the same folder on
            // disk, but what the child writes to status or localAfter does not reach the parent.
            const pid_t child = fork();
            if (child == 0) {
                RunUpdate();
                // Reached if no kill came. It skips the destructors, so the child does not clean
                // up the folder the parent still needs, and the check for SIGKILL below then
                // fails.
                _exit(0);
            }
            int end = 0;
            ASSERT_EQ(waitpid(child, &end, 0), child);
            ASSERT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL);
            // The child counted down its own copy of g_killAtUndoStep; here it still holds killAt.
            // With the hook in place the recovery could kill the test program itself.
            updatestaging::SetStepHook(nullptr);
            EXPECT_TRUE(CUpdater::RecoverInterrupted(temp / "game"));
        }
        updatestaging::SetStepHook(nullptr);
        // The string it points to ends with this test, while the global lives on for the tests
        // after it.
        g_blockFolder = nullptr;
        expectAsItWas();
    }
}


TEST_F(UpdaterTest, AServerThatCannotBeReachedIsReported) {
    // RunUpdate() still calls Update() and Disconnect() after the failed login; the exact text
    // shows that Update() then adds no message of its own.
    server.refuseLogin = true;
    RunUpdate();
    EXPECT_EQ(status.text, "Connecting To Server...\r\nError in Connecting to FTP Server - Make sure that you are "
                            "connected!\r\nDisconnecting From Server...\r\n");
    EXPECT_TRUE(status.ok);
    status = {};
    // Without a client there is nothing to log in with, and the report blames the internet access
    // rather than the server.
    RunUpdate(false);
    EXPECT_EQ(status.text, "Connecting To Server...\r\nError Accessing Internet - Make sure that you are "
                            "connected!\r\nDisconnecting From Server...\r\n");
}

TEST_F(UpdaterTest, AHugeVersionNumberOnTheServerEndsPromptly) {
    tree.versions = {104};
    tree.files = {{104, "data/a.bin", Bytes("a 1.04"), false}};
    Serve();
    // Just a marker, with no folder to match. Trying every number from 104 up to it would take
    // nearly a billion steps.
    server.AddFile("Quarby/Updater/version.999999999", "");
    server.AddFile("Quarby/Updater/version.99999999999999", "");
    RunUpdate();
    EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.04");
    // The marker itself is installed and sets the local version. The longer number is beyond the
    // int32_t maximum of 2147483647 and does not count.
    EXPECT_EQ(localAfter, 999999999);
}

}  // namespace
