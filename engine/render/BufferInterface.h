// Vertex buffer layouts: one arrangement of vertices in a device buffer each, with the fill that
// turns a mesh corner into it. Kinds 0 and 1 are filled by the rasterizer's own drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GraphicsDevice.h"

class CMeshInstance;

// Contract of a layout: a source layout's Fill writes exactly GetVertexSize bytes, so the two must
// change together. Each concrete class returns its own kind, from 0 to 9, and a new layout needs
// an unused one.
class CBufferInterface {
public:
    virtual ~CBufferInterface() = default;
    virtual uint32_t GetBufferKind() const = 0;
    virtual uint32_t GetVertexFormat() const = 0;
    virtual uint32_t GetVertexSize() const = 0;
    virtual bool ReservedQuery(uint32_t) const { return false; }
    virtual bool IsSoftware() const { return false; }
    // Writes the vertex of the face's corner at out.
    virtual void Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const = 0;
};

class CTLBuffer : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 0; }
    uint32_t GetVertexFormat() const override { return 708; }
    uint32_t GetVertexSize() const override { return 40; }
    // Leaves out untouched; a caller must not expect a vertex from it.
    void Fill(CMeshInstance*, uint32_t, uint32_t, uint8_t*) const override {}
};

class CLineBuffer : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 1; }
    uint32_t GetVertexFormat() const override { return 194; }
    uint32_t GetVertexSize() const override { return 20; }
    void Fill(CMeshInstance*, uint32_t, uint32_t, uint8_t*) const override {}
};

// Eight floats, 32 bytes: position, normal, uv. The other source layouts start from the same data.
class CBasicSourceBuffer : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 2; }
    uint32_t GetVertexFormat() const override { return 274; }
    uint32_t GetVertexSize() const override { return 32; }
    void Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const override;
};

// Shares the layout and fill of its base and differs in kind and the software flag alone, so a
// change to the base layout reaches it too. The other software classes below work the same way.
class CBasicSourceBufferSoftware : public CBasicSourceBuffer {
public:
    uint32_t GetBufferKind() const override { return 3; }
    bool IsSoftware() const override { return true; }
};

// The basic vertex with a four-byte colour placed between normal and uv, which moves the uv from
// byte 24 to byte 28.
class CSourceVCBuffer : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 4; }
    uint32_t GetVertexFormat() const override { return 338; }
    uint32_t GetVertexSize() const override { return 36; }
    void Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const override;
};

class CSourceVCBufferSoftware : public CSourceVCBuffer {
public:
    uint32_t GetBufferKind() const override { return 5; }
    bool IsSoftware() const override { return true; }
};

// The basic vertex followed by a second uv pair for the light map; it carries no corner colour.
class CSourceVCBufferT2 : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 6; }
    uint32_t GetVertexFormat() const override { return 530; }
    uint32_t GetVertexSize() const override { return 40; }
    void Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const override;
};

class CSourceVCBufferT2Software : public CSourceVCBufferT2 {
public:
    uint32_t GetBufferKind() const override { return 7; }
    bool IsSoftware() const override { return true; }
};

// The basic vertex followed by a word of weights and a word of offsets. It has the same 40 bytes
// as the light-map layout, so size alone cannot tell the two apart.
class CSkinnedBuffer : public CBufferInterface {
public:
    uint32_t GetBufferKind() const override { return 8; }
    // The other layouts return a nonzero format, so code that takes this value as a vertex
    // description must treat this kind separately.
    uint32_t GetVertexFormat() const override { return 0; }
    uint32_t GetVertexSize() const override { return 40; }
    void Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const override;
};

class CSkinnedBufferSoft : public CSkinnedBuffer {
public:
    uint32_t GetBufferKind() const override { return 9; }
    bool IsSoftware() const override { return true; }
};

// The position, normal and uv every source layout starts with (32 bytes).
void FillSourceVertex(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out);
// The weight and offset words of a skinned vertex.
void SkinWeights(CMeshInstance* instance, uint32_t face, uint32_t corner, uint32_t& weights, uint32_t& offsets);
