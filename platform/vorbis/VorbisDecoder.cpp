/*
 * Decodes Ogg Vorbis from memory or a file into 16-bit samples through vorbisfile. Both Open
 * overloads describe the bytes in a MemorySource and share OpenSource; vorbisfile then pulls data
 * through the callbacks, which keep the read position there. The bytes or the FileReader are
 * borrowed, so they must outlive the open stream. A failed file read stays recorded in the source
 * until the next Open or Close.
 */
#include "platform/VorbisDecoder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/FileReader.h"

namespace platform {

namespace {

// The bytes being decoded, in memory or in a file, and vorbisfile's read position in them.
struct MemorySource {
    const uint8_t* data = nullptr;
    // When set, bytes come from ReadAt and data stays null.
    const FileReader* file = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    bool failed = false;
};

size_t ReadCallback(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemorySource*>(source);
    // vorbisfile reads a 0 with errno set as a failure, not the end of the data.
    errno = 0;
    if (m->failed) {
        errno = EIO;
        return 0;
    }
    if (size == 0) return 0;
    size_t remaining = m->position < m->size ? m->size - m->position : 0;
    // Rounds down to whole items, as fread does, and divides so that size * count cannot overflow.
    // With 10 bytes left, size 4 and count 5, 5 exceeds 2, so 8 bytes are read and 2 is returned.
    size_t bytes = count > remaining / size ? remaining - remaining % size : size * count;
    if (bytes && m->file && !m->file->ReadAt(m->position, out, bytes)) {
        // The file no longer holds what it held when opened; nothing more is read from it.
        m->failed = true;
        errno = EIO;
        return 0;
    }
    if (bytes && !m->file) std::memcpy(out, m->data + m->position, bytes);
    m->position += uint32_t(bytes);
    return bytes / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemorySource*>(source);
    ogg_int64_t pos;
    switch (whence) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = ogg_int64_t(m->position) + offset; break;
    case SEEK_END: pos = ogg_int64_t(m->size) + offset; break;
    default: return -1;
    }
    // The sum is taken in 64 bits, so a seek before the start shows as negative and leaves the
    // position unchanged.
    if (pos < 0) return -1;
    if (pos > ogg_int64_t(m->size)) {
        // Beyond the data: the next read gives nothing.
        m->position = m->size;
        return 1;
    }
    m->position = uint32_t(pos);
    return 0;
}

long TellCallback(void* source) { return long(static_cast<MemorySource*>(source)->position); }

// ov_clear calls this, but the source belongs to the caller, so there is nothing to release.
int CloseCallback(void*) { return 0; }

const ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};

}  // namespace

// vorbisfile keeps a pointer to source while the stream is open, so both live together in one heap
// object whose address stays fixed.
struct VorbisDecoder::Impl {
    OggVorbis_File file{};
    bool open = false;
    MemorySource source;
};

VorbisDecoder::VorbisDecoder() : m_impl(std::make_unique<Impl>()) {}

VorbisDecoder::~VorbisDecoder() { Close(); }

bool VorbisDecoder::Open(const uint8_t* data, uint32_t size) {
    Close();
    m_impl->source = {data, nullptr, size, 0, false};
    return OpenSource();
}

bool VorbisDecoder::Open(const FileReader& file) {
    Close();
    // Positions are 32-bit, so a file of 4294967295 bytes is the largest accepted. The previous
    // stream is already closed when this refuses.
    if (!file.IsOpen() || file.Size() > 0xFFFFFFFFull) return false;
    m_impl->source = {nullptr, &file, uint32_t(file.Size()), 0, false};
    return OpenSource();
}

bool VorbisDecoder::OpenSource() {
    m_impl->open = ov_open_callbacks(&m_impl->source, &m_impl->file, nullptr, 0, kCallbacks) == 0;
    // A failed open keeps whether the bytes could be read, so the caller can tell why.
    const bool failed = m_impl->source.failed;
    if (!m_impl->open) m_impl->source = {};
    m_impl->source.failed = failed;
    return m_impl->open;
}

void VorbisDecoder::Close() {
    if (m_impl->open) ov_clear(&m_impl->file);
    m_impl->open = false;
    m_impl->source = {};
}

bool VorbisDecoder::IsOpen() const { return m_impl->open; }

bool VorbisDecoder::SourceFailed() const { return m_impl->source.failed; }

int VorbisDecoder::Channels() const {
    // The -1 asks for the current logical bitstream, so in a chained file the answer can change as
    // decoding moves on.
    vorbis_info* info = m_impl->open ? ov_info(&m_impl->file, -1) : nullptr;
    return info ? info->channels : 0;
}

long VorbisDecoder::Rate() const {
    vorbis_info* info = m_impl->open ? ov_info(&m_impl->file, -1) : nullptr;
    return info ? info->rate : 0;
}

long VorbisDecoder::Read(uint8_t* out, uint32_t bytes) {
    if (!m_impl->open) return OV_EINVAL;
    int bitstream = 0;
    // The 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call may give fewer bytes
    // than requested; 0 means the end and a negative value an error.
    return ov_read(&m_impl->file, reinterpret_cast<char*>(out), int(bytes > INT_MAX ? INT_MAX : bytes), 0, 2, 1,
                   &bitstream);
}

bool VorbisDecoder::SeekTime(double seconds) { return m_impl->open && ov_time_seek(&m_impl->file, seconds) == 0; }

// Seeks to byte 0 of the data rather than to a time.
bool VorbisDecoder::Rewind() { return m_impl->open && ov_raw_seek(&m_impl->file, 0) == 0; }

}  // namespace platform
