// Arbitrary bytes through every keyed text reader and the tokenizer. The text is copied into a
// buffer of exactly size + 1 bytes so that any read past its NUL is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    if (size) std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const char* t = text.get();
    const char* const end = t + std::strlen(t);

    static const char* const keys[] = {"Key", "a", "Fog", "x", "=", "", "//"};
    for (const char* key : keys) {
        HasTextKey(t, key);
        std::vector<const char*> positions;
        const int n = FindAllTextKeys(t, key, &positions);
        if (n != int(positions.size())) __builtin_trap();
        for (const char* p : positions)
            if (p < t || p > end) __builtin_trap();
        ReadTextFloat(t, key);
        ReadTextBool(t, key);
        ReadTextVector(t, key);
        ReadTextColor(t, key);
        if (const char* s = ReadTextString(t, key))
            if (std::strlen(s) > 255) __builtin_trap();
        std::string out;
        ReadTextQuotedString(t, key, out);
        if (out.size() > size) __builtin_trap();
        for (int occurrence = 0; occurrence < 3; ++occurrence) {
            out.clear();
            ReadTextBlock(t, key, out, occurrence);
            if (out.size() > size) __builtin_trap();
        }
    }

    // The tokenizer alone, with the reader's settings and with a tiny token buffer.
    const uint32_t sizes[] = {256, 0, 3};
    const char* const delimiters[] = {",=", "={}", ""};
    for (int i = 0; i < 3; ++i) {
        CTokenizer tokens(t, delimiters[i], i == 2 ? "#" : "//", sizes[i]);
        // Every token that is not the end moves the position on, so this ends.
        for (size_t guard = 0; guard <= size + 1; ++guard) {
            const char* token = tokens.NextToken();
            if (tokens.GetPosition() < t || tokens.GetPosition() > end) __builtin_trap();
            if (*token == '\0') break;
        }
        if (*tokens.NextToken() != '\0') __builtin_trap();
    }
    return 0;
}
