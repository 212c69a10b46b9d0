// The updater cut short and the updater against a hostile server, each run in a child process
// with the real FTP client against a server on this machine: a kill at any moment leaves the old
// version or the new one whole once the launcher starts again, the next update brings what is
// missing, the player's files keep every byte, and no server mode (a listing without end, sizes
// that lie, names that are no version or no file) makes the updater grow or fill the disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/UpdateStaging.h"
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

constexpr long kMemoryLimitKb = 200 * 1024;


std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The step at which the child kills itself, and how many it has passed.
int g_killAt = 0;
int g_steps = 0;
void CountOrKill(const char*) {
    if (++g_steps == g_killAt) kill(getpid(), SIGKILL);
}

struct ChildEnd {
    int signal = 0;
    int exitCode = -1;
    long maxRssKb = 0;
};

// Runs fn in a child process with a ceiling on its address space (a fault cannot take the
// machine's memory) and on the size of each file it writes; waits for it, or kills it when
// killWhen says so.
// The address sanitizer reserves far more address space than any ceiling leaves it, and its
// shadow and quarantine count in a child's peak: its build sets no ceiling and weighs no peak.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWithoutAddressSanitizer = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kWithoutAddressSanitizer = false;
#else
constexpr bool kWithoutAddressSanitizer = true;
#endif
#else
constexpr bool kWithoutAddressSanitizer = true;
#endif

template <class Fn, class Kill>
ChildEnd InChild(Fn fn, Kill killWhen) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30}, file{rlim_t(64) << 20, rlim_t(64) << 20};
        if (kWithoutAddressSanitizer) setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_FSIZE, &file);
        signal(SIGXFSZ, SIG_IGN);
        // Nothing of the test program may go on in the child, whatever happens in it.
        try {
            fn();
        } catch (...) {
            _exit(3);
        }
        std::fflush(nullptr);
        _exit(0);
    }
    ChildEnd end;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (killWhen()) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    end.maxRssKb = usage.ru_maxrss;
    return end;
}

template <class Fn>
ChildEnd InChild(Fn fn) {
    return InChild(fn, [] { return false; });
}

class UpdaterCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::LocalFtpServer::Python().empty()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
        installed = {{"version.103", ""},
                     {"readme.txt", "readme 1.03"},
                     {"data/a.bin", "a 1.03"},
                     {"data/b.bin", "b 1.03"},
                     {"data/deep/parks.dat", "p 1.03"},
                     // What the player made.
                     {"settings.dat", std::string("\x01\x02settings", 10)},
                     {"profiles/Bob/profile.dat", "Bob's profile"},
                     {"profiles/Bob/mypark.sav", std::string(300, 'm')}};
        std::string big;
        for (int i = 0; i < 200000; ++i) big += char('a' + (i * 31 + i / 7) % 26);
        tree.versions = {101, 102, 103, 104, 105};
        tree.notes = "Notes for 1.05\r\n";
        tree.files = {{104, "readme.txt", Bytes("readme 1.04"), false},
                      {105, "readme.txt", Bytes("readme 1.05"), false},
                      {104, "data/a.bin", Bytes("a 1.04"), false},
                      {105, "data/b.bin", Bytes("b 1.05"), true},
                      {105, "data/deep/parks.dat", Bytes(big), true},
                      {105, "data/new folder/new file.txt", Bytes("new 1.05"), false},
                      // A server that would overwrite what the player made.
                      {105, "profiles/Bob/mypark.sav", Bytes("8 bytes!"), false},
                      {105, "settings.dat", Bytes("server settings"), true}};
        newest = installed;
        for (const char* marker : {"version.101", "version.102", "version.104", "version.105"}) newest[marker] = "";
        newest["update.txt"] = "Notes for 1.05\r\n";
        newest["readme.txt"] = "readme 1.05";
        newest["data/a.bin"] = "a 1.04";
        newest["data/b.bin"] = "b 1.05";
        newest["data/deep/parks.dat"] = big;
        newest["data/new folder/new file.txt"] = "new 1.05";
    }

    void ResetGame() {
        fs::remove_all(temp / "game");
        for (const auto& [path, text] : installed) temp.Put("game/" + path, text);
    }

    // Serves the tree (with extra files) from its own folder.
    std::unique_ptr<testsupport::LocalFtpServer> Serve(const std::string& name,
                                                       const std::map<std::string, std::string>& extra = {}) {
        temp.MakeFolder(name);
        EXPECT_TRUE(datakit::WriteUpdateTree(temp / name, tree));
        for (const auto& [path, bytes] : extra) temp.Put(name + "/" + path, bytes);
        temp.MakeFolder(name + "-run");
        auto server = std::make_unique<testsupport::LocalFtpServer>(temp / name, temp / name + "-run", 300);
        return server;
    }

    // One update of the game folder as the launcher's Update button runs it; the status text goes
    // to status.txt.
    void Update(const testsupport::LocalFtpServer& server) {
        testsupport::RecordingStatus status;
        {
            CUpdater updater(platform::CreateCurlFtpClient(), &status, {"Quarby_Core.exe", "ZelqFixer.exe"});
            updater.Connect(server.Login());
            updater.Update("\\Quarby\\Updater", temp / "game");
            updater.Disconnect();
        }
        std::ofstream(temp / "status.txt", std::ios::binary) << status.text;
    }
    std::string Status() const { return ReadText(temp / "status.txt"); }

    testsupport::TempFolder temp;
    datakit::UpdateTree tree;
    Tree installed, newest;
};

