// Bounds-checked little-endian reading and writing of byte buffers. Every file and wire format
// goes through these, field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Reads from a borrowed buffer. A read past the end returns zero (or leaves the output zeroed),
// moves nothing and sets the sticky failure flag, so a parser can read a whole record and check
// Ok() once.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

    bool Ok() const { return !m_failed; }
    void Fail() { m_failed = true; }
    size_t Size() const { return m_size; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    const uint8_t* Data() const { return m_data; }
    const uint8_t* Here() const { return m_data + m_pos; }

    // True when n more bytes are there; does not fail.
    bool Has(size_t n) const { return n <= m_size - m_pos; }

    bool Seek(size_t pos) {
        if (pos > m_size) { m_failed = true; return false; }
        m_pos = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (!Has(n)) { m_failed = true; return false; }
        m_pos += n;
        return true;
    }

    bool ReadBytes(void* out, size_t n) {
        if (!Has(n)) {
            m_failed = true;
            if (out && n) std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // A view of the next n bytes, or null (and failure) when they are not all there.
    const uint8_t* Take(size_t n) {
        if (!Has(n)) { m_failed = true; return nullptr; }
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    uint8_t U8() { uint8_t b[1]; return ReadBytes(b, 1) ? b[0] : 0; }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() {
        uint8_t b[2];
        if (!ReadBytes(b, 2)) return 0;
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        uint8_t b[4];
        if (!ReadBytes(b, 4)) return 0;
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() {
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    float F32() {
        uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() {
        uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // A fixed-size text field; stops at the first NUL inside it.
    std::string FixedString(size_t n) {
        const uint8_t* p = Take(n);
        if (!p) return {};
        size_t len = 0;
        while (len < n && p[len]) ++len;
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    // A NUL-terminated string; fails when no terminator lies within the buffer.
    std::string CString() {
        for (size_t i = m_pos; i < m_size; ++i) {
            if (m_data[i] == 0) {
                std::string s(reinterpret_cast<const char*>(m_data + m_pos), i - m_pos);
                m_pos = i + 1;
                return s;
            }
        }
        m_failed = true;
        return {};
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

// One little-endian 32-bit field on the end of a buffer its caller builds in place.
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Appends little-endian fields to a growing buffer; Patch* rewrite earlier fields in place.
class ByteWriter {
public:
    std::vector<uint8_t>& Buffer() { return m_buf; }
    const std::vector<uint8_t>& Buffer() const { return m_buf; }
    size_t Size() const { return m_buf.size(); }
    std::vector<uint8_t> Take() { return std::move(m_buf); }

    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (n) m_buf.insert(m_buf.end(), b, b + n);
    }
    void Zeros(size_t n) { m_buf.insert(m_buf.end(), n, 0); }
    void U8(uint8_t v) { m_buf.push_back(v); }
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) { U32(uint32_t(v)); U32(uint32_t(v >> 32)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F32(float f) { uint32_t u; std::memcpy(&u, &f, 4); U32(u); }
    void F64(double d) { uint64_t u; std::memcpy(&u, &d, 8); U64(u); }
    // Writes s into a field of n bytes, cut to n - 1 characters and NUL-padded.
    void FixedString(std::string_view s, size_t n) {
        if (n == 0) return;
        size_t len = s.size() < n - 1 ? s.size() : n - 1;
        Bytes(s.data(), len);
        Zeros(n - len);
    }
    void CString(std::string_view s) { Bytes(s.data(), s.size()); U8(0); }

    void PatchU32(size_t at, uint32_t v) {
        if (at + 4 > m_buf.size()) return;
        for (int i = 0; i < 4; ++i) m_buf[at + i] = uint8_t(v >> (8 * i));
    }
    void PatchU16(size_t at, uint16_t v) {
        if (at + 2 > m_buf.size()) return;
        m_buf[at] = uint8_t(v);
        m_buf[at + 1] = uint8_t(v >> 8);
    }

private:
    std::vector<uint8_t> m_buf;
};

}  // namespace platform
