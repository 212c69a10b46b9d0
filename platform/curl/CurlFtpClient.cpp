/*
 * An FTP client on libcurl that lists folders and downloads files. Connect makes an easy and a
 * multi handle and proves the login; each later request starts with Prepare, sets its own URL and
 * write callback, and runs in Perform, which watches for a stop request. Received data goes to a
 * sink on the caller's stack, whose flags tell a broken limit from a disk fault or a failed
 * transfer. One easy handle serves every request, so calls on a client must not overlap.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Ftp.h"

namespace platform {

namespace {

// The local static runs the library's global setup once, on the first call. Later calls return the
// stored result, so a failure is not retried.
bool GlobalInit() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// A listing as it arrives, up to its limits.
struct ListingSink {
    std::string text;
    size_t maxBytes = 0;
    size_t maxLines = 0;
    size_t lines = 0;
    bool tooLong = false;
};

// Newlines are counted before the limits are checked, and a block that breaks either limit is
// dropped whole. Returning fewer bytes than came makes libcurl end the transfer with a write
// error; tooLong lets List tell that from other failures.
size_t AppendText(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ListingSink*>(user);
    const size_t total = size * count;
    for (size_t i = 0; i < total; ++i) sink->lines += data[i] == '\n';
    if (sink->text.size() + total > sink->maxBytes || sink->lines > sink->maxLines) {
        sink->tooLong = true;
        return 0;  // stops the transfer
    }
    sink->text.append(data, total);
    return total;
}

struct FileSink {
    int fd = -1;
    bool failed = false;
    bool tooLong = false;
    int64_t written = 0;
    int64_t maxBytes = -1;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t total = size * count;
    // Not a byte past what was asked for reaches the disk.
    if (sink->maxBytes >= 0 && int64_t(total) > sink->maxBytes - sink->written) {
        // The block is refused whole: with maxBytes 100 and written 90, a block of 11 exceeds the
        // 10 left and the file stays at 90 bytes.
        sink->tooLong = true;
        return 0;
    }
    sink->written += int64_t(total);
    size_t done = 0;
    while (done < total) {
        // A write may take only part of the block, so the loop goes on from done. An interrupted
        // call is repeated, and 0 counts as a failure so the loop cannot spin.
        const ssize_t n = write(sink->fd, data + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->failed = true;
            return 0;  // stops the transfer
        }
        done += size_t(n);
    }
    return total;
}

// Between calls m_curl and m_multi are both set or both null, and List and Download return false
// while they are null.
class CurlFtpClient : public FtpClient {
public:
    ~CurlFtpClient() override { Disconnect(); }

    bool Connect(const FtpLogin& login) override {
        Disconnect();
        if (!GlobalInit()) return false;
        m_curl = curl_easy_init();
        m_multi = curl_multi_init();
        if (!m_curl || !m_multi) {
            Disconnect();
            return false;
        }
        m_login = login;
        std::string host = login.host;
        if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
        m_base = "ftp://" + host + ":" + std::to_string(login.port) + "/";
        Prepare();
        // Logging in and entering the login folder, nothing transferred.
        curl_easy_setopt(m_curl, CURLOPT_URL, m_base.c_str());
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        if (Perform() != CURLE_OK) {
            Disconnect();
            return false;
        }
        return true;
    }

    bool IsConnected() const override { return m_curl != nullptr; }

    void Disconnect() override {
        // The connections live in the multi handle's cache; its cleanup logs out.
        if (m_multi) curl_multi_cleanup(m_multi);
        if (m_curl) curl_easy_cleanup(m_curl);
        m_multi = nullptr;
        m_curl = nullptr;
    }

    bool List(const std::string& folder, std::vector<FtpEntry>& out) override {
        out.clear();
        SetError({});
        if (!m_curl) return false;
        ListingSink sink;
        sink.maxBytes = m_login.maxListingBytes;
        sink.maxLines = m_login.maxListingEntries;
        const std::string url = FolderUrl(folder);
        bool ok = false;
        if (m_machineListing) {
            ok = Fetch(url, "MLSD", sink);
            // A server without the machine listing answers the command with an error of its own;
            // the plain listing is tried once and then kept.
            if (!ok && !sink.tooLong && m_lastCode >= 500 && m_lastCode < 600) {
                m_machineListing = false;
                // Whatever the refused attempt delivered would otherwise be parsed as plain
                // listing lines and count towards the limits.
                sink.text.clear();
                sink.lines = 0;
            }
        }
        // Runs straight after a refusal above and in later calls once m_machineListing is cleared.
        // A failure outside the 500s leaves the flag set and skips this, so the whole call fails.
        if (!m_machineListing && !ok && !sink.tooLong) ok = Fetch(url, nullptr, sink);
        if (sink.tooLong) {
            SetError("the listing is longer than " + std::to_string(m_login.maxListingBytes) + " bytes or " +
                     std::to_string(m_login.maxListingEntries) + " entries");
            return false;
        }
        if (!ok) {
            SetError("the listing could not be read");
            return false;
        }
        const std::string& text = sink.text;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            FtpEntry e;
            const std::string line = text.substr(start, end - start);
            // Only the newline is cut off, so a carriage return before it reaches the parser.
            // Lines the parser rejects are left out without an error.
            if (m_machineListing ? ParseMlsdLine(line, e) : ParseListLine(line, e)) out.push_back(std::move(e));
            start = end + 1;
        }
        return true;
    }

    bool Download(const std::string& folder, const std::string& name, const std::string& localPath,
                  int64_t maxBytes) override {
        SetError({});
        if (!m_curl) return false;
        FileSink sink;
        sink.maxBytes = maxBytes;
        const std::string target = ResolvePath(localPath);
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, rather
        // than write through it. An existing file is emptied before the transfer begins.
        sink.fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (sink.fd < 0) {
            SetError("it could not be written to the disk");
            return false;
        }
        const std::string url = FolderUrl(folder) + Escape(name);
        Prepare();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &sink);
        const CURLcode r = Perform();
        // Closed whatever the transfer's result; a failing close counts as a disk error because
        // some file systems report a failed write only there.
        const bool closed = close(sink.fd) == 0;
        InvalidatePathCache();
        if (sink.tooLong) SetError("the server sent more than the " + std::to_string(maxBytes) + " bytes it listed");
        else if (sink.failed || !closed) SetError("it could not be written to the disk");
        return r == CURLE_OK && !sink.failed && !sink.tooLong && closed;
    }

private:
    // Runs the prepared request. The library's own blocking call can sit out a whole second
    // between the passive reply and the data connection on a reused control connection; waiting
    // here in short steps moves on as soon as the socket is there.
    CURLcode Perform() {
        if (StopRequested()) return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_add_handle(m_multi, m_curl) != CURLM_OK) return CURLE_FAILED_INIT;
        int running = 1;
        CURLcode result = CURLE_OK;
        while (running) {
            if (StopRequested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            // Returns early on socket activity; when idle it comes back after kPollMs, so the loop
            // soon sees a stop request.
            if (running && curl_multi_poll(m_multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        int left = 0;
        // The transfer's own result comes in this message, which must be read before the handle is
        // removed, since removal discards it.
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            // A stop keeps its own result over what the library made of the broken-off request.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_curl && result == CURLE_OK)
                result = msg->data.result;
        }
        curl_multi_remove_handle(m_multi, m_curl);
        return result;
    }

    // The options every request starts from.
    void Prepare() {
        // Drops the previous request's options, such as Connect's NOBODY or a listing's custom
        // command, but keeps live connections. Callers must therefore set their URL and callbacks
        // after Prepare, not before.
        curl_easy_reset(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_login.user.c_str());
        curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_login.password.c_str());
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(m_curl, CURLOPT_FTP_USE_EPSV, 1L);  // passive
        curl_easy_setopt(m_curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        // TLS when the server offers it; a server that does not is still served in the clear.
        curl_easy_setopt(m_curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        curl_easy_setopt(m_curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, long(m_login.connectTimeoutSeconds));
        curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_login.stallSeconds));
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, long(m_login.stallSeconds));
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    }

    bool Fetch(const std::string& url, const char* command, ListingSink& sink) {
        Prepare();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        if (command) curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, AppendText);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &sink);
        const CURLcode r = Perform();
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        m_lastCode = code;
        return r == CURLE_OK;
    }

    // A slash within the name is escaped too, so the name stays a single path part. The string
    // libcurl returns is its own allocation and has to go back through curl_free, which accepts
    // null.
    std::string Escape(const std::string& name) {
        char* e = curl_easy_escape(m_curl, name.c_str(), int(name.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    }

    // The folder's address, each name escaped, ending in '/'.
    std::string FolderUrl(const std::string& folder) {
        std::string url = m_base;
        size_t start = 0;
        // Empty parts are skipped, so "/a b//c/" becomes the base plus "a%20b/c/", and an empty
        // folder gives the base alone, which is the login folder.
        while (start <= folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string::npos) end = folder.size();
            if (end > start) url += Escape(folder.substr(start, end - start)) + "/";
            start = end + 1;
        }
        return url;
    }

    static constexpr int kPollMs = 10;

    CURL* m_curl = nullptr;
    CURLM* m_multi = nullptr;
    FtpLogin m_login;
    std::string m_base;
    bool m_machineListing = true;
    long m_lastCode = 0;
};

}  // namespace

// Null when the library's setup failed. The client comes back unconnected, and Connect must
// succeed before List or Download can work.
std::unique_ptr<FtpClient> CreateCurlFtpClient() {
    if (!GlobalInit()) return nullptr;
    return std::make_unique<CurlFtpClient>();
}

}  // namespace platform
