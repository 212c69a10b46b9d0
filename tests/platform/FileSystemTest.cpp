/*
 * Runs the file layer against real files in temporary folders. Paths in any case and with either
 * slash are matched to the spelling on disk by ResolvePath, which keeps folder listings in a
 * cache; the tests then read, write, delete and search through such paths. Changes made through
 * the layer are seen at once, while changes made past it call for InvalidatePathCache. The file
 * size limit, its signal handler and the working folder belong to the whole process, so a change
 * left behind would reach later tests.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A failed read gives a marker text, so it cannot pass for an empty file in a comparison.
std::string ReadText(const std::string& path) {
    std::vector<uint8_t> b;
    if (!ReadWholeFile(path, b)) return "<unreadable>";
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(FileSystemPaths, ResolvesEveryComponentWithoutRegardToCase) {
    TempFolder t;
    t.Put("Data/UI/Main.bin", "m");
    InvalidatePathCache();
    const std::string base = t.Path();

    EXPECT_EQ(NormalizeSlashes("a\\b/c\\"), "a/b/c/");
    // Data, UI and Main.bin are each corrected to the spelling on disk, with forward slashes. In
    // the next call the doubled slash also collapses into one.
    EXPECT_EQ(ResolvePath(base + "\\data\\ui\\MAIN.BIN"), base + "/Data/UI/Main.bin");
    EXPECT_EQ(ResolvePath(base + "/DATA//Ui/main.bin"), base + "/Data/UI/Main.bin");
    // What does not exist is kept as given after the existing prefix.
    EXPECT_EQ(ResolvePath(base + "/data/ui/New/File.TXT"), base + "/Data/UI/New/File.TXT");
    EXPECT_EQ(ResolvePath(base + "/data/ui/"), base + "/Data/UI/");
    EXPECT_TRUE(FileExists(base + "\\DATA\\ui\\main.BIN"));
    EXPECT_FALSE(FileExists(base + "/data/ui"));
    EXPECT_TRUE(DirectoryExists(base + "/data/UI"));
    EXPECT_FALSE(DirectoryExists(base + "/data/ui/main.bin"));
    EXPECT_EQ(FileSize(base + "/data/ui/MAIN.bin"), 1);
    EXPECT_EQ(FileSize(base + "/data/ui/nothing.bin"), -1);
}

TEST(FileSystemPaths, ExactSpellingWinsOverACaseFoldedOne) {
    TempFolder t;
    t.Put("abc/x", "lower");
    t.Put("ABC/x", "upper");
    t.Put("Abc/x", "mixed");
    InvalidatePathCache();
    EXPECT_EQ(ReadText(t / "Abc/x"), "mixed");
    EXPECT_EQ(ReadText(t / "ABC/x"), "upper");
    // No exact match: the first case-folded one in listing order, the same every time.
    std::string folded = ResolvePath(t / "aBC/x");
    // Of ABC, Abc and abc, ABC comes first in byte order, as capitals have the lower codes.
    EXPECT_EQ(folded, t / "ABC/x");
    EXPECT_EQ(ResolvePath(t / "aBC/x"), folded);
}

TEST(FileSystemPaths, CachedListingsFollowChangesOnDisk) {
    TempFolder t;
    t.Put("Folder/a.txt", "a");
    InvalidatePathCache();
    EXPECT_TRUE(FileExists(t / "folder/A.TXT"));  // the listing of t is now cached

    // Written through the layer: seen at once.
    ASSERT_TRUE(WriteWholeFile(t / "Folder/Second.txt", Bytes("2")));
    EXPECT_EQ(ResolvePath(t / "FOLDER/SECOND.TXT"), t / "Folder/Second.txt");
    ASSERT_TRUE(DeleteFile(t / "folder/second.txt"));
    EXPECT_FALSE(FileExists(t / "folder/second.txt"));

    // Changed behind the layer's back: renamed folder in another case.
    std::filesystem::rename(t / "Folder", t / "FOLDER2");
    InvalidatePathCache();
    EXPECT_EQ(ResolvePath(t / "folder2/a.txt"), t / "FOLDER2/a.txt");
}

TEST(FileSystemFiles, WholeFileRoundTripAndReplace) {
    TempFolder t;
    // Starts filled, so the check after the failed read shows that old bytes are cleared and
    // cannot be taken for file data.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(ReadWholeFile(t / "missing.bin", out));
    EXPECT_TRUE(out.empty());

    std::vector<uint8_t> big(300000);
    // i * 7 alone repeats every 256 bytes. Adding i / 251 shifts it: byte 0 is 0 but byte 256 is
    // 1793 % 256 = 1, so a block repeated or left out would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 251);
    ASSERT_TRUE(WriteWholeFile(t / "f.bin", big));
    ASSERT_TRUE(ReadWholeFile(t / "F.BIN", out));
    EXPECT_EQ(out, big);

    // Replacing through another spelling keeps one file of the disk's name.
    ASSERT_TRUE(WriteWholeFile(t / "F.Bin", Bytes("short")));
    EXPECT_EQ(t.Names(), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(t.Get("f.bin"), "short");

    ASSERT_TRUE(WriteWholeFile(t / "empty", nullptr, 0));
    ASSERT_TRUE(ReadWholeFile(t / "empty", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadWholeFile(t.Path(), out));  // a folder is not a file
}

TEST(FileSystemFiles, ReplacingKeepsTheFilesPermissions) {
    TempFolder t;
    t.Put("script.sh", "old");
    // A newly created file would not normally get 0750, so finding it afterwards shows that the
    // mode was carried over to the new contents.
    chmod((t / "script.sh").c_str(), 0750);
    ASSERT_TRUE(WriteWholeFile(t / "script.sh", Bytes("new")));
    struct stat st {};
    ASSERT_EQ(stat((t / "script.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(FileSystemFiles, FailedWritesLeaveTheOldFileAndNoLeftovers) {
    TempFolder t;
    t.Put("keep.txt", "old contents");
    t.Put("readonly.txt", "locked");
    chmod((t / "readonly.txt").c_str(), 0444);
    t.Put("notafolder", "x");
    std::filesystem::create_directories(t / "adir");

    // Each failure says why, for the player to be told.
    const std::pair<std::string, WriteFailure> refused[] = {
        {t / "readonly.txt", WriteFailure::ReadOnly},      {t / "nosuchfolder/a.txt", WriteFailure::NoFolder},
        {t / "notafolder/a.txt", WriteFailure::NoFolder}, {t / "adir", WriteFailure::NotAFile},
        {t.Path() + "/", WriteFailure::NotAFile},
    };
    // A parent that is missing and a parent that is a plain file both count as NoFolder. A folder
    // as the target, or a path ending in a slash, counts as NotAFile.
    for (const auto& [path, why] : refused) {
        EXPECT_FALSE(WriteWholeFile(path, Bytes("new"))) << path;
        EXPECT_EQ(LastWriteFailure(), why) << path;
    }

    // The disk refuses the data part way: a file size limit below the new contents.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Once ignored, the
    // write fails with an error that the layer can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because an unprivileged process cannot raise a lowered hard
    // limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool wrote = WriteWholeFile(t / "KEEP.txt", std::vector<uint8_t>(100000, 'z'));
    // Restored before any check, since the limit covers every file this process writes, test
    // output included.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(LastWriteFailure(), WriteFailure::NoSpace);
    ASSERT_TRUE(WriteWholeFile(t / "keep.txt", Bytes("old contents")));
    EXPECT_EQ(LastWriteFailure(), WriteFailure::None);

    EXPECT_EQ(t.Get("keep.txt"), "old contents");
    EXPECT_EQ(t.Get("readonly.txt"), "locked");
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"adir", "keep.txt", "notafolder", "readonly.txt"}));
}

TEST(FileSystemFiles, UnwritableFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
    TempFolder t;
    t.Put("ro/keep.txt", "old");
    // 0555 bars new entries in the folder but leaves keep.txt itself writable. The write must
    // still fail and not fall back to overwriting the file in place.
    chmod((t / "ro").c_str(), 0555);
    EXPECT_FALSE(WriteWholeFile(t / "ro/keep.txt", Bytes("new")));
    EXPECT_EQ(t.Get("ro/keep.txt"), "old");
    EXPECT_EQ(t.Names("ro"), std::vector<std::string>{"keep.txt"});
}

TEST(FileSystemFolders, CreateRemoveAndDelete) {
    TempFolder t;
    EXPECT_TRUE(CreateDirectory(t / "Saves"));
    EXPECT_TRUE(CreateDirectory(t / "SAVES"));  // already there under another spelling
    EXPECT_EQ(t.Names(), std::vector<std::string>{"Saves"});
    // Only the last folder of a path is created. Success means that a folder is there afterwards,
    // so a plain file of that name is a failure.
    EXPECT_FALSE(CreateDirectory(t / "missing/child"));
    t.Put("file", "x");
    EXPECT_FALSE(CreateDirectory(t / "file"));

    ASSERT_TRUE(WriteWholeFile(t / "saves/a.sav", Bytes("a")));
    EXPECT_FALSE(RemoveDirectory(t / "saves"));  // not empty
    EXPECT_FALSE(DeleteFile(t / "saves"));       // a folder is not deleted as a file
    ASSERT_TRUE(WriteWholeFile(t / "saves/locked.sav", Bytes("l")));
    chmod((t / "Saves/locked.sav").c_str(), 0444);
    // POSIX lets a file be unlinked whenever its folder is writable, whatever the file's own mode,
    // so this refusal has to come from a check in the layer.
    EXPECT_FALSE(DeleteFile(t / "saves/LOCKED.sav"));  // read-only
    EXPECT_TRUE(t.Has("Saves/locked.sav"));
    chmod((t / "Saves/locked.sav").c_str(), 0644);
    EXPECT_TRUE(DeleteFile(t / "saves/LOCKED.sav"));
    EXPECT_TRUE(DeleteFile(t / "SAVES/A.SAV"));
    EXPECT_FALSE(DeleteFile(t / "SAVES/A.SAV"));
    EXPECT_TRUE(RemoveDirectory(t / "saves"));
    EXPECT_FALSE(DirectoryExists(t / "Saves"));
    EXPECT_FALSE(RemoveDirectory(t / "Saves"));
}

TEST(FileSystemFolders, WorkingDirectoryAndProgramFolder) {
    TempFolder t;
    std::filesystem::create_directories(t / "Work");
    std::string before = GetCurrentDirectory();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(SetCurrentDirectory(t / "work"));
    // The system reports the working folder with links resolved, so the expected path is made
    // canonical in case the temporary folder lies behind a link.
    EXPECT_EQ(GetCurrentDirectory(), std::filesystem::canonical(t / "Work").string());
    ASSERT_TRUE(WriteWholeFile("Here.txt", Bytes("h")));
    EXPECT_TRUE(FileExists("here.TXT"));
    EXPECT_FALSE(SetCurrentDirectory(t / "nowhere"));
    ASSERT_TRUE(SetCurrentDirectory(before));

    std::string program = GetProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.back(), '/');
    EXPECT_TRUE(FileExists(program + "/test_platform"));
}

TEST(FileSystemSearch, WindowsWildcards) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "anything.txt", true},
        {"*", "noext", true},
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"*.txt", "Notes.TXT", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", "txt", false},
        {"*.", "player1", true},
        {"*.", "a.prf", false},
        {"*.", ".", true},
        {"*.", "..", true},
        {"crash*.wav", "CRASH10.wav", true},
        {"crash*.wav", "crash.wav", true},
        {"crash*.wav", "crash1.ogg", false},
        {"foo.*", "foo", true},
        {"foo.*", "foo.bar", true},
        {"foo.*", "foobar", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "a.c", false},
        {"???.txt", "a.txt", true},
        {"???.txt", "abcd.txt", false},
        {"file?.*", "file1.dat", true},
        {"file?.*", "file", true},
        {"*.3", "patch.3", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"", "", true},
        {"", "a", false},
        {"abc", "ABC", true},
        {"abc", "abd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << '"' << c.pattern << "\" vs \"" << c.name << '"';
}

TEST(FileSystemSearch, FindsMatchingEntriesInFolderOrder) {
    TempFolder t;
    t.Put("Profiles/bob/bob.prf", "12345");
    t.Put("Profiles/Alice/alice.prf", "1");
    t.Put("Profiles/notes.txt", "n");
    t.Put("Profiles/_extra/x", "");
    InvalidatePathCache();

    // The three folders have no extension and match beside "." and "..", while notes.txt drops
    // out.
    auto found = FindFiles(t.Path() + "\\profiles\\*.");
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(f.name);
    // "." and ".." first, then by name as the original search orders them ('_' after letters).
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alice", "bob", "_extra"}));
    for (auto& f : found) EXPECT_TRUE(f.isDirectory) << f.name;

    auto prf = FindFiles(t / "PROFILES/BOB/*.PRF");
    ASSERT_EQ(prf.size(), 1u);
    EXPECT_EQ(prf[0].name, "bob.prf");
    EXPECT_FALSE(prf[0].isDirectory);
    EXPECT_EQ(prf[0].size, 5u);

    EXPECT_TRUE(prf[0].isFile);
    EXPECT_FALSE(prf[0].isLink);

    // A link tells what it leads to and that it is one; a pipe is no plain file.
    ASSERT_EQ(symlink((t / "Profiles/bob").c_str(), (t / "Profiles/bob.lnk").c_str()), 0);
    ASSERT_EQ(symlink((t / "gone").c_str(), (t / "Profiles/broken.lnk").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "Profiles/pipe.lnk").c_str(), 0644), 0);
    InvalidatePathCache();
    const auto links = FindFiles(t / "profiles/*.lnk");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_TRUE(links[0].isLink && links[0].isDirectory && !links[0].isFile) << links[0].name;
    EXPECT_TRUE(links[1].isLink && !links[1].isDirectory && !links[1].isFile) << links[1].name;
    EXPECT_TRUE(!links[2].isLink && !links[2].isDirectory && !links[2].isFile) << links[2].name;

    EXPECT_EQ(FindFiles(t / "profiles/NOTES.TXT").size(), 1u);
    EXPECT_TRUE(FindFiles(t / "profiles/*.sav").empty());
    EXPECT_TRUE(FindFiles(t / "nowhere/*.*").empty());
    EXPECT_TRUE(FindFiles(t / "profiles/").empty());
}

TEST(FileSystemFiles, PartialReadsAndMapping) {
    TempFolder t;
    t.Put("Pack.bin", "0123456789");
    File f;
    EXPECT_FALSE(f.OpenRead(t / "missing"));
    EXPECT_FALSE(f.OpenRead(t.Path()));
    ASSERT_TRUE(f.OpenRead(t / "pack.BIN"));
    EXPECT_EQ(f.Size(), 10);
    char buf[8] = {};
    ASSERT_TRUE(f.Seek(6));
    // Asks for 8 bytes with 4 left. A short count is no error, 0 marks the end, and -1 is what a
    // closed file gives.
    EXPECT_EQ(f.Read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);
    EXPECT_TRUE(f.Seek(100));  // past the end is allowed; reads there give nothing
    EXPECT_EQ(f.Read(buf, 1), 0);

    // Moving hands the open file to its new owner and leaves f closed.
    File moved = std::move(f);
    EXPECT_FALSE(f.IsOpen());
    ASSERT_TRUE(moved.Seek(0));
    EXPECT_EQ(moved.Read(buf, 3), 3);
    moved.Close();
    EXPECT_EQ(moved.Read(buf, 3), -1);

    MappedFile m;
    ASSERT_TRUE(m.Open(t / "PACK.bin"));
    ASSERT_EQ(m.Size(), 10u);
    EXPECT_EQ(std::memcmp(m.Data(), "0123456789", 10), 0);
    t.Put("empty", "");
    // m is opened again without closing it first. An empty file is a success of size 0, though
    // mmap refuses a length of 0, and the failed open after it must leave no pointer behind.
    ASSERT_TRUE(m.Open(t / "empty"));
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_FALSE(m.Open(t / "missing"));
    EXPECT_EQ(m.Data(), nullptr);
}

TEST(FileSystemFiles, NonRegularFilesFailAtOnce) {
    TempFolder t;
    // Opening a FIFO without a writer would block for ever; a device is no data file either.
    ASSERT_EQ(mkfifo((t / "Main.bin").c_str(), 0600), 0);
    t.MakeFolder("Sub.bin");
    InvalidatePathCache();
    for (const std::string& path : {t / "main.BIN", std::string("/dev/null"), t / "sub.bin"}) {
        SCOPED_TRACE(path);
        File f;
        EXPECT_FALSE(f.OpenRead(path));
        std::vector<uint8_t> bytes{1};
        EXPECT_FALSE(ReadWholeFile(path, bytes));
        EXPECT_TRUE(bytes.empty());
        MappedFile m;
        EXPECT_FALSE(m.Open(path));
        // The INI reader treats such a path like an absent file and gives the caller's default.
        EXPECT_EQ(GetProfileString("a", "b", "default", path), "default");
        EXPECT_EQ(FileSize(path), -1);
    }
    // Nor is a FIFO replaced or written through.
    EXPECT_FALSE(WriteWholeFile(t / "Main.bin", Bytes("x")));
    EXPECT_FALSE(WriteProfileString("a", "b", "c", t / "Main.bin"));
}

TEST(FileSystemFiles, StaleTemporariesOfOurNamingGo) {
    TempFolder t;
    // A pid that surely ended: a child that has been waited for.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and buffered output copied from the parent, so the child
    // cannot repeat parts of the test run.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child remains as a zombie whose pid still counts as in use.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), self = std::to_string(getpid());
    const std::string live = std::to_string(getppid());

    // The form is a dot, the file's name, the writer's pid, a counter and ".tmp". With pid 4321,
    // ".Pro.file.v2.4321.17.tmp" belongs to "Pro.file.v2": the name may hold dots itself, so pid
    // and counter are the last two parts before ".tmp".
    const std::vector<std::string> stale = {
        ".settings.dat." + dead + ".0.tmp",
        ".Pro.file.v2." + dead + ".17.tmp",
    };
    // Each of these misses the form or carries the pid of a process that still runs, so it must
    // survive.
    const std::vector<std::string> kept = {
        ".settings.dat." + self + ".0.tmp",        // this process may still be writing it
        ".settings.dat." + live + ".0.tmp",        // so may a running one
        "settings.dat." + dead + ".0.tmp",         // not hidden
        ".settings.dat." + dead + ".0.tmp.bak",    // not ending in ".tmp"
        ".settings.dat." + dead + ".TMP",          // no counter, other case
        ".settings.dat." + dead + ".tmp",          // no counter
        ".settings.dat.0" + dead + ".0.tmp",       // not a number as we write it
        ".settings.dat.x" + dead + ".0.tmp",       // the pid not on its own
        "." + dead + ".0.tmp",                     // no name
        ".settings.dat",
        "notes.tmp",
    };
    for (const auto& n : stale) t.Put(n, "partial");
    for (const auto& n : kept) t.Put(n, "keep");
    // A folder or a link of that name is not a leftover of ours.
    t.MakeFolder(".folder." + dead + ".0.tmp");
    // The target does not exist in this folder, so the check below asks about the link itself and
    // not what it leads to.
    ASSERT_EQ(symlink("settings.dat", (t / (".link." + dead + ".0.tmp")).c_str()), 0);
    InvalidatePathCache();

    EXPECT_EQ(RemoveStaleTemporaryFiles(t.Path()), stale.size());
    for (const auto& n : stale) EXPECT_FALSE(t.Has(n)) << n;
    for (const auto& n : kept) EXPECT_EQ(t.Get(n), "keep") << n;
    EXPECT_TRUE(t.Has(".folder." + dead + ".0.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(t / (".link." + dead + ".0.tmp")));
    EXPECT_EQ(RemoveStaleTemporaryFiles(t.Path()), 0u);

    // The working folder is meant by "".
    t.Put(stale[0], "partial");
    t.MakeCurrent();
    EXPECT_EQ(RemoveStaleTemporaryFiles(""), 1u);
    EXPECT_FALSE(t.Has(stale[0]));
}
