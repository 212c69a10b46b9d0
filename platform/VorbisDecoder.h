// Decoding of an Ogg Vorbis stream, held in memory or read from a file as it goes, into
// interleaved 16-bit little-endian signed samples, for the streamed sounds.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class FileReader;

class VorbisDecoder {
public:
    VorbisDecoder();
    ~VorbisDecoder();
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    // Opens the stream in data, which must stay put until Close; false, leaving the decoder
    // closed, when the bytes are not an Ogg Vorbis stream. An open stream is closed first.
    bool Open(const uint8_t* data, uint32_t size);
    // The same for the stream in file, read in small pieces; the file must stay open until Close.
    bool Open(const FileReader& file);
    void Close();
    bool IsOpen() const;
    // True once the file could not give bytes it held when opened (it shrank or was rewritten
    // under the stream), which ended the open or the stream; until the next Open or Close.
    bool SourceFailed() const;

    // The stream's channel count and sample rate; 0 when closed.
    int Channels() const;
    long Rate() const;

    // Decodes up to bytes into out: the number of bytes written, 0 at the end of the stream, or
    // negative for a hole or damaged data, after which the next call goes on.
    long Read(uint8_t* out, uint32_t bytes);

    // Moves the decoding position to a time in seconds, or back to the stream's first byte;
    // false when that failed (and always when closed).
    bool SeekTime(double seconds);
    bool Rewind();

private:
    bool OpenSource();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