// A kill while a file is arriving: nothing of the update counts as installed, and the next update
// brings all of it.
TEST_F(UpdaterCrashTest, AKillDuringADownloadLeavesTheUpdateForTheNextCheck) {
    tree.files.push_back({105, "data/big.stall.bin", Bytes(std::string(300000, 's')), false});
    auto stalling = Serve("stalling");
    ASSERT_GT(stalling->Port(), 0);
    ResetGame();
    const auto arriving = [&] {
        for (const auto& e : fs::recursive_directory_iterator(temp / "game"))
            if (e.path().filename().string().find("big.stall.bin.105.part") != std::string::npos && fs::file_size(e.path()) > 0)
                return true;
        return false;
    };
    const ChildEnd end = InChild([&] { Update(*stalling); }, arriving);
    ASSERT_EQ(end.signal, SIGKILL);
    tree.files.pop_back();
    auto good = Serve("good");
    ASSERT_GT(good->Port(), 0);
    ASSERT_TRUE(CUpdater::RecoverInterrupted(temp / "game"));
    EXPECT_EQ(ReadTree(temp / "game"), installed);
    Update(*good);
    EXPECT_EQ(ReadTree(temp / "game"), newest) << Status();
    EXPECT_NE(Status().find("Update Complete."), std::string::npos) << Status();
}

// Every step of an update, the child killed there: after the next start the game is the old
// version or the new one, whole, with the player's files as they were; the next update ends at the
// new one.
TEST_F(UpdaterCrashTest, AKillAtAnyStepLeavesOneVersionWholeAndTheNextUpdateFinishes) {
    auto server = Serve("server");
    ASSERT_GT(server->Port(), 0);
    ResetGame();
    // How many steps a whole update takes.
    ChildEnd counted = InChild([&] {
        updatestaging::SetStepHook(CountOrKill);
        Update(*server);
        std::ofstream(temp / "steps.txt") << g_steps;
    });
    ASSERT_EQ(counted.exitCode, 0);
    ASSERT_EQ(ReadTree(temp / "game"), newest) << Status();
    const int steps = std::stoi(ReadText(temp / "steps.txt"));
    ASSERT_GT(steps, 20);
    int oldWhole = 0, newWhole = 0;
    for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
        ResetGame();
        const ChildEnd end = InChild([&] {
            g_killAt = at;
            updatestaging::SetStepHook(CountOrKill);
            Update(*server);
        });
        ASSERT_EQ(end.signal, SIGKILL);
        ASSERT_TRUE(CUpdater::RecoverInterrupted(temp / "game"));
        const Tree after = ReadTree(temp / "game");
        EXPECT_TRUE(after == installed || after == newest);
        oldWhole += after == installed;
        newWhole += after == newest;
        Update(*server);
        ASSERT_EQ(ReadTree(temp / "game"), newest) << Status();
    }
    // Both sides of the moment the installation is recorded were hit.
    EXPECT_GT(oldWhole, 0);
    EXPECT_GT(newWhole, 0);
}

