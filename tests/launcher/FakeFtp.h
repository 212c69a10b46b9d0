// An FTP server in memory for the updater's tests: a tree of folders and files (loaded from a
// folder on disk or built by hand), listings in a fixed order, and failures on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/Updater.h"
#include "platform/Ftp.h"

namespace testsupport {

struct FakeFtpServer {
    struct Node {
        bool folder = false;
        std::vector<uint8_t> bytes;
    };
    // Paths with '/' from the login folder, in the order they were added (the listing order).
    std::vector<std::pair<std::string, Node>> nodes;
    // Entries a folder's listing carries besides its real ones (names no real folder can hold).
    std::map<std::string, std::vector<platform::FtpEntry>> extraEntries;

    bool refuseLogin = false;
    std::string failDownloadOf;    // this name's transfer breaks off half-way
    std::string shortDownloadOf;   // this name arrives with half its bytes, reported as done
    std::string longDownloadOf;    // this name brings far more bytes than the listing says
    std::string stallDownloadOf;   // this name's transfer waits, half done, until the client is stopped
    // Set while that transfer waits (read by the test's thread while the client's runs).
    std::shared_ptr<std::atomic<bool>> stalling = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> listed;     // folders listed, in order
    std::vector<std::string> fetched;    // files fetched (folder/name), in order
    std::vector<std::string> requested;  // every file asked for, fetched or not

    void AddFolder(const std::string& path);
    void AddFile(const std::string& path, const std::vector<uint8_t>& bytes);
    void AddFile(const std::string& path, const std::string& text);
    // Every folder and file below root, each folder's names in sorted order.
    void LoadFrom(const std::string& root);
    const Node* Find(const std::string& path) const;
};

// The updater's status lines as one text.
struct RecordingStatus : CUpdateStatus {
    void AddStatusText(const std::string& t) override { text += t; }
    void EnableOk() override { ok = true; }
    std::string text;
    bool ok = false;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Every file below folder, by its path with '/' from there, with its contents.
std::map<std::string, std::string> ReadTree(const std::string& folder);

// A client of the server; the server must outlive it.
std::unique_ptr<platform::FtpClient> ConnectFakeFtp(FakeFtpServer& server);

}  // namespace testsupport
