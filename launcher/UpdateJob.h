// An update run on a thread of its own, so that the launcher's window keeps drawing and answering
// while the transfer waits on the server. What the updater reports is kept until the window's
// thread takes it; stopping ends the transfer under way soon and installs nothing more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/Updater.h"
#include "platform/Ftp.h"
#include "platform/ThreadGroup.h"

struct UpdateRequest {
    platform::FtpLogin login;
    std::string updateFolder;
    std::string localFolder;
    std::vector<std::string> protectedNames;
};

class CUpdateJob {
public:
    CUpdateJob();
    // Stops a running update and waits a while for it to end.
    ~CUpdateJob();
    CUpdateJob(const CUpdateJob&) = delete;
    CUpdateJob& operator=(const CUpdateJob&) = delete;

    // Connects, downloads, installs and disconnects on a thread; false when none could start
    // (nothing is then reported).
    bool Start(std::unique_ptr<platform::FtpClient> client, UpdateRequest request);
    // Hands what was reported since the last call to status, in order; on the window's thread.
    void DeliverTo(CUpdateStatus& status);
    // Between Start and the thread's end.
    bool Running() const;
    // Asks the update to end soon; what is installed stays whole.
    void Stop();
    // True once the thread has ended; false when it did not within timeoutMs.
    bool Wait(uint32_t timeoutMs) const;

    static constexpr uint32_t kStopWaitMs = 3000;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    platform::ThreadGroup m_thread;
};
