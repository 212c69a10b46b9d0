// One running copy per folder: a lock file, plus a local socket through which a second start asks
// the first one's window to come to the front. Both live in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a private "RiverEvo-<uid>" folder under the temporary folder), named
// after the working directory's real path, so a read-only program folder still counts and copies
// in different folders do not see each other.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SingleInstance {
public:
    enum class Result { First, AlreadyRunning, Failed };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes "<name>-<folder hash>.lock" for the working directory. When another process holds it,
    // sends that process a raise request and answers AlreadyRunning. Failed when no private
    // folder or lock file can be had (the caller may carry on as the only copy).
    Result Acquire(std::string_view name);
    // True (once per request) when a later start has asked this one to come to the front.
    bool PollRaiseRequest();
    void Release();
    bool Held() const { return m_lockFd >= 0; }

private:
    int m_lockFd = -1;
    int m_listenFd = -1;
    std::string m_lockPath;
    std::string m_socketPath;
};

}  // namespace platform
