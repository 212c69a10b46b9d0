// A world message: a little-endian byte record of u16 total size, u32 target object ID, u8 type,
// then the payload. WorldMessage is a view of such a record in someone else's buffer; every read
// and write is bounded by the smaller of the buffer and the record's own size field, so a record
// that arrived from outside can never drive an access out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace msg {
constexpr size_t kSize = 0;
constexpr size_t kTarget = 2;
constexpr size_t kType = 6;
constexpr size_t kFrameCounter = 7;
constexpr size_t kClassCode = 11;
constexpr size_t kOwnerId = 12;
constexpr size_t kCreateData = 16;
constexpr size_t kHeaderSize = 7;

constexpr uint8_t kTypeCreate = 2;
constexpr uint8_t kTypeCreateReplica = 3;
constexpr uint8_t kTypeDestroy = 8;

// Send destinations.
constexpr uint32_t kAllPlayers = 0;
constexpr uint32_t kLocalWorld = 0xFFFFFFFFu;
constexpr uint32_t kUnassigned = 0xFFFFFFFEu;
}  // namespace msg

class WorldMessage {
public:
    WorldMessage() = default;
    WorldMessage(uint8_t* data, size_t capacity) : m_data(data), m_capacity(data ? capacity : 0) {}
    // A read-only view; the Put operations do nothing on it.
    static WorldMessage ReadOnly(const uint8_t* data, size_t capacity) {
        WorldMessage m(const_cast<uint8_t*>(data), capacity);
        m.m_readOnly = true;
        return m;
    }

    explicit operator bool() const { return m_data != nullptr && m_capacity >= msg::kHeaderSize; }
    uint8_t* Data() const { return m_data; }
    size_t Capacity() const { return m_capacity; }

    uint16_t Size() const { return RawU16(msg::kSize); }
    uint32_t Target() const { return RawU32(msg::kTarget); }
    uint8_t Type() const { return m_capacity > msg::kType ? m_data[msg::kType] : 0; }
    // Bytes of the record that may be read: its size field, cut to the buffer.
    size_t Length() const {
        size_t s = Size();
        return s < m_capacity ? s : m_capacity;
    }

    // Payload readers: 0 (or an empty text) for any field that lies past Length().
    bool Has(size_t at, size_t n) const { return at <= Length() && n <= Length() - at; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? m_data[at] : 0; }
    uint16_t U16(size_t at) const { return Has(at, 2) ? RawU16(at) : 0; }
    uint32_t U32(size_t at) const { return Has(at, 4) ? RawU32(at) : 0; }
    float F32(size_t at) const {
        uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // A text field of at most n bytes starting at at, ending at its first 0 or the record's end.
    std::string Text(size_t at, size_t n) const;
    const uint8_t* Bytes(size_t at, size_t n) const { return Has(at, n) ? m_data + at : nullptr; }

    // Writers bounded by the buffer (not by the size field, which may not be written yet).
    void PutU8(size_t at, uint8_t v);
    void PutU16(size_t at, uint16_t v);
    void PutU32(size_t at, uint32_t v);
    void PutF32(size_t at, float v);
    void PutBytes(size_t at, const void* p, size_t n);
    // Writes text into a field of n bytes, cut to n - 1 characters, zero-padded.
    void PutText(size_t at, const std::string& text, size_t n);
    void SetSize(uint16_t size) { PutU16(msg::kSize, size); }
    void SetTarget(uint32_t id) { PutU32(msg::kTarget, id); }
    void SetType(uint8_t type) { PutU8(msg::kType, type); }
    // Size, target and type together.
    void SetHeader(uint16_t size, uint32_t target, uint8_t type) {
        SetSize(size);
        SetTarget(target);
        SetType(type);
    }

private:
    uint16_t RawU16(size_t at) const {
        if (at + 2 > m_capacity) return 0;
        return static_cast<uint16_t>(m_data[at] | (m_data[at + 1] << 8));
    }
    uint32_t RawU32(size_t at) const {
        if (at + 4 > m_capacity) return 0;
        return uint32_t(m_data[at]) | (uint32_t(m_data[at + 1]) << 8) |
               (uint32_t(m_data[at + 2]) << 16) | (uint32_t(m_data[at + 3]) << 24);
    }
    bool Writable(size_t at, size_t n) const {
        return !m_readOnly && m_data && at <= m_capacity && n <= m_capacity - at;
    }

    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
    bool m_readOnly = false;
};
