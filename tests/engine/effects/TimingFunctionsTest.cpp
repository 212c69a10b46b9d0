// The timing expressions: texts compiled and evaluated against values worked out by hand, the
// shapes, and the bounds that keep hostile texts and blobs harmless.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/effects/ParticleBytes.h"
#include "engine/effects/TimingFunctions.h"

namespace {

// Compiles a timing text to bytes with ParseExpression and evaluates those bytes with
// EvaluateExpression, so each row of the first table exercises both stages together. The other
// tests take the stages apart: EvaluateShape by type number, the byte layout of compiled trees,
// and MeasureExpression, which gives the length of a whole tree or 0 if the bytes do not hold one.
// EvaluateExpression is given no length, so what the parser leaves must be complete for any text,
// and untrusted bytes have to be measured first.
float Evaluate(const std::string& text, float x) {
    std::vector<uint8_t> code;
    ParseExpression(text, code);
    return EvaluateExpression(code.data(), x);
}

struct Case {
    const char* text;
    float x;
    float expected;
};

TEST(TimingExpression, CompilesAndEvaluatesAsWorkedOutByHand) {
    // In the rows with a mask the shape runs through in the first 0.5 of each period of 2: x =
    // 0.25 is halfway and gives 0.5, 0.75 is past the mask and gives 0, and 2.25 wraps round to
    // 0.25. Phase is subtracted from x before amp scales the result: (1.5 - 1) * 3 = 1.5.
    const Case cases[] = {
        {"", 0.0f, 0.0f},
        {"2", 0.0f, 2.0f},
        {"  (1.5)", 0.0f, 1.5f},
        {"2 + 3", 0.0f, 5.0f},
        {"10 - 4 - 3", 0.0f, 3.0f},  // equal strength groups from the left
        {"24 / 4 / 2", 0.0f, 3.0f},
        {"2 * 3 + 4", 0.0f, 10.0f},
        {"2 + 3 * 4", 0.0f, 14.0f},  // + binds more loosely than *
        {"-5", 0.0f, -5.0f},         // a leading minus has 0 on its left
        {"(2 + 3) * 4", 0.0f, 20.0f},
        {"2 * (3 + 4)", 0.0f, 14.0f},
        {"8 - (2 - 1)", 0.0f, 7.0f},
        {"((1 + 1)) * 3", 0.0f, 6.0f},
        {"3 // the rest is a comment + 100", 0.0f, 3.0f},
        {"1.5 * 2 }", 0.0f, 3.0f},
        {"function( type=CONSTANT )", 0.5f, 1.0f},
        {"function( type=CONSTANT )", 1.0f, 0.0f},  // not repeating: only [0, 1)
        {"function( type=CONSTANT, P )", 5.5f, 1.0f},
        {"function( type=CONSTANT, P )", -0.5f, 1.0f},
        {"2 * function( type=LINEAR_RISE )", 0.25f, 0.5f},
        {"function( type=LINEAR_SPIKE )", 0.25f, 0.5f},
        {"function( type=LINEAR_SPIKE )", 0.5f, 1.0f},
        {"function( type=SMOOTH_SPIKE, period=2 )", 1.0f, 1.0f},
        {"function( type=SMOOTH_RISE )", 0.5f, 0.5f},
        {"function( type=(0, 10), period=4 )", 3.0f, 7.5f},
        {"function( type=(0, 10), period=4 )", 4.0f, 0.0f},
        {"function( type=(0, 10), period=4 )", 2.0f, 5.0f},
        {"function(type=(5))", 0.5f, 5.0f},
        {"function( type=LINEAR_RISE, P, period=2, mask=0.5 )", 0.25f, 0.5f},
        {"function( type=LINEAR_RISE, P, period=2, mask=0.5 )", 0.75f, 0.0f},
        {"function( type=LINEAR_RISE, P, period=2, mask=0.5 )", 2.25f, 0.5f},
        {"function( type=LINEAR_RISE, amp=3, phase=1 )", 1.5f, 1.5f},
        {"function( type=LINEAR_RISE, period=0 )", 0.5f, 0.5f},  // a period of 0 becomes 1
        {"function( type=BOGUS )", 0.5f, 0.0f},                 // unknown names leave NULL
        {"function(type=LINEAR_FALL) + function(type=LINEAR_RISE)", 0.3f, 1.0f},
        {"2 - function(type=CONSTANT) * 3", 0.5f, -1.0f},
        {"FUNCTION( TYPE=linear_rise )", 0.5f, 0.5f},
        {"function( type=LINEAR_RISE, phase=-1 )", -0.5f, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Evaluate(c.text, c.x), c.expected, 1e-5f) << c.text << " at " << c.x;
}

TEST(TimingExpression, ShapesRunThroughTheirPoints) {
    const struct {
        uint32_t type;
        float t, expected;
    } cases[] = {{0, 0.5f, 0.0f},   {1, 0.3f, 1.0f},  {3, 0.25f, 0.5f}, {4, 1.0f, 1.0f},  {5, 0.0f, 1.0f},
                 {6, 0.625f, 0.25f}, {9, 0.5f, 0.5f}, {10, 0.0625f, 0.65f}, {13, 1.5f, 0.0f}, {16, -1.0f, 1.0f},
                 {17, 0.5f, 0.0f},  {1000, 0.5f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(EvaluateShape(c.type, c.t), c.expected, 1e-5f) << c.type;
    // NOISE passes through its eight points, the same on every run.
    const float* noise = GetNoisePoints();
    // The points are spaced evenly with both ends included, so k = 7 lands on t = 1.
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(EvaluateShape(2, float(k) / 7.0f), noise[k], 1e-5f);
        EXPECT_GE(noise[k], 0.0f);
        EXPECT_LE(noise[k], 1.0f);
    }
    // A table filled with one value would pass the range checks above, so two neighbours must
    // differ.
    EXPECT_NE(noise[0], noise[1]);
}

TEST(TimingExpression, CompiledFormIsThePrefixByteTree) {
    std::vector<uint8_t> code;
    ParseExpression("2 * 3", code);
    // A product node takes 12 bytes and each constant another 12. The left operand follows its
    // parent directly at 12, and the offset at byte 4 counts from the node's start to the right
    // operand at 24. A constant keeps its value 8 bytes in, hence the reads at 20 and 32.
    ASSERT_EQ(code.size(), 36u);
    EXPECT_EQ(pbytes::U32(code.data(), 0), ExpressionKind::Product);
    EXPECT_EQ(pbytes::I32(code.data(), 4), 24);  // the right operand after the left one
    EXPECT_EQ(pbytes::I32(code.data(), 16), -1);
    EXPECT_EQ(pbytes::F32(code.data(), 20), 2.0f);
    EXPECT_EQ(pbytes::F32(code.data(), 32), 3.0f);

    code.clear();
    ParseExpression("function( type=(1, 2, 3), P, period=2, amp=4, phase=0.5, mask=1 )", code);
    // A 12-byte node, a 28-byte term and three table floats of 4 bytes each. The table's length is
    // the last word of the term, at 24, with the floats straight after it.
    ASSERT_EQ(code.size(), 12u + 28u + 12u);
    const uint8_t* term = code.data() + 12;
    EXPECT_EQ(pbytes::F32(term, 0), 0.5f);
    EXPECT_EQ(pbytes::F32(term, 4), 2.0f);
    EXPECT_EQ(pbytes::F32(term, 8), 0.5f);
    EXPECT_EQ(pbytes::F32(term, 12), 4.0f);
    EXPECT_EQ(pbytes::F32(term, 16), 2.0f);
    EXPECT_EQ(term[22], FunctionTermFlags::Repeating | FunctionTermFlags::Masked);
    EXPECT_EQ(pbytes::U32(term, 24), 3u);
    EXPECT_EQ(MeasureExpression(code.data(), code.size()), code.size());
}

TEST(TimingExpression, HostileTextsCompileToBoundedWholeTrees) {
    std::string chain = "1";
    // Compiled in full this would be 20001 constants and 20000 sums of 12 bytes, 480012 bytes in
    // all, so the size check below holds only if the parser stops growing the tree.
    for (int i = 0; i < 20000; ++i) chain += " + 1";
    // Tens of thousands of unclosed brackets test nesting depth rather than output size, since
    // only one constant lies inside them.
    std::string deep(30000, '(');
    deep += "2";
    std::string table = "function( type=(";
    for (int i = 0; i < 5000; ++i) table += "1, ";
    table += "1) )";
    for (const std::string& text : {chain, deep, table, std::string("function( type"), std::string(")))+*/-("),
                                    std::string("function(type=(,,,)")}) {
        std::vector<uint8_t> code;
        ParseExpression(text, code);
        EXPECT_LT(code.size(), 64u * 1024u);
        // Equality means the tree ends exactly where the bytes end, with no operand missing and
        // nothing left over.
        EXPECT_EQ(MeasureExpression(code.data(), code.size()), code.size()) << text.substr(0, 40);
        EvaluateExpression(code.data(), 0.5f);  // whatever it gives, it reads only the tree
    }
}

TEST(TimingExpression, BlobsThatDoNotHoldAWholeTreeAreRefused) {
    std::vector<uint8_t> code;
    ParseExpression("2 * function( type=(1, 2) )", code);
    ASSERT_EQ(MeasureExpression(code.data(), code.size()), code.size());
    // Every proper prefix is tried, from no bytes at all to one byte short of the whole 72.
    for (size_t cut = 0; cut < code.size(); ++cut) EXPECT_EQ(MeasureExpression(code.data(), cut), 0u) << cut;
    std::vector<uint8_t> badOffset = code;
    // The product's right operand would now start at byte 400, far beyond the 72 there are.
    pbytes::PatchU32(badOffset, 4, 400);
    EXPECT_EQ(MeasureExpression(badOffset.data(), badOffset.size()), 0u);
    std::vector<uint8_t> badKind = code;
    pbytes::PatchU32(badKind, 0, 9);
    EXPECT_EQ(MeasureExpression(badKind.data(), badKind.size()), 0u);
    std::vector<uint8_t> hugeTable = code;
    // The count sits behind the product and the constant (24), the function's node (12) and 24
    // bytes of its term. Four bytes per entry makes 0x1FFFFFFFC, which wraps to 0xFFFFFFFC in 32
    // bits, so the size test must not be fooled by overflow.
    pbytes::PatchU32(hugeTable, 24 + 12 + 24, 0x7FFFFFFF);
    EXPECT_EQ(MeasureExpression(hugeTable.data(), hugeTable.size()), 0u);
}

}  // namespace
