// Operations on a loaded mesh: placements, frames, moving the mesh, bounds, vertex normals,
// texture lookups and the draw order of material slots.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VoxelGrid.h"

namespace {

// Marks an absent bone, material slot or texture coordinate index.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Six floats: the minimum corner, then the maximum.
constexpr size_t kBoxBytes = 24;
// Byte offsets in a texture animation blob: the animated slot, the frame count, and the start of
// the list of 4-byte frame slots.
constexpr size_t kAnimationSlotAt = 68;
constexpr size_t kAnimationFramesAt = 64;
constexpr size_t kAnimationListAt = 76;

// Reads through memcpy because the offset need not be aligned. A word that does not fit in the
// blob reads as 0, and SetWordOf likewise ignores a write that does not fit.
uint32_t WordOf(const std::vector<uint8_t>& blob, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= blob.size()) std::memcpy(&v, blob.data() + at, 4);
    return v;
}

void SetWordOf(std::vector<uint8_t>& blob, size_t at, uint32_t v) {
    if (at + 4 <= blob.size()) std::memcpy(blob.data() + at, &v, 4);
}

// Shifts both corners by the same amount, so the box keeps its size.
void MoveBoxBytes(uint8_t* box, const CVector3& by) {
    float f[6];
    std::memcpy(f, box, kBoxBytes);
    for (int k = 0; k < 2; ++k) {
        f[3 * k] += by.x;
        f[3 * k + 1] += by.y;
        f[3 * k + 2] += by.z;
    }
    std::memcpy(box, f, kBoxBytes);
}

void Grow(CBoundingBox& box, const CVector3& p) {
    box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
    box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
}

}  // namespace

uint32_t ShadedMesh::AddAttachPoint(const MeshAttachPoint& point, bool perFrame, uint32_t bone) {
    flags |= MeshFlags::BoneBinding;
    // A bad orientation is reported, but the point is still added.
    if (!point.xform.IsValid()) DebugPrintf("Bad Orientation!\n");
    // Bindings are matched to attach points by index. Points added earlier without one are filled
    // in here: with 3 points and no bindings, three kNone entries come first and the new bone
    // lands at index 3.
    boneBinding.resize(attachPoints.size(), kNone);
    MeshAttachPoint copy;
    copy.xform = point.xform;
    copy.id = point.id;
    copy.SetBlob(point.data.data(), uint32_t(point.data.size()));
    // Each frame starts from the same placement.
    if (perFrame) copy.frameXForms.assign(frameCount, point.xform);
    attachPoints.push_back(std::move(copy));
    boneBinding.push_back(bone);
    return uint32_t(attachPoints.size() - 1);
}

uint32_t ShadedMesh::AddAttachPoint(const float rotation[9], const CVector3& position, uint32_t id,
                                    uint32_t blobLength, const void* blob, bool perFrame, uint32_t bone) {
    MeshAttachPoint point;
    // The nine floats are read row by row.
    for (int r = 0; r < 3; ++r) point.xform.row[r] = {rotation[3 * r], rotation[3 * r + 1], rotation[3 * r + 2]};
    point.xform.translation = position;
    point.id = id;
    point.SetBlob(blob, blobLength);
    return AddAttachPoint(point, perFrame, bone);
}

uint32_t ShadedMesh::GetAttachPointBone(uint32_t index) const {
    return index < boneBinding.size() ? boneBinding[index] : kNone;
}

// Returns the first match in list order, or -1; CollectAttachPoints gives the indices of the
// others as well.
int ShadedMesh::FindAttachPoint(uint32_t id) const {
    for (size_t i = 0; i < attachPoints.size(); ++i)
        if (attachPoints[i].id == id) return int(i);
    return -1;
}

void ShadedMesh::CollectAttachPoints(uint32_t id, std::vector<uint32_t>& out) const {
    out.clear();
    for (size_t i = 0; i < attachPoints.size(); ++i)
        if (attachPoints[i].id == id) out.push_back(uint32_t(i));
}

