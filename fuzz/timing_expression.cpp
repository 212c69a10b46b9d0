// Any text through the timing-expression compiler: the tree it gives is whole, bounded, and
// evaluates anywhere without reading past itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/effects/TimingFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> code;
    ParseExpression(text, code);
    if (code.empty() || code.size() > 256 * 1024) __builtin_trap();
    if (MeasureExpression(code.data(), code.size()) != code.size()) __builtin_trap();
    // A copy of exactly its size, so a read past the tree is caught.
    const std::vector<uint8_t> exact(code);
    for (float x : {-1e30f, -1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 3.5f, 1e30f}) EvaluateExpression(exact.data(), x);

    // The bytes themselves as a compiled tree: refused or whole.
    const std::vector<uint8_t> raw(data, data + size);
    const size_t measured = MeasureExpression(raw.data(), raw.size());
    if (measured > raw.size()) __builtin_trap();
    if (measured) EvaluateExpression(raw.data(), 0.5f);
    return 0;
}
