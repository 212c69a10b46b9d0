// The direct-colour kind: 16-bit colours over a "C2" block, plain or run-coded with translucency.
#pragma once

#include <vector>

#include "engine/ui/Dib.h"

enum : size_t {
    C2_HEADER_SIZE = 55,
    C2_OFF_VERSION = 2,
    C2_OFF_SIZE = 6,
    C2_OFF_WIDTH = 10,
    C2_OFF_HEIGHT = 14,
    C2_OFF_DEPTH = 18,
    C2_OFF_RUNCODED = 22,
    C2_OFF_BOUNDS = 23,
    C2_OFF_RESERVED = 39,
};

class CDirectColorDib : public CDib {
public:
    CDirectColorDib() = default;
    ~CDirectColorDib() override;

    // Attaches to a "C2" block (used by CreateDibFromMemory); the block stays borrowed.
    int AttachC2(uint8_t* block, size_t size);

    int ReceiveTrueColor(CDib* source, const DibRect* src, const DibRect* dst) override;
    void DecodeRow(uint8_t* dst, int32_t y, int32_t x, int32_t count) override;
    int DrawRectInto(CDibRef target, const DibRect& src, const DibRect& dst) override;
    int ConvertToDepth(int32_t depth) override;
    int ApplyGamma(float exponent) override;
    int32_t GetPixel(int32_t x, int32_t y) override;
    void GetBounds(DibRect* out) override;
    CDibRef Clone() override;
    int SaveToFile(const char* name) override;
    Kind GetKind() const override { return Kind::DirectColor; }

    bool IsRunCoded() const;
    // Row y's codes in a run-coded block, or null.
    const uint8_t* GetRow(int32_t y) const;
    // Replaces the block with one the image owns.
    bool AdoptBlock(std::vector<uint8_t>&& block);
    // The block with its bounds field brought up to date.
    bool BuildBlockBytes(std::vector<uint8_t>& out);

private:
    // Calls fn(colour pointer) for every stored colour of the block.
    template <class Fn>
    void ForEachColor(Fn fn);
    uint8_t* BlockEnd() const { return m_block + m_blockSize; }
};
