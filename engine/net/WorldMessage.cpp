/*
 * Moves fields and text into and out of a record's buffer in little-endian order; a write that
 * does not fit whole changes nothing.
 */
#include "engine/net/WorldMessage.h"

std::string WorldMessage::Text(size_t at, size_t n) const {
    std::string s;
    size_t len = Length();
    // With a size field of 10, Text(7, 64) stops after 3 characters.
    for (size_t i = 0; i < n && at + i < len; ++i) {
        char c = static_cast<char>(m_data[at + i]);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

void WorldMessage::PutU8(size_t at, uint8_t v) {
    if (Writable(at, 1)) m_data[at] = v;
}

void WorldMessage::PutU16(size_t at, uint16_t v) {
    if (!Writable(at, 2)) return;
    m_data[at] = uint8_t(v);
    m_data[at + 1] = uint8_t(v >> 8);
}

void WorldMessage::PutU32(size_t at, uint32_t v) {
    if (!Writable(at, 4)) return;
    for (int i = 0; i < 4; ++i) m_data[at + i] = uint8_t(v >> (8 * i));
}

void WorldMessage::PutF32(size_t at, float v) {
    uint32_t u;
    // Keeps the bit pattern: 1.0f is stored as 00 00 80 3F.
    std::memcpy(&u, &v, 4);
    PutU32(at, u);
}

void WorldMessage::PutBytes(size_t at, const void* p, size_t n) {
    if (n && Writable(at, n)) std::memcpy(m_data + at, p, n);
}

void WorldMessage::PutText(size_t at, const std::string& text, size_t n) {
    // For n of 0, n - 1 below would wrap around.
    if (n == 0 || !Writable(at, n)) return;
    // Ten characters in a field of 8 become 7 and a 0.
    size_t len = text.size() < n - 1 ? text.size() : n - 1;
    std::memcpy(m_data + at, text.data(), len);
    std::memset(m_data + at + len, 0, n - len);
}
