// A real FTP server on 127.0.0.1 for the updater's integration test and benchmark: the Debian
// package's Python FTP server running ftp_server.py (beside this header) over a folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Ftp.h"

extern char** environ;

namespace testsupport {

class LocalFtpServer {
public:
    static constexpr const char* kUser = "UpdateMan";
    static constexpr const char* kPassword = "pillowmint";

    // The interpreter that has the server library, or empty when none has.
    static std::string Python() {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const pid_t pid = Spawn({candidate, "-c", "import pyftpdlib"}, "/dev/null");
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return candidate;
        }
        return {};
    }

    // Serves root for at most lifetimeSeconds; Port() is 0 when it did not come up within 15 s.
    LocalFtpServer(const std::string& root, const std::string& scratch, int lifetimeSeconds = 120) {
        const std::string python = Python();
        if (python.empty()) return;
        const std::string script = ScriptPath();
        const std::string portFile = scratch + "/ftp.port";
        std::filesystem::remove(portFile);
        m_pid = Spawn({python, script, root, kUser, kPassword, portFile, std::to_string(lifetimeSeconds)},
                      scratch + "/ftp.log");
        for (int i = 0; i < 750 && m_pid > 0 && m_port == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> m_port)) m_port = 0;
            if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LocalFtpServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 250 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
    }
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    int Port() const { return m_port; }
    // The login of the server's one user, with short limits for a test.
    platform::FtpLogin Login() const {
        platform::FtpLogin login;
        login.host = "127.0.0.1";
        login.port = m_port;
        login.user = kUser;
        login.password = kPassword;
        login.connectTimeoutSeconds = 5;
        login.stallSeconds = 5;
        return login;
    }

private:
    // Beside this header; __FILE__ is relative to the build folder when the compiler cache
    // rewrites paths, so the source folder is used when the build names it.
    static std::string ScriptPath() {
#ifdef QUARBY_SOURCE_DIR
        return (std::filesystem::path(QUARBY_SOURCE_DIR) / "tests/launcher/ftp_server.py").string();
#else
        return (std::filesystem::path(__FILE__).parent_path() / "ftp_server.py").string();
#endif
    }

    static pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace testsupport
