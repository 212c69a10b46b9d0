// Timing expressions of the particle modules: arithmetic of numbers and parametric functions of
// one variable (a system's age or a particle's remaining life), compiled into prefix byte trees
// that live inside the modules' parameter blobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ExpressionKind {
constexpr uint32_t Number = 0, Function = 1, Product = 2, Sum = 3, Difference = 4, Quotient = 5;
}

constexpr size_t kExpressionNodeSize = 12;
constexpr size_t kFunctionTermSize = 28;
// Limits of what a text can compile to: deeper operator chains and longer tables are cut, so a
// hostile text never recurses without end or allocates without bound.
constexpr int kMaxExpressionDepth = 48;
constexpr uint32_t kMaxFunctionTable = 256;
constexpr size_t kMaxExpressionTokens = 2048;

namespace FunctionTermFlags {
constexpr uint8_t Repeating = 0x1, Masked = 0x2;
}

// The 28 bytes of a function term as numbers; its table values follow it in the blob.
struct FunctionTerm {
    float phase = 0.0f;
    float period = 1.0f;
    float frequency = 1.0f;
    float amplitude = 1.0f;
    float maskFactor = 1.0f;
    uint16_t type = 0;
    uint8_t flags = 0;
    uint32_t tableCount = 0;
};

constexpr uint16_t kFunctionTypeCount = 17;
// "NULL", "CONSTANT", ... by type index; null past the table.
const char* GetFunctionTypeName(uint32_t type);

void ParseExpression(const std::string& text, std::vector<uint8_t>& out);
// text starts with the word function.
void ParseFunctionTerm(const std::string& text, std::vector<uint8_t>& out);

// The compiled expression at expr; the tree must be whole (the compiler's output, or a blob
// that MeasureExpression accepted).
float EvaluateExpression(const uint8_t* expr, float x);
float EvaluateFunctionTerm(const uint8_t* term, float x);
float EvaluateShape(uint32_t type, float t);

// Bytes of the compiled expression at expr when it is whole within available bytes, its right
// operands where they belong and no deeper than the compiler makes it; 0 otherwise.
size_t MeasureExpression(const uint8_t* expr, size_t available);

void AppendFunctionUsage(std::string& text);

// The eight points of NOISE, drawn once; for tests.
const float* GetNoisePoints();
