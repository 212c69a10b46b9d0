// Texture archives from arbitrary bytes: the directory, then every entry's record.
#include <cstdint>
#include <vector>

#include "platform/DebugOutput.h"

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MobFile.h"
#include "engine/scene/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebugOutputSink([](const char*) {});  // the loader's reports are expected here
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<MobFile::Entry> entries;
    // The iterators below are formed from offset and length without another check, so they rely on
    // an accepted directory keeping entries inside the bytes.
    if (!MobFile::ReadDirectory(bytes.data(), bytes.size(), entries)) return 0;
    size_t read = 0;
    for (const MobFile::Entry& e : entries) {
        // Empty entries skip the count, so the first 16 non-empty records are read.
        if (!e.length || ++read > 16) continue;
        // A separate copy makes a read past the record leave its allocation instead of landing in
        // the next entry.
        std::vector<uint8_t> record(bytes.begin() + std::ptrdiff_t(e.offset),
                                    bytes.begin() + std::ptrdiff_t(e.offset + e.length));
        CTexture texture;
        texture.ReadRecord(nullptr, record.data(), record.size(), false, true);
    }
    ClearBitmapDatabase();
    return 0;
}