// Makes another frame current by swapping its data into vertices and faceNormals. A frame out of
// range changes nothing.
void ShadedMesh::SetFrame(uint32_t frame) {
    if (frame >= frameCount) return;
    if (frame != currentFrame) {
        // The current frame's arrays are the working copies: they go back into the frame arrays
        // before the new frame is taken out.
        auto swapFrame = [&](std::vector<CVector3>& current, std::vector<CVector3>& all) {
            const size_t n = current.size();
            // An array without one slice per frame is left as it is, though currentFrame still
            // moves on.
            if (!n || all.size() != n * frameCount) return;
            // With 100 vertices and current frame 2, the working copy goes back to entries 200 to
            // 299. Without this, changes made to vertices would be lost on a frame change.
            std::copy(current.begin(), current.end(), all.begin() + std::ptrdiff_t(n * currentFrame));
            std::copy(all.begin() + std::ptrdiff_t(n * frame), all.begin() + std::ptrdiff_t(n * (frame + 1)),
                      current.begin());
        };
        swapFrame(vertices, framePositions);
        swapFrame(faceNormals, frameFaceNormals);
    }
    currentFrame = frame;
}

// Re-expresses the mesh in the frame t, so points go through the inverse: a vertex lying at t's
// translation ends up at the origin.
void ShadedMesh::ApplyTransform(const CXForm& t) {
    // Both arrays must move, since the working copy is written back over its slice on the next
    // frame change.
    for (auto* positions : {&vertices, &framePositions})
        for (CVector3& v : *positions) v = t.InverseTransformPoint(v);
    // A pure translation leaves directions unchanged, so the normals are skipped and the indexed
    // ones are not rounded to the table again.
    if (!(t.row[0] == CVector3(1, 0, 0) && t.row[1] == CVector3(0, 1, 0) && t.row[2] == CVector3(0, 0, 1))) {
        for (auto* indices : {&lightNormalIndices, &vertexNormalIndices})
            for (uint16_t& i : *indices)
                if (i < NormalTable::kCount) i = NearestNormalIndex(t.InverseRotateVector(NormalTable::Get(i)));
        for (auto* normals : {&faceNormals, &frameFaceNormals})
            for (CVector3& n : *normals) n = t.InverseRotateVector(n);
    }
    const CVector3 back = -t.translation;
    for (MeshAttachPoint& p : attachPoints) {
        p.xform = t.GetRelative(p.xform);
        for (CXForm& x : p.frameXForms) x = t.GetRelative(x);
        // ComputeBounds prefers this stored box to the vertices, so it has to follow the move.
        if (p.id == AttachPointIds::BoundingBox && p.data.size() >= kBoxBytes) MoveBoxBytes(p.data.data(), back);
    }
    if (patch) {
        patch->box.minimum += back;
        patch->box.maximum += back;
        for (MeshPatchVertex& v : patch->vertices) v.position = t.InverseTransformPoint(v.position);
    }
    for (MeshPatchRecord& r : patchRecords) {
        if (r.head.size() >= kBoxBytes) MoveBoxBytes(r.head.data(), back);
        // Each 36-byte entry starts with a box; an incomplete entry at the end is ignored.
        for (size_t at = 0; at + 36 <= r.entries.size(); at += 36) MoveBoxBytes(r.entries.data() + at, back);
    }
    // Comes last because it reads the moved vertices, patch and stored box.
    UpdateBounds();
}

// Takes the mesh's texture objects out of its own list and out of the material owner's table,
// loading those without pixels first. The textures are not deleted here.
void ShadedMesh::DetachTextures() {
    ShadedMesh* owner = MaterialOwner();
    for (uint32_t k = 0; k < textureObjects.size(); ++k) {
        CTexture* t = textureObjects[k];
        if (!t) continue;
        if (!t->HasPixels()) t->Load(nullptr, true);
        textureObjects[k] = nullptr;
        // One texture may fill several slots, so the search goes on after a match.
        for (CTexture*& slot : owner->textures)
            if (slot == t) slot = nullptr;
    }
}

// Visits the vertices of all frames when the frame array is complete, otherwise the working
// vertices, and then the patch vertices.
template <typename Visit>
void ShadedMesh::ForEachPoint(Visit visit) const {
    const std::vector<CVector3>& all = framePositions.size() == vertices.size() * frameCount && frameCount > 1
                                           ? framePositions
                                           : vertices;
    // The current frame's working copy stands in for its slice.
    const size_t V = vertices.size();
    // The quotient i / V is the frame and the remainder the vertex: with V 4, entry 9 is vertex 1
    // of frame 2. Without vertices the loop does not run, so nothing is divided by zero.
    for (size_t i = 0; i < all.size(); ++i)
        visit(&all == &vertices || i / V != currentFrame ? all[i] : vertices[i % V]);
    if (patch)
        for (const MeshPatchVertex& v : patch->vertices) visit(v.position);
}

