#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

const char kRaiseRequest[] = "raise";

// A folder only this user can reach: a real folder (not a link), owned by us, closed to others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Where the lock and the socket live: the session's runtime folder, else a private folder of ours
// under the temporary folder. Never the program folder, which may be read-only. "" when neither
// can be had safely.
std::string RuntimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && IsPrivateFolder(xdg)) return xdg;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/RiverEvo-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // One made by someone else, or opened up to others, is not trusted.
    return IsPrivateFolder(folder) ? folder : std::string();
}

// FNV-1a, so that every build of the program names the same folder alike.
uint64_t HashPath(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// "<runtime>/<name>-<hash of the working directory's real path>", the stem of the lock and socket.
std::string InstanceStem(std::string_view name) {
    const std::string runtime = RuntimeFolder();
    if (runtime.empty()) return {};
    char real[PATH_MAX];
    if (!realpath(".", real)) return {};
    char hash[32];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(HashPath(real)));
    return runtime + "/" + std::string(name) + hash;
}

bool MakeAddress(const std::string& socketPath, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    return true;
}

void SendRaise(const std::string& socketPath) {
    sockaddr_un addr;
    if (!MakeAddress(socketPath, addr)) return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ssize_t w = send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL);
        (void)w;
    }
    close(fd);
}

// Whether fd still is the file at path; a holder that let go removes the file, so a lock taken
// on the removed one guards nothing.
bool StillNamed(int fd, const std::string& path) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Result SingleInstance::Acquire(std::string_view name) {
    Release();
    const std::string stem = InstanceStem(name);
    if (stem.empty()) return Result::Failed;
    const std::string lockPath = stem + ".lock";
    const std::string socketPath = stem + ".sock";
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return Result::Failed;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            SendRaise(socketPath);
            return Result::AlreadyRunning;
        }
        if (!StillNamed(fd, lockPath)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return Result::Failed;
    m_lockFd = fd;
    m_lockPath = lockPath;

    // Whatever socket is there belongs to a copy that ended without cleaning up.
    sockaddr_un addr;
    if (MakeAddress(socketPath, addr)) {
        unlink(socketPath.c_str());
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s >= 0) {
            if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 4) == 0) {
                m_listenFd = s;
                m_socketPath = socketPath;
            } else {
                close(s);
            }
        }
    }
    return Result::First;
}

bool SingleInstance::PollRaiseRequest() {
    if (m_listenFd < 0) return false;
    bool raise = false;
    for (;;) {
        const int c = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        // The request is tiny and sent before the peer closes; a short wait is enough.
        char buf[16];
        for (int tries = 0; tries < 50; ++tries) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n > 0) {
                if (size_t(n) >= sizeof kRaiseRequest - 1 &&
                    std::memcmp(buf, kRaiseRequest, sizeof kRaiseRequest - 1) == 0) {
                    raise = true;
                }
                break;
            }
            if (n == 0) break;
            usleep(1000);
        }
        close(c);
    }
    return raise;
}

void SingleInstance::Release() {
    if (m_listenFd >= 0) {
        unlink(m_socketPath.c_str());
        close(m_listenFd);
    }
    m_listenFd = -1;
    m_socketPath.clear();
    // Removed while still held, so that no later start can lock the old file.
    if (m_lockFd >= 0) {
        unlink(m_lockPath.c_str());
        close(m_lockFd);
    }
    m_lockFd = -1;
    m_lockPath.clear();
}

}  // namespace platform
