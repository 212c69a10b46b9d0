/*
 * Plays an FTP server out of one flat list of path and node pairs, which a test fills before
 * handing out clients. A client holds just a reference to the server object and its own connected
 * flag, so the failure switches and the logs of listed, requested and fetched names are shared
 * between clients of one server. Connect has to succeed before List or Download can. Only the
 * stalling flag is atomic, so the lists and logs must not be touched from another thread while a
 * client runs.
 */
#include "tests/launcher/FakeFtp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/FileSystem.h"

namespace testsupport {

namespace {

// "a/b/c" gives "a/b", and "a" gives the empty string, which stands for the login folder and ends
// the loops that climb upwards.
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FakeFtpClient : public platform::FtpClient {
public:
    explicit FakeFtpClient(FakeFtpServer& server) : m_server(server) {}

    bool Connect(const platform::FtpLogin&) override {
        m_connected = !m_server.refuseLogin;
        return m_connected;
    }
    bool IsConnected() const override { return m_connected; }
    void Disconnect() override { m_connected = false; }

    bool List(const std::string& folder, std::vector<platform::FtpEntry>& out) override {
        out.clear();
        if (!m_connected) return false;
        m_server.listed.push_back(folder);
        // The login folder has no node of its own, so it lists even when the tree is empty.
        if (!folder.empty()) {
            const FakeFtpServer::Node* node = m_server.Find(folder);
            if (!node || !node->folder) return false;
        }
        for (const auto& [path, node] : m_server.nodes) {
            // Keeps direct children only: listing "a" yields "a/b" but not "a/b/c".
            if (Parent(path) != folder) continue;
            platform::FtpEntry e;
            e.name = Leaf(path);
            e.isDirectory = node.folder;
            e.size = node.folder ? -1 : int64_t(node.bytes.size());
            out.push_back(e);
        }
        auto extra = m_server.extraEntries.find(folder);
        if (extra != m_server.extraEntries.end()) out.insert(out.end(), extra->second.begin(), extra->second.end());
        return true;
    }

    bool Download(const std::string& folder, const std::string& name, const std::string& localPath,
                  int64_t maxBytes) override {
        const std::string path = folder.empty() ? name : folder + "/" + name;
        // Logged ahead of the checks, so a request that fails still shows.
        m_server.requested.push_back(path);
        const FakeFtpServer::Node* node = m_server.Find(path);
        if (!m_connected || !node || node->folder) return false;
        // A copy, so that cutting or padding leaves the stored file whole for the next attempt.
        std::vector<uint8_t> bytes = node->bytes;
        const bool broken = name == m_server.failDownloadOf;
        const bool stalls = name == m_server.stallDownloadOf;
        if (broken || stalls || name == m_server.shortDownloadOf) bytes.resize(bytes.size() / 2);
        // A 10-byte file grows to 140 bytes, the added ones all 'L'.
        if (name == m_server.longDownloadOf) bytes.resize(bytes.size() * 4 + 100, 'L');
        // A negative maxBytes means no limit, and a file of exactly maxBytes passes.
        const bool tooLong = maxBytes >= 0 && int64_t(bytes.size()) > maxBytes;
        if (tooLong) {
            // The client stops where it was told to.
            bytes.resize(size_t(maxBytes));
            SetError("more than listed");
        }
        // Broken, overlong and stalled transfers write their part too, so the caller meets a
        // partial local file after a failure.
        std::ofstream out(platform::ResolvePath(localPath), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        platform::InvalidatePathCache();
        // The write is over before the flag goes up, so a test that sees it can look at the
        // partial file.
        if (stalls) {
            // A server that goes quiet mid-transfer: only a stop ends the wait (or, in a test gone
            // wrong, a minute).
            *m_server.stalling = true;
            for (int i = 0; i < 60000 && !StopRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *m_server.stalling = false;
            return false;
        }
        if (broken || tooLong) return false;
        // A shortened file gets here as well and counts as fetched.
        m_server.fetched.push_back(path);
        return bool(out);
    }

private:
    FakeFtpServer& m_server;
    bool m_connected = false;
};

}  // namespace

void FakeFtpServer::AddFolder(const std::string& path) {
    if (!Find(path)) nodes.push_back({path, Node{true, {}}});
}

void FakeFtpServer::AddFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Climbs past folders that exist, since one added by hand may lack its own parents.
    for (std::string p = Parent(path); !p.empty(); p = Parent(p)) {
        if (!Find(p)) {
            // Parents first, so that listings hold them.
            std::vector<std::string> chain;
            // For "a/b/c.txt" in an empty tree this collects "a/b", "a"; adding them in reverse
            // puts "a" first.
            for (std::string q = p; !q.empty() && !Find(q); q = Parent(q)) chain.push_back(q);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) AddFolder(*it);
            break;
        }
    }
    // Duplicates are not checked: a path added twice is listed twice, while Find returns the
    // first.
    nodes.push_back({path, Node{false, bytes}});
}

void FakeFtpServer::AddFile(const std::string& path, const std::string& text) {
    AddFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeFtpServer::LoadFrom(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) all.push_back(entry.path());
    // Directory iteration has no guaranteed order; sorting fixes the listings and puts a folder
    // ahead of its contents.
    std::sort(all.begin(), all.end());
    for (const fs::path& p : all) {
        const std::string rel = fs::relative(p, root).generic_string();
        if (fs::is_directory(p)) {
            AddFolder(rel);
        } else {
            std::ifstream in(p, std::ios::binary);
            AddFile(rel, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        }
    }
}

// The pointer goes into the nodes vector, so adding a node can invalidate it.
const FakeFtpServer::Node* FakeFtpServer::Find(const std::string& path) const {
    for (const auto& [p, node] : nodes)
        if (p == path) return &node;
    return nullptr;
}

std::map<std::string, std::string> ReadTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // Folders are passed over, so an empty one leaves no trace in the result.
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fs::relative(e.path(), folder).generic_string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

std::unique_ptr<platform::FtpClient> ConnectFakeFtp(FakeFtpServer& server) {
    return std::make_unique<FakeFtpClient>(server);
}

}  // namespace testsupport
