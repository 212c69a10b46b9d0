#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace platform {

namespace {

const char kRaiseRequest[] = "raise";

// Abstract-namespace address named after the lock file's real path, so copies in different
// folders do not see each other and nothing is left on disk.
socklen_t MakeAddress(const std::string& lockPath, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    char real[PATH_MAX];
    std::string key = realpath(lockPath.c_str(), real) ? std::string(real) : lockPath;
    const size_t hash = std::hash<std::string>{}(key);
    char name[64];
    const int n = std::snprintf(name, sizeof name, "RiverEvo-%016zx", hash);
    std::memcpy(addr.sun_path + 1, name, size_t(n));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
}

void SendRaise(const std::string& lockPath) {
    sockaddr_un addr;
    const socklen_t len = MakeAddress(lockPath, addr);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ssize_t w = send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL);
        (void)w;
    }
    close(fd);
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Result SingleInstance::Acquire(std::string_view name) {
    Release();
    const std::string lockPath = std::string(name) + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SendRaise(lockPath);
        return Result::AlreadyRunning;
    }
    m_lockFd = fd;
    sockaddr_un addr;
    const socklen_t len = MakeAddress(lockPath, addr);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(s, 4) == 0) {
            m_listenFd = s;
        } else {
            close(s);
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
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
}

}  // namespace platform
