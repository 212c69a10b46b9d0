// Any bytes as a folder listing from the update server, in both forms: every entry that comes
// out has a name, and folders carry no size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/UpdateFiles.h"
#include "platform/Ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        for (int form = 0; form < 2; ++form) {
            platform::FtpEntry e;
            const bool ok = form == 0 ? platform::ParseMlsdLine(line, e) : platform::ParseListLine(line, e);
            if (!ok) continue;
            if (e.name.empty() || (e.isDirectory && e.size != -1) || e.size < -1) __builtin_trap();
            (void)IsSafeEntryName(e.name);
            (void)ExactVersionExtension(e.name);
        }
        start = end + 1;
    }
    return 0;
}
