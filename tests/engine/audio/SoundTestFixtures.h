// Helpers for the sound and registry tests: canonical WAVE images and Ogg Vorbis files encoded on
// the spot.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/VorbisEncoder.h"

namespace soundtest {

// Leans on ByteWriter for the byte layout, so the samples and the header fields in MakeWav come
// from the same writer.
inline std::vector<uint8_t> Samples16(const std::vector<int16_t>& s) {
    platform::ByteWriter w;
    for (int16_t v : s) w.I16(v);
    return w.Take();
}

// A canonical 44-byte-header WAVE image.
inline std::vector<uint8_t> MakeWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
    platform::ByteWriter w;
    w.Bytes("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36, plus the samples.
    w.U32(uint32_t(36 + data.size()));
    w.Bytes("WAVE", 4);
    w.Bytes("fmt ", 4);
    w.U32(16);
    w.U16(1);
    w.U16(channels);
    w.U32(rate);
    w.U32(rate * channels * (bits / 8));
    w.U16(uint16_t(channels * (bits / 8)));
    w.U16(bits);
    w.Bytes("data", 4);
    w.U32(uint32_t(data.size()));
    w.Bytes(data.data(), data.size());
    return w.Take();
}

inline std::vector<uint8_t> ConstantMonoWav(int16_t value, size_t frames, uint32_t rate = 44100) {
    return MakeWav(1, rate, 16, Samples16(std::vector<int16_t>(frames, value)));
}

// A tone of the given frames (interleaved when stereo), varied enough that offsets show.
inline std::vector<int16_t> Tone(uint16_t channels, uint32_t rate, size_t frames) {
    std::vector<int16_t> s;
    s.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        // The envelope swings between 0.1 and 0.9, so the peak is 12000 * 0.9 = 10800, well inside
        // int16_t. Channel 0 carries 330 Hz and channel 1 440 Hz, so swapped channels show.
        double t = double(i) / rate;
        double env = 0.5 + 0.4 * std::sin(2 * M_PI * 1.3 * t);
        for (uint16_t c = 0; c < channels; ++c)
            s.push_back(int16_t(12000 * env * std::sin(2 * M_PI * (330.0 + 110.0 * c) * t)));
    }
    return s;
}

// Encodes interleaved 16-bit samples as an Ogg Vorbis file.
inline std::vector<uint8_t> EncodeOgg(uint16_t channels, uint32_t rate, const std::vector<int16_t>& pcm) {
    std::vector<float> samples(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) samples[i] = pcm[i] / 32768.0f;
    // The encoder takes a frame count, not a sample count: 4096 stereo samples are 2048 frames.
    // channels must not be zero.
    std::vector<uint8_t> out =
        platform::EncodeVorbis(samples.data(), pcm.size() / channels, channels, int(rate), 0.4f, 12345);
    if (out.empty()) ADD_FAILURE() << "vorbis encoding failed";
    return out;
}

// Borrows the bytes, so the vector must outlive it. pos stays at or below the size, which keeps
// the subtraction in MemRead from wrapping.
struct MemSource {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

inline size_t MemRead(void* out, size_t size, size_t count, void* src) {
    auto* m = static_cast<MemSource*>(src);
    // vorbisfile reads a zero return with errno set as a read error, so a stale errno would spoil
    // a plain end of data.
    errno = 0;
    if (!size) return 0;
    // Counts whole items as fread does: with 10 bytes left, a request for 3 items of 4 bytes gives
    // 2 and moves pos by 8.
    size_t n = std::min(size * count, m->bytes->size() - m->pos) / size;
    std::memcpy(out, m->bytes->data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

inline int MemSeek(void* src, ogg_int64_t off, int whence) {
    auto* m = static_cast<MemSource*>(src);
    ogg_int64_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? ogg_int64_t(m->pos) + off : ogg_int64_t(m->bytes->size()) + off;
    // Seeking exactly to the end is allowed, since vorbisfile does so to learn the length. A
    // refused seek leaves pos as it was.
    if (p < 0 || p > ogg_int64_t(m->bytes->size())) return -1;
    m->pos = size_t(p);
    return 0;
}

inline long MemTell(void* src) { return long(static_cast<MemSource*>(src)->pos); }

// The whole stream decoded as interleaved 16-bit samples, as a player would hear it.
inline std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out;
    MemSource src{&bytes};
    OggVorbis_File vf;
    // No close callback, because src lives on this stack frame.
    ov_callbacks cb = {MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) {
        ADD_FAILURE() << "ov_open_callbacks";
        return out;
    }
    char buf[4096];
    int bs = 0;
    for (;;) {
        long r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs);
        if (r == 0) break;
        // A negative result is a gap or damaged data in the stream; decoding goes on after it.
        if (r < 0) continue;
        // Going through uint8_t stops sign extension from filling the high byte: FE FF becomes
        // 0xFFFE, which is -2.
        for (long i = 0; i + 1 < r; i += 2) out.push_back(int16_t(uint16_t(uint8_t(buf[i]) | (uint8_t(buf[i + 1]) << 8))));
    }
    ov_clear(&vf);
    return out;
}

}  // namespace soundtest