// Stores the result in bounds as well as returning it. A box kept in an attach point wins over the
// geometry.
CBoundingBox ShadedMesh::ComputeBounds() {
    const int boxPoint = FindAttachPoint(AttachPointIds::BoundingBox);
    if (boxPoint >= 0 && attachPoints[size_t(boxPoint)].data.size() >= kBoxBytes) {
        float f[6];
        std::memcpy(f, attachPoints[size_t(boxPoint)].data.data(), kBoxBytes);
        bounds = CBoundingBox({f[0], f[1], f[2]}, {f[3], f[4], f[5]});
        return bounds;
    }
    // The box starts from a real point, because starting at the origin would stretch it there for
    // a mesh that lies elsewhere.
    CVector3 start;
    if (!vertices.empty())
        start = vertices.front();
    else if (patch && !patch->vertices.empty())
        start = patch->vertices.front().position;
    CBoundingBox box(start, start);
    ForEachPoint([&](const CVector3& p) { Grow(box, p); });
    bounds = box;
    return bounds;
}

void ShadedMesh::UpdateBounds() {
    ComputeBounds();
    CVector3 sum;
    size_t count = 0;
    // The centre must be known before distances from it can be measured, hence two passes over the
    // points.
    ForEachPoint([&](const CVector3& p) {
        sum += p;
        ++count;
    });
    // This is the mean of the visited points, not the middle of the box; crowded areas pull it
    // toward them.
    centre = count ? sum / float(count) : CVector3();
    float fromOrigin = 0.0f, fromCentre = 0.0f;
    ForEachPoint([&](const CVector3& p) {
        fromOrigin = std::max(fromOrigin, p.Length());
        fromCentre = std::max(fromCentre, (p - centre).Length());
    });
    boundingRadius = fromOrigin;
    centreRadius = fromCentre;
    // With a single controller that has stretch keys, the radius around the centre is scaled by
    // the largest absolute matrix entry: an entry of -2 doubles it if no other is larger. The
    // radius from the origin is not scaled.
    if (animation && animation->controllers.size() == 1 && !animation->controllers[0].stretchKeys.empty()) {
        float largest = 0.0f;
        for (const StretchKey& k : animation->controllers[0].stretchKeys)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(k.value(r, c)));
        centreRadius *= largest;
    }
}

// Measures the vertices of all frames in the frame of t, without the patch.
CBoundingBox& ShadedMesh::ComputeTransformedBounds(CBoundingBox& out, const CXForm& t, bool includeOrigin) const {
    if (vertices.empty()) return out = CBoundingBox();
    // Starting at the origin of t keeps that point inside the box; otherwise the first vertex is
    // the start.
    const CVector3 start = includeOrigin ? CVector3() : t.InverseTransformPoint(vertices.front());
    out = CBoundingBox(start, start);
    const size_t V = vertices.size();
    const bool frames = frameCount > 1 && framePositions.size() == V * frameCount;
    const size_t total = frames ? framePositions.size() : V;
    for (size_t i = 0; i < total; ++i) {
        // The slice of the current frame may be out of date, so the working copy replaces it.
        const CVector3& p = !frames || i / V == currentFrame ? vertices[i % V] : framePositions[i];
        Grow(out, t.InverseTransformPoint(p));
    }
    return out;
}

// Works out one normal index per vertex and frame. Each frame is made current in turn, so the face
// helpers work on vertices.
void ShadedMesh::ComputeVertexNormals() {
    const size_t V = vertices.size();
    const uint32_t F = GetFaceCount();
    vertexNormalIndices.assign(V * frameCount, NormalTable::kNone);
    std::vector<CVector3> sums(V);
    const uint32_t kept = currentFrame;
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        SetFrame(frame);
        const CVector3* p = vertices.data();
        std::fill(sums.begin(), sums.end(), CVector3());
        for (uint32_t f = 0; f < F; ++f) {
            if (!FaceInRange(f)) continue;
            const CVector3 n = FaceNormalOf(p, f);
            // Weighting by corner angle keeps the result independent of how a flat side is split:
            // two triangles meeting a corner at 45 degrees each count as much as one at 90.
            for (uint32_t k = 0; k < 3; ++k) sums[faceIndices[size_t(f) * 3 + k]] += n * CornerAngle(p, f, k);
        }
        for (size_t v = 0; v < V; ++v) {
            CVector3 s = sums[v];
            const float length = s.Length();
            // A vertex without usable faces has a zero sum, which must not be divided by its
            // length.
            if (length != 0.0f) s /= length;
            vertexNormalIndices[size_t(frame) * V + v] = NearestNormalIndex(s);
        }
    }
    // Puts the caller's frame back, since the loop leaves the last one current.
    SetFrame(kept);
    flags |= MeshFlags::VertexNormals;
}

