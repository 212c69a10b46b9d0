// Profile files of any bytes: parsed, looked up, and written to; what a write accepts must read
// back from the new text and from a fresh parse of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Ini.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void ExpectValue(const platform::ProfileDocument& doc, std::string_view s, std::string_view k,
                 std::string_view v) {
    auto found = doc.Find(s, k);
    Check(found.has_value() && *found == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::ProfileDocument doc(text);

    // Names taken from the input reach sections and keys the input spells.
    std::string_view all(text);
    std::string_view section = all.substr(0, std::min<size_t>(all.size(), 6));
    std::string_view key = all.substr(section.size(), std::min<size_t>(all.size() - section.size(), 4));
    for (std::string_view s : {std::string_view("General"), std::string_view(""), section})
        for (std::string_view k : {std::string_view("a"), std::string_view("Name"), key}) doc.Find(s, k);
    if (size_t open = all.find('['); open != std::string_view::npos) {
        size_t close = all.find(']', open);
        std::string_view name = all.substr(open + 1, close == std::string_view::npos ? 8 : close - open - 1);
        doc.Find(name, key);
    }

    if (doc.Set(section, key, "v1")) {
        ExpectValue(doc, section, key, "v1");
        platform::ProfileDocument reread{std::string(doc.Text())};
        ExpectValue(reread, section, key, "v1");
    }
    if (doc.Set("Added", "Key", "value two")) {
        ExpectValue(doc, "added", "KEY", "value two");
    } else {
        std::abort();  // plain names are always accepted
    }
    return 0;
}
