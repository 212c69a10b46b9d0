/*
 * Encodes a short synthetic stereo stream once and checks that it decodes to the same bytes
 * however it is read: in different chunk sizes, after a rewind, from memory or from a file. Drain
 * is the common reading loop; it sorts each Read result into data, hole or end, and the tests
 * compare what it gathered with one undamaged decode. Further cases damage the bytes before
 * opening, or shorten the file while the decoder is using it. These check that failure shows as a
 * refused open, a hole or an early end, and that a closed decoder answers every query with zero or
 * failure.
 */
#include "platform/VorbisDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/VorbisEncoder.h"
#include "tests/support/TempFolder.h"

using platform::VorbisDecoder;

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kFrames = 2 * kRate;

// Two seconds of stereo tone and noise: enough pages that damage to one leaves others to play.
const std::vector<uint8_t>& TestStream() {
    // Built on first use and shared by the tests, which must copy it before changing a byte.
    static const std::vector<uint8_t> stream = [] {
        std::vector<float> samples;
        uint32_t noise = 1;
        for (uint32_t i = 0; i < kFrames; ++i) {
            // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. n
            // lies between -0.5 and just under 0.5, so the left channel peaks at about 0.4 + 0.1
            // and cannot clip.
            noise = noise * 214013u + 2531011u;
            const float n = float((noise >> 16) & 0x7FFF) / 32768.0f - 0.5f;
            const float t = float(i) / kRate;
            samples.push_back(0.4f * std::sin(2.0f * float(M_PI) * 440.0f * t) + 0.2f * n);
            samples.push_back(0.3f * std::sin(2.0f * float(M_PI) * 660.0f * t) - 0.2f * n);
        }
        return platform::EncodeVorbis(samples.data(), kFrames, 2, kRate, 0.4f, 77);
    }();
    return stream;
}

// ended is set only when Read returned 0; if it stays false, Drain ran out of calls.
struct Drained {
    std::vector<uint8_t> bytes;
    int holes = 0;
    bool ended = false;
};

// Reads until the end of the stream, as a refill would: holes are skipped. Bounded, so a
// decoder that never ends fails the test instead of hanging it.
Drained Drain(VorbisDecoder& decoder, uint32_t chunk) {
    Drained d;
    std::vector<uint8_t> buf(chunk);
    // The bound must exceed the frame count: with 4-byte chunks each read yields one frame, so the
    // 88200 frames need 88200 reads and one more to see the end.
    for (int calls = 0; calls < 100000 && !d.ended; ++calls) {
        long r = decoder.Read(buf.data(), chunk);
        EXPECT_LE(r, long(chunk));
        if (r == 0)
            d.ended = true;
        else if (r < 0)
            ++d.holes;
        else
            d.bytes.insert(d.bytes.end(), buf.begin(), buf.begin() + r);
    }
    return d;
}

void ExpectClosed(VorbisDecoder& decoder, const std::string& what) {
    uint8_t buf[64];
    EXPECT_FALSE(decoder.IsOpen()) << what;
    EXPECT_EQ(decoder.Channels(), 0) << what;
    EXPECT_EQ(decoder.Rate(), 0) << what;
    // A closed decoder returns a negative value, not 0, so it cannot be mistaken for a stream that
    // has ended.
    EXPECT_LT(decoder.Read(buf, sizeof buf), 0) << what;
    EXPECT_FALSE(decoder.SeekTime(0.0)) << what;
    EXPECT_FALSE(decoder.Rewind()) << what;
}

Drained DecodeWhole(const std::vector<uint8_t>& bytes) {
    VorbisDecoder decoder;
    EXPECT_TRUE(decoder.Open(bytes.data(), uint32_t(bytes.size())));
    return Drain(decoder, 0x10000);
}

}  // namespace

TEST(VorbisDecoderTest, ChunkSizeAndRewindDoNotChangeTheSamples) {
    const auto& stream = TestStream();
    const Drained whole = DecodeWhole(stream);
    ASSERT_TRUE(whole.ended);
    EXPECT_EQ(whole.holes, 0);
    // Each frame is two channels of 16-bit samples, 4 bytes, so 88200 frames give 352800 bytes.
    EXPECT_EQ(whole.bytes.size(), kFrames * 4);

    VorbisDecoder decoder;
    ASSERT_TRUE(decoder.Open(stream.data(), uint32_t(stream.size())));
    EXPECT_EQ(decoder.Channels(), 2);
    EXPECT_EQ(decoder.Rate(), kRate);
    // A size that is not a whole number of frames reads whole frames only.
    for (uint32_t chunk : {4u, 6u, 777u, 4096u}) {
        // The previous pass left the decoder at its end, so each size starts with a rewind. A
        // chunk of 777 bytes can hold 194 frames, 776 bytes.
        ASSERT_TRUE(decoder.Rewind()) << chunk;
        const Drained again = Drain(decoder, chunk);
        EXPECT_TRUE(again.ended) << chunk;
        EXPECT_EQ(again.bytes, whole.bytes) << chunk;
    }
}

