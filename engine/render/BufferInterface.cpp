/*
 * Builds device vertices from mesh corners, one vertex per call. FillSourceVertex writes a common
 * 32-byte start of position, normal and uv; the layouts then append to it or rearrange it with
 * colour, light-map uv or skin data. Missing mesh data is replaced by defaults, so a vertex is
 * still written. The caller's buffer must hold the layout's full vertex size.
 */
#include "engine/render/BufferInterface.h"

#include <algorithm>
#include <cstring>

#include "engine/render/MeshBufferPool.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"

namespace {

void Put(uint8_t*& out, const void* data, size_t bytes) {
    std::memcpy(out, data, bytes);
    out += bytes;
}

}  // namespace

void FillSourceVertex(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) {
    // Defaults: origin, a normal along +z and zero uv. Position, normal and uv are checked
    // separately, so one bad index leaves the others intact.
    float values[8] = {0, 0, 0, 0, 0, 1, 0, 0};
    const ShadedMesh* m = instance ? instance->mesh : nullptr;
    if (m && face < m->faces.size() && corner < 3) {
        const size_t at = size_t(face) * 3 + corner;
        if (at < m->faceIndices.size() && m->faceIndices[at] < m->vertices.size()) {
            const CVector3& p = m->vertices[m->faceIndices[at]];
            values[0] = p.x, values[1] = p.y, values[2] = p.z;
        }
        const MeshCorner& c = m->faces[face].corners[corner];
        const size_t slots = m->lightNormals.size();
        // Normal indices are stored frame after frame, one run of slots each: frame 2 with 100
        // slots and light normal 7 reads entry 207.
        const size_t normalAt = size_t(m->currentFrame) * slots + c.lightNormal;
        if (c.lightNormal < slots && normalAt < m->lightNormalIndices.size() &&
            m->lightNormalIndices[normalAt] < NormalTable::kCount) {
            const CVector3& n = NormalTable::Get(m->lightNormalIndices[normalAt]);
            values[3] = n.x, values[4] = n.y, values[5] = n.z;
        }
        if (size_t(c.textureCoord) * 2 + 1 < m->textureCoords.size()) {
            values[6] = m->textureCoords[size_t(c.textureCoord) * 2];
            values[7] = m->textureCoords[size_t(c.textureCoord) * 2 + 1];
        }
    }
    std::memcpy(out, values, sizeof values);
}

void CBasicSourceBuffer::Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const {
    FillSourceVertex(instance, face, corner, out);
}

void CSourceVCBuffer::Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const {
    // The colour sits where its vertex format reads it: after the normal, before the uv.
    uint8_t source[32];
    // Built aside because the uv sits at byte 24 there, where this layout needs the colour.
    FillSourceVertex(instance, face, corner, source);
    // White stays when none of the sources below applies.
    uint32_t colour = 0xFFFFFFFF;
    const size_t at = size_t(face) * 3 + corner;
    const ShadedMesh* m = instance ? instance->mesh : nullptr;
    // An instance with vertices of its own is drawn pre-lit, in its baked corner colours; shared
    // vertices carry the mesh's own colours, lit on the device.
    if (m && UsesInstanceVertices(instance) && instance->cornerColours.size() >= m->faces.size() * 3 &&
        at < instance->cornerColours.size())
        colour = instance->cornerColours[at].ToArgb();
    else if (instance && at < instance->cornerColourOverrides.size())
        colour = instance->cornerColourOverrides[at].ToArgb();
    else if (m && face < m->faces.size() && corner < 3)
        colour = m->faces[face].corners[corner].colour.ToArgb();
    std::memcpy(out, source, 24);
    std::memcpy(out + 24, &colour, 4);
    std::memcpy(out + 28, source + 24, 8);
}

// The light-map uv follows the common 32 bytes and is zero without light-map faces. When they
// exist, face must be a valid index into them.
void CSourceVCBufferT2::Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const {
    FillSourceVertex(instance, face, corner, out);
    float uv[2] = {0, 0};
    if (instance && instance->lightMapFaces && corner < 3)
        std::memcpy(uv, instance->lightMapFaces[face].corners + corner * 2, sizeof uv);
    std::memcpy(out + 32, uv, sizeof uv);
}

// Packs up to four influences into two words, the same byte of each word belonging to the same
// influence. Without a skeleton the full weight goes to the top byte with offset 0. A corner
// outside the index list gets zero in both words.
void SkinWeights(CMeshInstance* instance, uint32_t face, uint32_t corner, uint32_t& weights, uint32_t& offsets) {
    weights = 0xFF000000u;
    offsets = 0;
    const ShadedMesh* m = instance ? instance->mesh : nullptr;
    const CSkeletonData* s = m ? m->skeleton.get() : nullptr;
    if (!s) return;
    weights = 0;
    const size_t at = size_t(face) * 3 + corner;
    if (at >= m->faceIndices.size()) return;
    const uint32_t vertex = m->faceIndices[at];
    const uint32_t section = m->FindSectionOfIndex(face);
    const uint32_t palette = section == ShadedMesh::kNotFound ? CSkeletonData::kNone : s->GetSectionPalette(section);
    // Byte for each influence: the first goes to bits 16-23, the second to 8-15, the third to 0-7,
    // the fourth to 24-31.
    static const int kByte[4] = {2, 1, 0, 3};
    const uint32_t n = std::min(s->GetInfluenceCount(vertex), 4u);
    float w[4] = {0, 0, 0, 0}, sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const SkinInfluence& inf = s->GetInfluence(vertex, k);
        w[k] = inf.weight;
        sum += w[k];
        uint32_t p = palette == CSkeletonData::kNone ? 0 : s->FindBoneInPalette(inf.bone, palette);
        if (p == CSkeletonData::kNone) p = 0;
        // The offset is three times the palette slot: slot 5 as first influence gives 0x000F0000.
        // It must fit a byte, so slots up to 85 survive the mask. Bones not found use slot 0.
        offsets |= (3 * p & 0xFF) << (8 * kByte[k]);
    }
    if (sum == 0) return;
    for (uint32_t k = 0; k < n; ++k) {
        // Dividing by the sum rescales the kept influences when more than four exist. Fractions
        // are cut off, so weights 3 and 1 give 191 and 63, a total of 254.
        const float scaled = std::clamp(w[k] / sum * 255.0f, 0.0f, 255.0f);
        weights |= uint32_t(scaled) << (8 * kByte[k]);
    }
}

// The two words fill bytes 32 to 39, matching the 40 bytes of GetVertexSize.
void CSkinnedBuffer::Fill(CMeshInstance* instance, uint32_t face, uint32_t corner, uint8_t* out) const {
    FillSourceVertex(instance, face, corner, out);
    uint32_t weights = 0, offsets = 0;
    SkinWeights(instance, face, corner, weights, offsets);
    uint8_t* p = out + 32;
    Put(p, &weights, 4);
    Put(p, &offsets, 4);
}
