#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Window.h"
#include "tests/support/TempFolder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

// Sets (or with nullopt unsets) an environment variable until the object goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The program folder is the working directory; the runtime folder is a private one of the test's.
class InstanceFolder : public ::testing::Test {
protected:
    void SetUp() override { m_program.MakeCurrent(); }
    void TearDown() override { ResetWindowSystem(); }
    TempFolder m_runtime;  // mkdtemp makes it 0700
    ScopedEnv m_xdg{"XDG_RUNTIME_DIR", m_runtime.Path()};
    TempFolder m_program;
};

TEST_F(InstanceFolder, SecondStartAsksTheFirstToComeToTheFront) {
    SingleInstance first;
    ASSERT_EQ(first.Acquire("RiverEvo"), SingleInstance::Result::First);
    EXPECT_FALSE(first.PollRaiseRequest());
    // Lock and socket are the runtime folder's; the program folder is left as it is.
    EXPECT_EQ(m_runtime.Names().size(), 2u);
    EXPECT_TRUE(m_program.Names().empty());

    SingleInstance second;
    EXPECT_EQ(second.Acquire("RiverEvo"), SingleInstance::Result::AlreadyRunning);
    EXPECT_FALSE(second.Held());

    // The first one's pump raises its window.
    SetDisplayBackend(CreateNullDisplayBackend());
    ASSERT_NE(CreateMainWindow("RiverEvo", 640, 480, nullptr), nullptr);
    SetRaiseRequestPoller([&first] { return first.PollRaiseRequest(); });
    PumpEvents();
    EXPECT_TRUE(GetNullDisplayState()->raised);

    // Once the first lets go, nothing of it stays and a new start runs.
    first.Release();
    EXPECT_TRUE(m_runtime.Names().empty());
    SingleInstance third;
    EXPECT_EQ(third.Acquire("RiverEvo"), SingleInstance::Result::First);
}

TEST_F(InstanceFolder, ReadOnlyProgramFolderStillCounts) {
    ASSERT_EQ(chmod(m_program.Path().c_str(), 0555), 0);
    SingleInstance first;
    ASSERT_EQ(first.Acquire("RiverEvo"), SingleInstance::Result::First);
    SingleInstance second;
    EXPECT_EQ(second.Acquire("RiverEvo"), SingleInstance::Result::AlreadyRunning);
    EXPECT_TRUE(first.PollRaiseRequest());
    EXPECT_TRUE(m_program.Names().empty());
}

TEST_F(InstanceFolder, OneFolderByAnyPathOthersApart) {
    SingleInstance first;
    ASSERT_EQ(first.Acquire("RiverEvo"), SingleInstance::Result::First);

    // The same folder reached through a link is the same copy.
    TempFolder elsewhere;
    const std::string link = elsewhere / "link";
    ASSERT_EQ(symlink(m_program.Path().c_str(), link.c_str()), 0);
    std::filesystem::current_path(link);
    SingleInstance viaLink;
    EXPECT_EQ(viaLink.Acquire("RiverEvo"), SingleInstance::Result::AlreadyRunning);

    // A copy in another folder runs beside it.
    std::filesystem::current_path(elsewhere.Path());
    SingleInstance other;
    EXPECT_EQ(other.Acquire("RiverEvo"), SingleInstance::Result::First);
    std::filesystem::current_path(m_program.Path());
}

// Without a usable runtime folder the lock goes to a private per-user folder under the temporary
// folder; one that is not private is not trusted.
TEST(InstanceRuntimeFolder, FallsBackToAPrivateFolderOfTheUsers) {
    TempFolder program;
    program.MakeCurrent();
    TempFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.Path());
    tmp.MakeFolder("open");
    ASSERT_EQ(chmod((tmp / "open").c_str(), 0777), 0);
    ASSERT_EQ(symlink(tmp.Path().c_str(), (tmp / "link").c_str()), 0);
    const std::string own = tmp / ("RiverEvo-" + std::to_string(geteuid()));

    for (std::optional<std::string> xdg : {std::optional<std::string>(), std::optional(tmp / "missing"),
                                           std::optional(tmp / "open"), std::optional(tmp / "link"),
                                           std::optional<std::string>("relative")}) {
        SCOPED_TRACE(xdg.value_or("<unset>"));
        ScopedEnv env("XDG_RUNTIME_DIR", xdg);
        SingleInstance first, second;
        ASSERT_EQ(first.Acquire("RiverEvo"), SingleInstance::Result::First);
        EXPECT_EQ(second.Acquire("RiverEvo"), SingleInstance::Result::AlreadyRunning);
        EXPECT_EQ(ModeOf(own) & 07777, 0700u);
        EXPECT_FALSE(std::filesystem::is_empty(own));
        EXPECT_TRUE(std::filesystem::is_empty(tmp / "open"));
    }

    ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    SingleInstance shared;
    EXPECT_EQ(shared.Acquire("RiverEvo"), SingleInstance::Result::Failed);
    ASSERT_EQ(rmdir(own.c_str()), 0);
    ASSERT_EQ(symlink((tmp / "open").c_str(), own.c_str()), 0);
    EXPECT_EQ(shared.Acquire("RiverEvo"), SingleInstance::Result::Failed);
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "open"));
}

}  // namespace
