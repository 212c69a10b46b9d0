#include "tools/datakit/Sounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace datakit {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

std::vector<float> Melody(const std::vector<Note>& notes, double amplitude) {
    std::vector<float> out;
    for (const Note& n : notes) {
        const size_t count = size_t(n.seconds * kSampleRate);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kSampleRate;
            const double env = std::exp(-3.0 * t / n.seconds) * std::min(1.0, t * 200.0);
            const double s = n.frequency > 0 ? std::sin(kTwoPi * n.frequency * t) +
                                                   0.3 * std::sin(kTwoPi * 2 * n.frequency * t)
                                             : 0.0;
            out.push_back(float(amplitude * env * s / 1.3));
        }
    }
    return out;
}

std::vector<float> Blip(double fromHz, double toHz, double seconds, double amplitude) {
    std::vector<float> out;
    const size_t count = size_t(seconds * kSampleRate);
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double k = double(i) / double(count);
        phase += kTwoPi * (fromHz + (toHz - fromHz) * k) / kSampleRate;
        out.push_back(float(amplitude * (1.0 - k) * (1.0 - k) * std::sin(phase)));
    }
    return out;
}

std::vector<float> ChordLoop(const std::vector<std::vector<double>>& chords, double secondsEach,
                             double amplitude) {
    std::vector<float> out;
    const size_t count = size_t(secondsEach * kSampleRate);
    for (const auto& chord : chords) {
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kSampleRate;
            const double env = 0.6 + 0.4 * std::exp(-2.0 * t);
            double s = 0;
            for (double f : chord) s += std::sin(kTwoPi * f * t);
            const double beat = std::fmod(t, secondsEach / 4);
            s += 1.5 * std::sin(kTwoPi * chord.front() / 2 * t) * std::exp(-8.0 * beat);
            out.push_back(float(amplitude * env * s / (double(chord.size()) + 1.5)));
        }
    }
    return out;
}

std::vector<uint8_t> WaveBytes(const std::vector<float>& samples, int rate) {
    platform::ByteWriter w;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    w.Bytes("RIFF", 4);
    w.U32(36 + dataBytes);
    w.Bytes("WAVE", 4);
    w.Bytes("fmt ", 4);
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(1);  // mono
    w.U32(uint32_t(rate));
    w.U32(uint32_t(rate) * 2);
    w.U16(2);
    w.U16(16);
    w.Bytes("data", 4);
    w.U32(dataBytes);
    for (float s : samples) w.U16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return w.Take();
}

bool WriteWave(const std::string& path, const std::vector<float>& samples, int rate) {
    const std::vector<uint8_t> bytes = WaveBytes(samples, rate);
    return platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

bool WriteVorbis(const std::string& path, const std::vector<float>& samples, int rate) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number keeps the file the same from run to run.
    ogg_stream_init(&stream, 0x5EED);
    std::vector<uint8_t> out;
    ogg_page page;
    ogg_packet packet;
    auto append = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    {
        ogg_packet header, headerComment, headerCode;
        vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &headerComment);
        ogg_stream_packetin(&stream, &headerCode);
        while (ogg_stream_flush(&stream, &page)) append(page);
    }
    size_t pos = 0;
    bool end = false;
    while (!end) {
        const size_t chunk = std::min<size_t>(4096, samples.size() - pos);
        if (chunk == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(chunk));
            std::copy_n(samples.begin() + ptrdiff_t(pos), chunk, buffer[0]);
            vorbis_analysis_wrote(&dsp, int(chunk));
            pos += chunk;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    append(page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return platform::WriteWholeFile(path, out.data(), out.size());
}

}  // namespace datakit
