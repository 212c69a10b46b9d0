// What the particle modules share when they read and write their blocks: formatted CR LF lines,
// the "//" in front of a clear flag, truncation of numbers read as counts, and random numbers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "engine/core/Tokenizer.h"
#include "platform/Random.h"

namespace moduletext {

inline void Line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void Line(std::string& text, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text += buffer;
    text += "\r\n";
}

inline const char* Mark(uint32_t flags, uint32_t bit) { return (flags & bit) ? "" : "//"; }

// Toward zero, within the range of an i32 (NaN gives 0).
inline int32_t TruncInt(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483520.0f) return INT32_MAX;
    return int32_t(v);
}
// Toward zero, negative and NaN giving 0, at most limit.
inline uint32_t TruncCount(float v, uint32_t limit) {
    if (!(v > 0.0f)) return 0;
    return v >= float(limit) ? limit : uint32_t(v);
}

// A colour channel: truncated, then held to 0..255 (NaN gives 0).
inline uint8_t ClampByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}
inline uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline uint32_t Flag(const char* block, const char* key, uint32_t bit) { return HasTextKey(block, key) ? bit : 0; }

// A bit of a flag word with its keyword and the comment written after it.
struct FlagKeyword {
    const char* keyword;
    uint32_t bit;
    const char* comment;
};

// The bits whose keywords the block holds.
inline uint32_t ReadFlags(const char* block, std::span<const FlagKeyword> flags) {
    uint32_t word = 0;
    for (const FlagKeyword& f : flags) word |= Flag(block, f.keyword, f.bit);
    return word;
}

// A line per flag, in table order: the indent, "//" when the bit is clear, the keyword, its comment.
inline void WriteFlags(std::string& text, const char* indent, uint32_t word, std::span<const FlagKeyword> flags) {
    for (const FlagKeyword& f : flags) Line(text, "%s%s%s // %s", indent, Mark(word, f.bit), f.keyword, f.comment);
}

// rand() / 32767: uniform from 0 to 1.
inline float Random01() { return float(platform::rand()) / 32767.0f; }

}  // namespace moduletext
