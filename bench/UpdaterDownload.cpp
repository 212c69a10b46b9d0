// A 50 MB file from a local FTP server, fetched by the updater (listing, transfer, size check,
// install) and by the curl command-line program in the same run. Counters: updater_ms and
// curl_ms per fetch, and curl_over_updater, the time ratio (above 1: the updater is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/Updater.h"
#include "platform/Ftp.h"
#include "tests/launcher/LocalFtpServer.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileBytes = 50u * 1024u * 1024u;

// Builds a scratch tree for both fetches: an updater folder with an empty version.101 marker and
// the payload under version101, an empty game folder, and a netrc file. If mkdtemp fails, root
// stays empty and server stays null, so Ready() answers false.
struct Environment {
    Environment() {
        char pattern[] = "/tmp/quarby-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        root = pattern;
        const fs::path updater = fs::path(root) / "server/Quarby/Updater";
        fs::create_directories(updater / "version101");
        std::ofstream(updater / "version.101").close();
        std::vector<char> bytes(kFileBytes);
        // A linear congruential generator with a fixed seed gives the same bytes on each run;
        // uint32_t arithmetic wraps by definition. The top byte is taken because the low bits of a
        // power-of-two generator repeat after short periods.
        uint32_t state = 12345;
        for (char& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = char(state >> 24);
        }
        std::ofstream(updater / "version101/big.bin.101", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        fs::create_directories(fs::path(root) / "game");
        server = std::make_unique<testsupport::LocalFtpServer>((fs::path(root) / "server").string(), root, 600);
        // curl reads the login from this file, which keeps it off the command line. The stream is
        // flushed when it is destroyed at the end of the constructor, before a fetch can need it.
        std::ofstream netrc(fs::path(root) / "netrc");
        netrc << "machine 127.0.0.1 login " << testsupport::LocalFtpServer::kUser << " password "
              << testsupport::LocalFtpServer::kPassword << "\n";
    }
    // The server goes first, so nothing is serving the tree while it is removed. The error_code
    // overload reports failure without throwing out of the destructor, and the empty check skips a
    // root that was never made.
    ~Environment() {
        server.reset();
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    bool Ready() const { return server && server->Port() > 0; }

    std::string root;
    std::unique_ptr<testsupport::LocalFtpServer> server;
};

// Built on the first call and shared by later ones, so the payload and the server are set up once
// per process.
Environment& Env() {
    static Environment env;
    return env;
}

struct NoStatus : CUpdateStatus {
    void AddStatusText(const std::string&) override {}
    void EnableOk() override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Both fetches start from nothing on disk; removing the last copies is not timed.
void Clear(Environment& env) {
    const fs::path game = fs::path(env.root) / "game";
    fs::remove_all(game);
    fs::create_directories(game);
    fs::remove(fs::path(env.root) / "curl.bin");
    // Neither fetch pays for writing back what the one before it wrote.
    sync();
}

// One update from nothing installed; true when the file arrived whole.
bool UpdaterFetch(Environment& env) {
    // The server holds big.bin.101 and the check looks for big.bin, the name without the version
    // suffix. On error file_size returns the largest uintmax_t, so a missing file compares unequal
    // and counts as a failure.
    const fs::path game = fs::path(env.root) / "game";
    NoStatus status;
    CUpdater updater(platform::CreateCurlFtpClient(), &status, {});
    platform::FtpLogin login;
    login.host = "127.0.0.1";
    login.port = env.server->Port();
    login.user = testsupport::LocalFtpServer::kUser;
    login.password = testsupport::LocalFtpServer::kPassword;
    updater.Connect(login);
    updater.Update("\\Quarby\\Updater", game.string());
    updater.Disconnect();
    std::error_code ec;
    return fs::file_size(game / "big.bin", ec) == kFileBytes;
}

// Needs both a zero exit status and the full 52,428,800 bytes. The paths stand in single quotes
// for the shell.
bool CurlFetch(Environment& env) {
    const fs::path out = fs::path(env.root) / "curl.bin";
    const std::string command = "curl -s --netrc-file '" + env.root + "/netrc' -o '" + out.string() +
                                "' ftp://127.0.0.1:" + std::to_string(env.server->Port()) +
                                "/Quarby/Updater/version101/big.bin.101";
    std::error_code ec;
    return std::system(command.c_str()) == 0 && fs::file_size(out, ec) == kFileBytes;
}

void BM_Download50MB(benchmark::State& state) {
    Environment& env = Env();
    if (!env.Ready()) {
        state.SkipWithError("no local FTP server (python3-pyftpdlib)");
        return;
    }
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
        state.SkipWithError("the curl program is not installed");
        return;
    }
    double updater = 0, curl = 0;
    int failures = 0;
    for (auto _ : state) {
        Clear(env);
        auto start = std::chrono::steady_clock::now();
        failures += UpdaterFetch(env) ? 0 : 1;
        const double u = Seconds(start);
        Clear(env);
        start = std::chrono::steady_clock::now();
        failures += CurlFetch(env) ? 0 : 1;
        const double c = Seconds(start);
        updater += u;
        curl += c;
        // Manual timing: the benchmark's own time is the updater's alone, while curl's goes just
        // into the counters.
        state.SetIterationTime(u);
    }
    // With 5 iterations, totals of 0.5 s and 0.75 s give 100 ms, 150 ms and a ratio of 1.5. Failed
    // fetches are in these sums too, so read them together with the failures counter.
    const double n = double(state.iterations());
    state.counters["updater_ms"] = updater / n * 1000.0;
    state.counters["curl_ms"] = curl / n * 1000.0;
    state.counters["curl_over_updater"] = updater > 0 ? curl / updater : 0;
    state.counters["failures"] = failures;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_Download50MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