// Reads the normal for the current frame, and gives a zero vector when the vertex or its stored
// index is out of range.
CVector3 ShadedMesh::GetVertexNormal(uint32_t vertex) const {
    const size_t at = size_t(currentFrame) * vertices.size() + vertex;
    if (vertex >= vertices.size() || at >= vertexNormalIndices.size() || vertexNormalIndices[at] >= NormalTable::kCount)
        return CVector3();
    return NormalTable::Get(vertexNormalIndices[at]);
}

void ShadedMesh::GetMeshKey(uint32_t out[4]) const {
    const int at = FindAttachPoint(AttachPointIds::MeshKey);
    // Without such an attach point the key is four zeros, and words past the end of a short blob
    // are zero too.
    for (int i = 0; i < 4; ++i) out[i] = at >= 0 ? WordOf(attachPoints[size_t(at)].data, size_t(i) * 4) : 0;
}

// Appends the frames of the first animation that matches the slot, then the slot's own texture, so
// out gains at least one entry.
void ShadedMesh::CollectTextureAnimation(uint32_t slot, std::vector<CTexture*>& out) {
    for (const MeshAttachPoint& p : attachPoints) {
        if (p.id != AttachPointIds::TextureAnimation || p.data.size() < kAnimationListAt ||
            WordOf(p.data, kAnimationSlotAt) != slot)
            continue;
        // The frame count comes from the file: only the listed slots the blob holds are taken.
        const size_t frames =
            std::min<size_t>(WordOf(p.data, kAnimationFramesAt), (p.data.size() - kAnimationListAt) / 4);
        for (size_t i = 0; i < frames; ++i) out.push_back(GetTexture(WordOf(p.data, kAnimationListAt + 4 * i)));
        break;
    }
    out.push_back(GetTexture(slot));
}

// Entry i of order names the old slot that moves to i, so order must be a permutation of 0 to n -
// 1; permute uses its entries as indices unchecked.
void ShadedMesh::ApplyTextureOrder(const std::vector<uint32_t>& order) {
    const uint32_t n = uint32_t(order.size());
    // Faces need the opposite direction, from old slot to new: order {2, 0, 1} gives inverse {1,
    // 2, 0}.
    std::vector<uint32_t> inverse(n, kNone);
    for (uint32_t i = 0; i < n; ++i)
        if (order[i] < n) inverse[order[i]] = i;
    // Slots at or past n are not part of the order and stay as they are.
    auto remap = [&](uint32_t slot) { return slot < n ? inverse[slot] : slot; };
    // A mesh with a parent leaves the tables alone and just renumbers its own references.
    if (!parent) {
        // The texture objects, their legacy names and the archive entries follow slot for slot
        // when there is one texture per slot; the slot table alone is permuted otherwise.
        auto permute = [&](auto& table) {
            if (table.size() != n) return;
            // Entries are read from a copy, because filling the table in place would overwrite
            // slots still to be read.
            auto old = table;
            for (uint32_t i = 0; i < n; ++i) table[i] = std::move(old[order[i]]);
        };
        permute(textures);
        if (textureObjects.size() == n) textureObjects = textures;
        permute(legacyTextureNames);
        permute(coverage);
    }
    for (MeshFace& f : faces)
        if (f.materialSlot != kNone) f.materialSlot = remap(f.materialSlot);
    for (MeshAttachPoint& p : attachPoints) {
        if (p.id != AttachPointIds::TextureAnimation || p.data.size() < kAnimationListAt) continue;
        SetWordOf(p.data, kAnimationSlotAt, remap(WordOf(p.data, kAnimationSlotAt)));
        // The count is capped by the space left: an 88-byte blob holds at most (88 - 76) / 4 = 3
        // slots, even if it claims 10.
        const size_t frames =
            std::min<size_t>(WordOf(p.data, kAnimationFramesAt), (p.data.size() - kAnimationListAt) / 4);
        for (size_t i = 0; i < frames; ++i) {
            const size_t at = kAnimationListAt + 4 * i;
            SetWordOf(p.data, at, remap(WordOf(p.data, at)));
        }
    }
    for (ShadedMesh* child : children)
        if (child) child->ApplyTextureOrder(order);
}

