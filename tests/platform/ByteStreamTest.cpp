/*
 * Checks that ByteWriter and ByteReader agree on a packed little-endian layout, read back in the
 * order written, and that a failed read shows in Ok().
 */
#include "platform/ByteStream.h"

#include <gtest/gtest.h>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteStream, RoundTripsLittleEndianFields) {
    ByteWriter w;
    w.U8(0xAB);
    w.U16(0x1234);
    w.I32(-2);
    w.F32(1.5f);
    w.F64(-0.25);
    // Takes exactly 4 bytes, but only three characters survive the round trip.
    w.FixedString("abcdef", 4);
    w.CString("hi");
    const auto& b = w.Buffer();
    ASSERT_EQ(b.size(), 1u + 2 + 4 + 4 + 8 + 4 + 3);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);

    ByteReader r(b);
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.I32(), -2);
    EXPECT_EQ(r.F32(), 1.5f);
    EXPECT_EQ(r.F64(), -0.25);
    EXPECT_EQ(r.FixedString(4), "abc");
    EXPECT_EQ(r.CString(), "hi");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteStream, ReadsPastTheEndFailWithoutMoving) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U16(), 0x0201);
    // One byte is left and U32 needs four, so it gives 0 and the position stays at 2.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Position(), 2u);
    EXPECT_EQ(r.Take(2), nullptr);
    EXPECT_FALSE(r.Seek(4));
    EXPECT_TRUE(r.Seek(3));

    ByteReader unterminated(data, sizeof data);
    EXPECT_EQ(unterminated.CString(), "");
    EXPECT_FALSE(unterminated.Ok());
}
