/*
 * Starts other programs without waiting for them to end, and answers questions about a file's
 * owner and mode bits. The pids of started children are kept in a list guarded by a mutex, and
 * each new start first collects those that have ended, so they do not pile up as zombies. Starting
 * returns 0 or an errno value.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/FileSystem.h"

extern char** environ;

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<pid_t> g_started;

int Spawn(const std::string& file, bool searchPath, const std::vector<std::string>& args,
          const std::string& cwd) {
    // Has to run before the lock below is taken, as it locks the same non-recursive mutex itself.
    ReapStartedPrograms();
    // The pointers borrow from file and args, which outlive the spawn call; the list must end with
    // a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The new program gets no terminal input of ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A fresh process group, so a terminal's Ctrl+C at the launcher does not reach the game,
    // and it starts with no signal blocked or ignored, whatever this thread has.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int r = searchPath ? posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                             : posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return r;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.push_back(pid);
    return 0;
}

}  // namespace

int StartProgram(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
    if (path.empty()) return ENOENT;
    std::string real = ResolvePath(path);
    // A bare name would be searched nowhere by posix_spawn; make it a path in the folder.
    if (real.find('/') == std::string::npos) real = "./" + real;
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EACCES;
    return Spawn(real, false, args, cwd);
}

int OpenAddress(const std::string& address) {
    if (address.empty()) return EINVAL;
    // A result of 0 says only that xdg-open was started, not that it opened the address.
    return Spawn("xdg-open", true, {address}, {});
}

void ReapStartedPrograms() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (size_t i = 0; i < g_started.size();) {
        int status = 0;
        const pid_t r = waitpid(g_started[i], &status, WNOHANG);
        // waitpid gives 0 for a child still running, which stays listed. ECHILD means there is
        // nothing left to collect, so the entry goes too. After an erase the index stays, since
        // the next pid has moved into its place.
        if (r == g_started[i] || (r < 0 && errno == ECHILD)) {
            g_started.erase(g_started.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

// stat follows symbolic links, so the target's owner and mode count. The owner must be this user
// or root, and neither group nor others may write: 0644 passes, 0664 does not.
bool IsProtectedRegularFile(const std::string& path) {
    const std::string real = ResolvePath(path);
    struct stat st {};
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_uid != getuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool HasExecuteBit(const std::string& path) {
    const std::string real = ResolvePath(path);
    struct stat st {};
    // One execute bit of the three is enough, whoever it applies to.
    return !real.empty() && stat(real.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

}  // namespace platform
