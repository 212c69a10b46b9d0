// One running copy per folder: a lock file in the working directory, plus a local socket through
// which a second start asks the first one's window to come to the front.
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

    // Takes "<name>.lock" in the working directory. When another process holds it, sends that
    // process a raise request and answers AlreadyRunning. Failed when the lock file cannot be
    // made at all (the caller may carry on as the only copy).
    Result Acquire(std::string_view name);
    // True (once per request) when a later start has asked this one to come to the front.
    bool PollRaiseRequest();
    void Release();
    bool Held() const { return m_lockFd >= 0; }

private:
    int m_lockFd = -1;
    int m_listenFd = -1;
};

}  // namespace platform
