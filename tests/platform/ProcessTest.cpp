// Starting programs without a shell, and the tests of who may change a program file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Process.h"
#include "tests/support/TempFolder.h"

namespace {

// StartProgram returns 0 once the program is started and otherwise an errno value, which the
// failing cases compare directly.
TEST(Process, ProgramsStartWithTheirArgumentsAsGivenAndFailuresSayWhy) {
    testsupport::TempFolder temp;
    temp.Put("note.sh", "#!/bin/sh\necho \"$1\" > \"$2\"\n");
    ASSERT_EQ(chmod((temp / "note.sh").c_str(), 0755), 0);
    // Shell characters reach the program as they are.
    const std::string word = "a; rm -rf $HOME `x` *";
    ASSERT_EQ(platform::StartProgram(temp / "note.sh", {word, temp / "out.txt"}), 0);
    // The start does not wait for the script to finish, so its output is polled for up to 200
    // times 10 ms, about two seconds.
    for (int i = 0; i < 200 && temp.Get("out.txt").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(temp.Get("out.txt"), word + "\n");
    platform::ReapStartedPrograms();

    EXPECT_EQ(platform::StartProgram(temp / "missing"), ENOENT);
    temp.Put("plain.txt", "text");
    EXPECT_EQ(platform::StartProgram(temp / "plain.txt"), EACCES);
    temp.MakeFolder("folder");
    // A folder is refused with the same error as a file without the execute bit.
    EXPECT_EQ(platform::StartProgram(temp / "folder"), EACCES);
}

TEST(Process, OnlyItsOwnerMayChangeAProtectedFile) {
    testsupport::TempFolder temp;
    temp.Put("p", "x");
    const std::string p = temp / "p";
    const struct {
        mode_t mode;
        bool protectedFile;
        bool executable;
    } cases[] = {{0755, true, true}, {0644, true, false}, {0775, false, true}, {0757, false, true}, {0600, true, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
        EXPECT_EQ(platform::IsProtectedRegularFile(p), c.protectedFile) << std::oct << c.mode;
        EXPECT_EQ(platform::HasExecuteBit(p), c.executable) << std::oct << c.mode;
    }
    temp.MakeFolder("d");
    EXPECT_FALSE(platform::IsProtectedRegularFile(temp / "d"));
    EXPECT_FALSE(platform::IsProtectedRegularFile(temp / "none"));
}

}  // namespace
