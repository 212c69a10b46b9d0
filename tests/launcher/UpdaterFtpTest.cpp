// The updater against a real FTP server on this machine, serving a generated update tree: the
// installation ends exactly at the newest version, and a hostile listing, a connection dropped
// half-way through a file, a truncated packed file and an installation newer than the server's
// each leave the installed files as they were, as does an update stopped while the server stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/UpdateFiles.h"
#include "launcher/UpdateJob.h"
#include "launcher/Updater.h"
#include "platform/Ftp.h"
#include "tests/launcher/FakeFtp.h"
#include "tests/launcher/LocalFtpServer.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/UpdateTree.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

using testsupport::Bytes;
using testsupport::ReadTree;
using testsupport::RecordingStatus;


class UpdaterFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::LocalFtpServer::Python().empty()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
        installed = {{"version.103", ""},           {"readme.txt", "readme 1.03"},
                     {"data/a.bin", "a 1.03"},      {"data/b.bin", "b 1.03"},
                     {"data/deep/parks.dat", "p 1.03"}, {"mine.txt", "mine"}};
        for (const auto& [path, text] : installed) temp.Put("game/" + path, text);
        std::string big;
        for (int i = 0; i < 200000; ++i) big += char('a' + (i * 31 + i / 7) % 26);
        tree.versions = {101, 102, 103, 104, 105};
        tree.notes = "Notes for 1.05\r\n";
        tree.files = {{104, "readme.txt", Bytes("readme 1.04"), false},
                      {105, "readme.txt", Bytes("readme 1.05"), false},
                      {104, "data/a.bin", Bytes("a 1.04"), false},
                      {105, "data/deep/parks.dat", Bytes(big), true},
                      {105, "data/new folder/new file.txt", Bytes("new 1.05"), false}};
        newest = installed;
        newest["version.104"] = newest["version.105"] = newest["version.101"] = newest["version.102"] = "";
        newest["update.txt"] = "Notes for 1.05\r\n";
        newest["readme.txt"] = "readme 1.05";
        newest["data/a.bin"] = "a 1.04";
        newest["data/deep/parks.dat"] = big;
        newest["data/new folder/new file.txt"] = "new 1.05";
    }

    // Serves the tree and runs one update of the game folder against it.
    void RunUpdate() {
        temp.MakeFolder("server");
        ASSERT_TRUE(datakit::WriteUpdateTree(temp / "server", tree));
        for (const std::string& f : extraServerFiles) temp.Put("server/" + f, extraBytes[f]);
        testsupport::LocalFtpServer server(temp / "server", temp.Path(), 60);
        ASSERT_GT(server.Port(), 0) << temp.Get("ftp.log");
        CUpdater updater(platform::CreateCurlFtpClient(), &status, {"Quarby_Core.exe", "ZelqFixer.exe"});
        updater.Connect(server.Login());
        updater.Update("\\Quarby\\Updater", temp / "game");
        updater.Disconnect();
        EXPECT_TRUE(status.ok) << status.text;
    }

    testsupport::TempFolder temp;
    datakit::UpdateTree tree;
    Tree installed, newest;
    std::vector<std::string> extraServerFiles;
    std::map<std::string, std::string> extraBytes;
    RecordingStatus status;
};

// A server that goes quiet half-way through a file: the update, on its own thread, ends soon after
// it is stopped, long before the stall limit, and leaves the installation as it was.
TEST_F(UpdaterFtpTest, AStoppedUpdateEndsAtOnceAgainstAStallingServer) {
    tree.files.push_back({105, "data/big.stall.bin", Bytes(std::string(300000, 's')), false});
    temp.MakeFolder("server");
    ASSERT_TRUE(datakit::WriteUpdateTree(temp / "server", tree));
    testsupport::LocalFtpServer server(temp / "server", temp.Path(), 60);
    ASSERT_GT(server.Port(), 0) << temp.Get("ftp.log");
    UpdateRequest request;
    request.login = {"127.0.0.1", server.Port(), testsupport::LocalFtpServer::kUser,
                     testsupport::LocalFtpServer::kPassword, 5, 30};
    request.updateFolder = "\\Quarby\\Updater";
    request.localFolder = temp / "game";
    CUpdateJob job;
    ASSERT_TRUE(job.Start(platform::CreateCurlFtpClient(), request));
    // The transfer has begun once its partial file holds bytes.
    const std::string partial = temp / "game/.update/fetch/data/.big.stall.bin.105.part";
    for (int i = 0; i < 1500 && (!fs::exists(partial) || fs::file_size(partial) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_TRUE(job.Running());
    const auto stopped = std::chrono::steady_clock::now();
    job.Stop();
    ASSERT_TRUE(job.Wait(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    job.DeliverTo(status);
    EXPECT_NE(status.text.find("Update Aborted!"), std::string::npos) << status.text;
    EXPECT_TRUE(status.ok);
    // Nothing of the server's stays.
    EXPECT_EQ(ReadTree(temp / "game"), installed) << status.text;
}

TEST_F(UpdaterFtpTest, TheInstallationEndsExactlyAtTheNewestVersion) {
    RunUpdate();
    EXPECT_EQ(ReadTree(temp / "game"), newest) << status.text;
    EXPECT_NE(status.text.find("Update Complete."), std::string::npos) << status.text;
}

TEST_F(UpdaterFtpTest, AHostileListingWritesNothingOutsideTheFolder) {
    extraServerFiles = {"Quarby/Updater/version105/.hostile", "Quarby/Updater/version105/data/.hostile"};
    RunUpdate();
    EXPECT_EQ(ReadTree(temp / "game"), newest) << status.text;
    for (const auto& e : fs::recursive_directory_iterator(temp.Path()))
        EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
}

TEST_F(UpdaterFtpTest, AConnectionDroppedHalfWayLeavesTheInstalledFilesWhole) {
    std::string large(3'000'000, 'x');
    tree.files.push_back({105, "data/large.drop.bin", Bytes(large), false});
    RunUpdate();
    EXPECT_NE(status.text.find("Update Aborted!"), std::string::npos) << status.text;
    // Nothing was installed, and nothing fetched is left.
    EXPECT_EQ(ReadTree(temp / "game"), installed) << status.text;
}

TEST_F(UpdaterFtpTest, ATruncatedPackedFileStopsTheWholeUpdate) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PackDlz(Bytes(std::string(50000, 'z')), packed));
    packed.resize(packed.size() / 2);
    extraServerFiles = {"Quarby/Updater/version105/data/b.bin.dlz.105"};
    extraBytes[extraServerFiles[0]] = std::string(packed.begin(), packed.end());
    RunUpdate();
    EXPECT_NE(status.text.find("The file data/b.bin.dlz.105 is damaged"), std::string::npos) << status.text;
    // Nothing else went in either; the next update fetches 1.04 and 1.05 again.
    EXPECT_EQ(ReadTree(temp / "game"), installed) << status.text;
}

TEST_F(UpdaterFtpTest, AnInstallationNewerThanTheServersIsLeftAsItIs) {
    temp.Put("game/version.106", "");
    const Tree before = ReadTree(temp / "game");
    RunUpdate();
    EXPECT_EQ(ReadTree(temp / "game"), before);
    EXPECT_NE(status.text.find("You already have the latest version."), std::string::npos) << status.text;
}

}  // namespace
