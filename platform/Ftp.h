// An FTP client for the updater: passive mode, binary transfers, TLS when the server offers it.
// Folders are paths from the login folder with '/' between names ("Quarby/Updater/version105");
// the client keeps no current folder of the server's, so every call names its folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FtpLogin {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;  // never logged
    // Limits that keep a dead server from blocking forever.
    int connectTimeoutSeconds = 20;
    int stallSeconds = 30;  // a transfer that moves nothing for this long fails
    // A listing longer than this, in bytes or in entries, fails: a server that never ends one
    // cannot fill the memory.
    size_t maxListingBytes = size_t(8) << 20;
    size_t maxListingEntries = 50000;
};

struct FtpEntry {
    std::string name;  // as the server lists it, not checked
    bool isDirectory = false;
    int64_t size = -1;  // -1 when the listing does not say
};

class FtpClient {
public:
    virtual ~FtpClient() = default;
    // Logs in; false when the server cannot be reached or refuses the login.
    virtual bool Connect(const FtpLogin& login) = 0;
    virtual bool IsConnected() const = 0;
    virtual void Disconnect() = 0;
    // Every entry of the folder other than the folder itself and its parent; false on failure.
    virtual bool List(const std::string& folder, std::vector<FtpEntry>& out) = 0;
    // Fetches folder/name into the local file localPath (created or truncated); false on failure,
    // with whatever arrived left in the file. A transfer that would bring more than maxBytes
    // breaks off there and fails.
    virtual bool Download(const std::string& folder, const std::string& name, const std::string& localPath,
                          int64_t maxBytes) = 0;

    // Why the last failed call failed, in a few words ("" when it gave no reason).
    const std::string& LastError() const { return m_error; }

    // A flag that another thread may set to end the call under way soon (within a poll step);
    // while it is set every call fails. It must outlive the client's calls.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

protected:
    bool StopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    void SetError(std::string why) { m_error = std::move(why); }

private:
    const std::atomic<bool>* m_stop = nullptr;
    std::string m_error;
};

// The libcurl client. Null when the library cannot be initialised.
std::unique_ptr<FtpClient> CreateCurlFtpClient();

// Parses one line of a machine listing (MLSD) or of a Unix-style LIST; false for lines that name
// no file or folder (the folder itself, its parent, links, totals).
bool ParseMlsdLine(const std::string& line, FtpEntry& out);
bool ParseListLine(const std::string& line, FtpEntry& out);

}  // namespace platform