void ShadedMesh::CollectStripFacesOfMaterial(uint32_t slot, std::vector<uint32_t>& out) const {
    if (!strips) return;
    // The first face of a group decides for the whole group, so the faces of a group must share a
    // material.
    for (const std::vector<uint32_t>& group : strips->groupFaces)
        if (!group.empty() && group[0] < faces.size() && faces[group[0]].materialSlot == slot)
            out.insert(out.end(), group.begin(), group.end());
}

// Gives the position in the parent's child list; a mesh without a parent, or one not in that list,
// gives -1.
int ShadedMesh::GetLodIndex() const {
    if (!parent) return -1;
    auto at = std::find(parent->children.begin(), parent->children.end(), this);
    return at == parent->children.end() ? -1 : int(at - parent->children.begin());
}

void ShadedMesh::GetFaceTexCoord(float& u, float& v, uint32_t face, float s, float t) const {
    // Set first, so each early return below leaves zeros.
    u = v = 0.0f;
    if (face >= faces.size()) return;
    float c[3][2];
    for (int k = 0; k < 3; ++k) {
        const uint32_t i = faces[face].corners[k].textureCoord;
        if (i == kNone || size_t(i) * 2 + 1 >= textureCoords.size()) return;
        c[k][0] = textureCoords[2 * size_t(i)];
        c[k][1] = textureCoords[2 * size_t(i) + 1];
    }
    // Points a and b move along the edges from corners 0 and 2 toward corner 1, and k blends
    // between them. Dividing by 1 - s makes the result c0 + s (c1 - c0) + t (c2 - c0): s 0.5 and t
    // 0.25 give k 0.5. At s 1 both points meet in corner 1, so k has no effect and the zero
    // divisor is avoided.
    const float k = s == 1.0f ? 0.0f : t / (1.0f - s);
    for (int axis = 0; axis < 2; ++axis) {
        const float a = c[0][axis] + (c[1][axis] - c[0][axis]) * s;
        const float b = c[2][axis] + (c[1][axis] - c[2][axis]) * s;
        (axis ? v : u) = a + (b - a) * k;
    }
}

void ShadedMesh::SetVoxelGrid(std::unique_ptr<VoxelGrid> grid) { voxelGrid = std::move(grid); }

void ShadedMesh::SetSectionTable(std::unique_ptr<VertexBufferSectionTable> table) {
    deviceData.reset();  // drawn from the old sections
    sections = std::move(table);
    // The flag follows the table, so passing null clears it.
    if (sections)
        flags |= MeshFlags::VertexBufferSections;
    else
        flags &= ~MeshFlags::VertexBufferSections;
}

// Negative when a is drawn before b, zero when they rank equally. Empty slots come first, then
// opaque textures, then blended ones by mode.
int64_t ShadedMesh::CompareMaterialDrawOrder(uint32_t a, uint32_t b) const {
    auto key = [this](uint32_t slot) -> int64_t {
        const std::vector<CTexture*>& table = MaterialOwner()->textures;
        const CTexture* t = slot < table.size() ? table[slot] : nullptr;
        if (!t) return 0;
        const uint32_t blend = t->mode & 0x700;
        // Mode 0x200 is ranked by its blend value even for a texture without alpha, so it is kept
        // out of the opaque group.
        if (!t->HasAlpha() && !(t->flags & TextureFlags::BlendPreset) && blend != 0x200) return 1;
        switch (blend) {
            case 0x400: return 2;
            case 0x100: return 3;
            // Textures in this mode are ordered among themselves: blend value 10 ranks 14, before
            // the 1000 of mode 0x300. The wide type keeps a large value from wrapping here or in
            // the subtraction.
            case 0x200: return 4 + int64_t(t->blendValue);
            case 0x300: return 1000;
            default: return 6;
        }
    };
    return key(a) - key(b);
}
