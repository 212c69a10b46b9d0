/*
 * Encodes byte arrays with EncodeContextCoded, decodes them with DecodeContextCoded and compares,
 * then reads some streams field by field to pin the bit layout itself. A stream holds 256 tables,
 * one for each possible previous byte, then the first byte raw, then tokens looked up in the table
 * of the byte before them. StreamParser lets two tests check the encoder without leaning on the
 * decoder. The last test feeds damaged or cut input and expects -1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/ui/DibCompression.h"

namespace {

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& data, uint32_t* bitsOut = nullptr) {
    std::vector<uint8_t> stream;
    const uint32_t bits = EncodeContextCoded(data.data(), data.size(), stream);
    if (bitsOut) *bitsOut = bits;
    EXPECT_EQ(stream.size(), (size_t(bits) + 7) / 8);
    // The 512 spare bytes let a decoder that writes too much show up as a wrong length; a failed
    // decode comes back as an empty vector.
    std::vector<uint8_t> out(data.size() + 512);
    const int64_t n = DecodeContextCoded(stream.data(), stream.size(), bits, out.data(), out.size());
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

// Reads the stream field by field, independently of the decoder, to check its layout.
struct StreamParser {
    const std::vector<uint8_t>& s;
    uint32_t pos = 0;
    // Fields are packed from the lowest bit up: with a first byte of 0x4D, Get(3) gives 5 and the
    // next field starts at bit 3. The position is not checked against the end, so ask only for
    // fields that are there.
    uint32_t Get(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++pos) v |= uint32_t((s[pos >> 3] >> (pos & 7)) & 1) << i;
        return v;
    }
};

}  // namespace

TEST(DibCompression, RoundTripsAssortedData) {
    std::vector<std::vector<uint8_t>> cases;
    cases.push_back({42});
    cases.push_back({1, 2});
    cases.push_back({5, 5});
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
    cases.push_back(all);
    // The first 200 is an ordinary symbol, so a run of n leaves n - 1 repeats: 4 leaves 3, 19
    // leaves 18 and 274 leaves 273, the most each of the three count sizes holds, and 547 needs
    // two full counts.
    for (int run : {3, 4, 18, 19, 273, 274, 547, 1000}) {
        std::vector<uint8_t> v = {9};
        v.insert(v.end(), size_t(run), 200);
        v.push_back(9);
        cases.push_back(v);
    }
    std::vector<uint8_t> noisy;
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 214013 + 2531011;
        const uint32_t r = (state >> 16) & 0x7FFF;
        // Mostly a few symbols with runs, sometimes anything.
        noisy.push_back(r % 7 == 0 ? uint8_t(r >> 3) : uint8_t(r % 3));
        if (r % 11 == 0) noisy.insert(noisy.end(), r % 40, noisy.back());
    }
    cases.push_back(noisy);
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c), c) << "length " << c.size();
}

TEST(DibCompression, OneByteIsTablesAndTheByte) {
    uint32_t bits = 0;
    EXPECT_EQ(RoundTrip({77}, &bits), std::vector<uint8_t>({77}));
    EXPECT_EQ(bits, 256u * 3 + 8);  // every table empty, then the byte
}

TEST(DibCompression, ContextWithEmptyTableEscapesWithLiteral) {
    // Context 1 is followed once by 2: an empty table is cheapest, so the token is an 8-bit literal.
    std::vector<uint8_t> stream;
    const uint8_t data[] = {1, 2};
    const uint32_t bits = EncodeContextCoded(data, 2, stream);
    EXPECT_EQ(bits, 256u * 3 + 8 + 8);
    StreamParser p{stream};
    for (int c = 0; c < 256; ++c) ASSERT_EQ(p.Get(3), 0u) << c;
    EXPECT_EQ(p.Get(8), 1u);
    EXPECT_EQ(p.Get(8), 2u);
}

TEST(DibCompression, LongRunSplitsIntoRepeatTokens) {
    std::vector<uint8_t> data = {7};
    data.insert(data.end(), 300, 9);
    std::vector<uint8_t> stream;
    const uint32_t bits = EncodeContextCoded(data.data(), data.size(), stream);
    StreamParser p{stream};
    uint32_t n[256];
    uint8_t table[256][16];
    for (int c = 0; c < 256; ++c) {
        n[c] = p.Get(3);
        ASSERT_LE(n[c], 4u);
        // A length of n bits gives 2^n - 1 entries, since the highest index is the escape to a
        // literal: 4 bits give 15.
        for (uint32_t k = 0; k + 1 < (1u << n[c]); ++k) table[c][k] = uint8_t(p.Get(8));
    }
    EXPECT_EQ(p.Get(8), 7u);
    auto symbol = [&](uint8_t prev) -> uint32_t {
        const uint32_t k = p.Get(n[prev]);
        return k + 1 < (1u << n[prev]) ? table[prev][k] : p.Get(8);
    };
    // 2 bits hold 1 to 3; a zero there moves on to 4 bits for 4 to 18, and a second zero to 8 bits
    // for 18 to 273. So 26 is stored as 0, 0, 8.
    auto run = [&]() -> uint32_t {
        uint32_t r = p.Get(2);
        if (r) return r;
        r = p.Get(4);
        if (r) return r + 3;
        return p.Get(8) + 18;
    };
    EXPECT_EQ(symbol(7), 9u);  // the first of the run is a new symbol
    // A symbol equal to the byte before it is followed by a count that includes itself: 1 + 273 +
    // 26 = 300.
    EXPECT_EQ(symbol(9), 9u);
    EXPECT_EQ(run(), 273u);
    EXPECT_EQ(symbol(9), 9u);
    EXPECT_EQ(run(), 26u);
    EXPECT_EQ(p.pos, bits);
    EXPECT_EQ(RoundTrip(data), data);
}

TEST(DibCompression, DecoderRejectsMalformedStreams) {
    std::vector<uint8_t> good;
    std::vector<uint8_t> data(100, 3);
    data[0] = 1;
    const uint32_t bits = EncodeContextCoded(data.data(), data.size(), good);
    std::vector<uint8_t> out(1000);

    // A table length above 4.
    std::vector<uint8_t> badTable = good;
    // The first table's length sits in the low three bits of the first byte.
    badTable[0] = uint8_t((badTable[0] & ~7) | 5);
    EXPECT_EQ(DecodeContextCoded(badTable.data(), badTable.size(), bits, out.data(), out.size()), -1);
    // A bit count beyond the bytes that are there.
    EXPECT_EQ(DecodeContextCoded(good.data(), good.size(), bits + 64, out.data(), out.size()), -1);
    // A stream cut before its bit count ends.
    EXPECT_EQ(DecodeContextCoded(good.data(), good.size() / 2, bits, out.data(), out.size()), -1);
    // Output that would not fit.
    EXPECT_EQ(DecodeContextCoded(good.data(), good.size(), bits, out.data(), 50), -1);
    EXPECT_EQ(DecodeContextCoded(good.data(), good.size(), bits, out.data(), 100), 100);
    // Nothing at all.
    EXPECT_EQ(DecodeContextCoded(good.data(), good.size(), 0, out.data(), out.size()), 0);
}