// A header that announces 1 GB over 4 MB of bytes that are no packed data.
std::string Bomb() {
    std::string out(8 + (4 << 20), '\x55');
    const uint32_t unpacked = 1u << 30, packed = 4u << 20;
    for (int i = 0; i < 4; ++i) out[i] = char(unpacked >> (8 * i)), out[4 + i] = char(packed >> (8 * i));
    return out;
}

// Each hostile server mode ends the update with a reason that names what failed, leaves the game
// as it was, and keeps the launcher's memory small; no file grows past its listed size.
TEST_F(UpdaterCrashTest, AHostileServerNeitherGrowsTheUpdaterNorFillsTheDisk) {
    const struct {
        const char* mode;
        std::map<std::string, std::string> extra;
        const char* reason;
    } cases[] = {
        {"a listing without end", {{"Quarby/Updater/version105/data/.endless", ""}},
         "The server's folder /Quarby/Updater/version105/data could not be read: the listing is longer than"},
        {"a size that lies low", {{"Quarby/Updater/version105/data/big.lies.bin.105", "0123456789abcdef"}},
         "The file data/big.lies.bin.105 could not be fetched: the server sent more than the 16 bytes it listed."},
        {"a size that lies high", {{"Quarby/Updater/version105/data/big.huge.bin.105", "small"}},
         "There is not enough disk space for data/big.huge.bin.105 (1000000000000000 bytes)."},
        {"a damaged packed file that announces a gigabyte", {{"Quarby/Updater/version105/data/a.bin.dlz.105", Bomb()}},
         "The file data/a.bin.dlz.105 is too large to unpack (1073741824 bytes, at most 67108864)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto server = Serve(std::string("server-") + std::to_string(&c - cases), c.extra);
        ASSERT_GT(server->Port(), 0);
        ResetGame();
        const ChildEnd end = InChild([&] { Update(*server); });
        EXPECT_EQ(end.exitCode, 0) << "signal " << end.signal;
        if (kWithoutAddressSanitizer) {
            EXPECT_LT(end.maxRssKb, kMemoryLimitKb);
        }
        EXPECT_NE(Status().find(std::string("Error encountered -- Update Aborted!\r\n") + c.reason), std::string::npos)
            << Status();
        EXPECT_EQ(ReadTree(temp / "game"), installed);
    }
}

// Names that are no version ("version.0000105") or too long for a file are skipped: the update
// goes on and installs 1.04, and the real 1.05 is installed when it comes.
TEST_F(UpdaterCrashTest, NamesThatAreNoVersionOrNoFileAreSkipped) {
    const auto files = tree.files;
    tree.versions = {101, 102, 103, 104};
    tree.files.clear();
    for (const auto& f : files)
        if (f.version == 104) tree.files.push_back(f);
    auto server = Serve("bad", {{"Quarby/Updater/.badnames", ""}, {"Quarby/Updater/version104/.badnames", ""}});
    ASSERT_GT(server->Port(), 0);
    ResetGame();
    const ChildEnd end = InChild([&] { Update(*server); });
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_NE(Status().find("Update Complete."), std::string::npos) << Status();
    EXPECT_EQ(temp.Get("game/data/a.bin"), "a 1.04");
    EXPECT_EQ(temp.Get("game/readme.txt"), "readme 1.04");
    EXPECT_FALSE(temp.Has("game/version.0000105"));

    tree.versions = {101, 102, 103, 104, 105};
    tree.files = files;
    auto real = Serve("real");
    ASSERT_GT(real->Port(), 0);
    Update(*real);
    EXPECT_EQ(ReadTree(temp / "game"), newest) << Status();
}

}  // namespace