TEST(VorbisDecoderTest, DamagedStreamsFailCleanly) {
    const auto& clean = TestStream();
    const Drained whole = DecodeWhole(clean);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        // When this is false the other two flags are not looked at.
        bool opens;
        bool hole;      // the damage shows as a hole while reading
        bool complete;  // every sample still decodes
    };
    // A flipped bit breaks the checksum of its Ogg page, so that page is lost and shows as a hole.
    // A cut only brings the end forward. Byte 30 lies just past the 28-byte header of the first
    // page, inside the identification packet.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, false, false, false},
        {"cut in the first page", [](auto& b) { b.resize(40); }, false, false, false},
        {"cut in the setup headers", [](auto& b) { b.resize(200); }, false, false, false},
        {"identification garbled", [](auto& b) { b[30] ^= 0xFF; }, false, false, false},
        {"text", [](auto& b) { b.assign(b.size(), 'x'); }, false, false, false},
        {"cut halfway", [](auto& b) { b.resize(b.size() / 2); }, true, false, false},
        {"audio page garbled", [](auto& b) { b[b.size() / 2] ^= 0x01; }, true, true, false},
        {"junk after the end", [](auto& b) { b.insert(b.end(), 3000, 'x'); }, true, false, true},
    };
    for (const Case& c : cases) {
        auto bytes = clean;
        c.damage(bytes);
        VorbisDecoder decoder;
        EXPECT_EQ(decoder.Open(bytes.data(), uint32_t(bytes.size())), c.opens) << c.name;
        if (!c.opens) {
            ExpectClosed(decoder, c.name);
            continue;
        }
        const Drained d = Drain(decoder, 4096);
        EXPECT_TRUE(d.ended) << c.name;
        // Only the presence of holes is compared, not their number.
        EXPECT_EQ(d.holes > 0, c.hole) << c.name;
        if (c.complete)
            EXPECT_EQ(d.bytes, whole.bytes) << c.name;
        else
            EXPECT_LT(d.bytes.size(), whole.bytes.size()) << c.name;
        decoder.Close();
        ExpectClosed(decoder, c.name);
    }
}

TEST(VorbisDecoderTest, FileStreamsDecodeAsInMemoryAndEndForGoodWhenTheFileShrinks) {
    const auto& stream = TestStream();
    const Drained whole = DecodeWhole(stream);
    testsupport::TempFolder folder;
    const std::string path = folder / "song.ogg";
    ASSERT_TRUE(platform::WriteWholeFile(path, stream));
    platform::FileReader file;
    ASSERT_TRUE(file.Open(path));
    VorbisDecoder decoder;
    ASSERT_TRUE(decoder.Open(file));
    EXPECT_EQ(decoder.Channels(), 2);
    const Drained fromFile = Drain(decoder, 4096);
    EXPECT_TRUE(fromFile.ended);
    EXPECT_EQ(fromFile.bytes, whole.bytes);
    EXPECT_FALSE(decoder.SourceFailed());

    // Cut under the open stream: reading runs into the missing bytes, and the stream stays
    // ended even though its start can still be read.
    ASSERT_TRUE(decoder.Rewind());
    // The file is shortened in place, so the reader that is already open meets the missing part.
    std::filesystem::resize_file(path, stream.size() / 3);
    const Drained cut = Drain(decoder, 4096);
    EXPECT_TRUE(cut.ended);
    EXPECT_LT(cut.bytes.size(), whole.bytes.size() / 2);
    EXPECT_TRUE(decoder.SourceFailed());
    // The result is not checked; what matters is that the reads after it deliver nothing.
    decoder.Rewind();
    const Drained after = Drain(decoder, 4096);
    EXPECT_TRUE(after.ended);
    EXPECT_TRUE(after.bytes.empty());
    EXPECT_TRUE(decoder.SourceFailed());

    // A fresh open sees that the file no longer holds the stream it was opened on.
    EXPECT_FALSE(decoder.Open(file));
    EXPECT_TRUE(decoder.SourceFailed());
    // Close clears the failure flag, which the failed Open above left set.
    decoder.Close();
    EXPECT_FALSE(decoder.SourceFailed());
}
