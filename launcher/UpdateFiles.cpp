/*
 * Reads version numbers out of file names, vets names, and packs and unpacks ".dlz" data. The
 * number readers share one digit parser and differ in how strict they are about what surrounds it.
 * Both unpackers check the 8-byte header against the real file length before the announced sizes
 * reach the decompressor. No state is kept between calls; the unpacking allowance belongs to the
 * caller and is passed in.
 */
#include "launcher/UpdateFiles.h"

#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/Lzo.h"

namespace {

// The largest unpacked size a block may announce for each packed byte: the format's longest
// match fits in one byte's worth of run extension.
constexpr uint64_t kMaxExpansion = 256;
constexpr uint64_t kMaxUnpacked = 1ull << 30;

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void StoreLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The digits as a number when they are at most nine of them, -1 otherwise.
int32_t Digits(std::string_view s) {
    // Nine digits end at 999999999, which fits in int32_t, so the sum below cannot overflow and -1
    // stays free to mean "no number".
    if (s.empty() || s.size() > 9) return -1;
    int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

int32_t VersionOfName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return 0;
    // Looser than ExactVersionExtension: leading zeros count, so "version.0000105" gives 105,
    // while "foo.bin" gives 0 because "bin" is no number.
    const int32_t v = Digits(name.substr(dot + 1));
    return v < 0 ? 0 : v;
}

int32_t ExactVersionExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return -1;
    const std::string_view ext = name.substr(dot + 1);
    // A lone "0" is still a version; "05" is not.
    if (ext.size() > 1 && ext[0] == '0') return -1;
    return Digits(ext);
}

bool IsVersionMarker(std::string_view name) {
    // The second search starts after "version." and refuses a further dot: "version.2.105" would
    // otherwise pass on its last extension alone.
    return name.size() > 8 && name.substr(0, 8) == "version." && name.find('.', 8) == std::string_view::npos &&
           ExactVersionExtension(name) >= 0;
}

std::string FormatVersion(int32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}

std::string WithoutLastExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string_view WithoutExeSuffix(std::string_view name) {
    if (name.size() > 4 && platform::WildcardMatch(".exe", name.substr(name.size() - 4))) name.remove_suffix(4);
    return name;
}

bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters; the cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// The sizes of a header that fits a file of fileSize bytes and announces a believable size.
bool BelievableHeader(const uint8_t* header, uint64_t fileSize, uint64_t& unpacked, uint64_t& packed) {
    if (fileSize < 8) return false;
    unpacked = LoadLe32(header), packed = LoadLe32(header + 4);
    // The length test above keeps fileSize - 8 from wrapping below zero. The product is taken in
    // 64 bits, so a 32-bit packed size times 256 cannot overflow: 10 packed bytes may announce at
    // most 2560.
    return packed <= fileSize - 8 && unpacked <= kMaxUnpacked && unpacked <= packed * kMaxExpansion;
}

bool UnpackDlz(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    out.clear();
    uint64_t unpacked = 0, packed = 0;
    if (!BelievableHeader(file.data(), file.size(), unpacked, packed)) return false;
    return platform::LzoDecompress(file.data() + 8, size_t(packed), size_t(unpacked), out);
}

bool UnpackDlzFile(const std::string& packedPath, const std::string& destination, uint64_t& allowance) {
    std::vector<uint8_t> file, out;
    uint64_t unpacked = 0, packed = 0;
    if (!platform::ReadWholeFile(packedPath, file) ||
        !BelievableHeader(file.data(), file.size(), unpacked, packed) || unpacked > allowance ||
        !platform::LzoDecompress(file.data() + 8, size_t(packed), size_t(unpacked), out))
        return false;
    file = {};
    if (!platform::WriteWholeFile(destination, out)) return false;
    // Charged once the file is written, so a failed one costs nothing. The check against allowance
    // above keeps this from wrapping.
    allowance -= unpacked;
    return true;
}

bool PackDlz(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> block;
    if (data.size() > kMaxUnpacked || !platform::LzoCompress(data.data(), data.size(), block)) return false;
    // The limit of 2^30 bytes checked above makes this narrowing lossless.
    StoreLe32(out, uint32_t(data.size()));
    StoreLe32(out, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return true;
}
