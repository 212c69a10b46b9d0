// Meshes on the hardware rasterizer: registration, device data on demand, and drawing sections
// from the pool's shared buffers, translucent faces sorted back to front.
#include <algorithm>
#include <chrono>

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {
constexpr uint32_t kTranslucentBlend = 3;
}

void CD3DRasterizer::RegisterMesh(CMeshInstance* instance) {
    if (!instance || !instance->mesh) return;
    ShadedMesh* mesh = instance->mesh;
    // The placeholder set here counts as device data, so registering the same instance again does
    // not queue it twice.
    if (!mesh->deviceData && !instance->deviceData) {
        m_pending.push_back(instance);
        instance->deviceData = std::make_unique<CPlaceholderDeviceData>(this, instance);
    }
    for (CTexture* t : mesh->GetTextures()) {
        if (!t) continue;
        // A bitmap with neither pixels nor a device texture has nothing to upload, so it is loaded
        // first.
        if (!t->bitmap || (!t->bitmap->HasPixels() && !t->bitmap->deviceTexture)) t->Load(nullptr, true);
        if (t->bitmap && !t->bitmap->deviceTexture) LoadTexture(t);
    }
}

void CD3DRasterizer::ForgetPending(CMeshInstance* instance) {
    auto it = std::find(m_pending.begin(), m_pending.end(), instance);
    if (it != m_pending.end()) m_pending.erase(it);
}

// Builds all queued meshes with one call to the pool; BeginFrame runs it before the scene opens.
void CD3DRasterizer::BuildPending() {
    if (m_pending.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    DebugPrintf("CD3DRasterizer: Creating Buffers for batched Meshes!\n");
    // The build reads a copy, so a ForgetPending during it cannot disturb the list being walked.
    const std::vector<CMeshInstance*> pending = m_pending;
    m_pool->BuildMeshDeviceData(pending);
    m_pending.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DebugPrintf("CD3DRasterizer: Done Creating Buffers! %d Meshes in Time = %f sec\n", int(pending.size()), seconds);
}

void CD3DRasterizer::ReleasePending() {
    for (CMeshInstance* instance : m_pending)
        if (auto* placeholder = dynamic_cast<CPlaceholderDeviceData*>(instance->deviceData.get())) {
            // The link is cut before the placeholder is destroyed: an erase from m_pending during
            // this loop would invalidate its iterators.
            placeholder->rasterizer = nullptr;
            instance->deviceData.reset();
        }
    m_pending.clear();
}

// Builds the device data if the pool has none yet. Mind the sense of the result: true means there
// is nothing to draw, for want of a mesh, a table or frames, and callers return on it.
bool CD3DRasterizer::PrepareMeshDeviceData(CMeshInstance* instance) {
    if (!instance || !instance->mesh) return true;
    MeshBufferTable* table = m_pool->TableFor(instance);
    if (!table) {
        m_pool->BuildMeshDeviceData({instance});
        table = m_pool->TableFor(instance);
    }
    return !table || !table->hasFrames;
}

// Brings the view direction and the camera position into the instance's own space, so FaceDepth
// can use mesh positions untransformed. It has to run before FaceDepth when the instance changes;
// without a view the earlier direction and depth stay.
void CD3DRasterizer::SetViewInstance(CMeshInstance* instance) {
    CXForm world;
    m_instanceMirrored = 0;
    if (instance) {
        world = instance->GetWorldTransform();
        m_instanceMirrored = (instance->worldFlags & XFormClass::Mirrored) ? 1 : 0;
    }
    if (!m_view) return;
    m_viewForward = world.InverseRotateVector(m_view->row[0]);
    m_viewDepth = m_viewForward.Dot(world.InverseTransformPoint(m_view->translation));
}

bool CD3DRasterizer::IsTranslucent(CMeshInstance* instance, CTexture* texture) const {
    return (texture && texture->GetBlendKind() == kTranslucentBlend) || instance->opacity < 1.0f;
}

// Depth of the face's centre along the view direction, measured from the camera. With forward (1,
// 0, 0), the camera at x = 5 and corners at x = 10, 11 and 12, the sum 33 gives about 11 - 5 = 6.
float CD3DRasterizer::FaceDepth(const ShadedMesh* mesh, uint32_t face) const {
    const CVector3 sum =
        mesh->GetFaceCornerPosition(face, 0) + mesh->GetFaceCornerPosition(face, 1) + mesh->GetFaceCornerPosition(face, 2);
    return m_viewForward.Dot(sum) * 0.3333f - m_viewDepth;
}

bool CD3DRasterizer::DrawSection(CMeshInstance* instance, uint32_t s, CTexture* texture) {
    ShadedMesh* mesh = instance->mesh;
    const VertexBufferSectionTable& st = *mesh->sections;
    gfx::VertexBufferPtr vb;
    gfx::IndexBufferPtr ib;
    uint32_t baseVertex = 0, startTriangle = 0;
    CShaderInterface* shader = nullptr;
    if (!m_pool->GetSectionDrawInfo(instance, s, mesh->currentFrame, vb, baseVertex, ib, startTriangle, shader))
        return false;
    BindDrawState(shader, vb, ib, instance, texture, int32_t(s));
    ++m_counters[3];
    // The section's place in the shared buffers comes from the pool, the vertex and triangle
    // counts from the mesh's own table. The start is given in indices, so triangle 100 begins at
    // index 300.
    Device()->DrawIndexedPrimitive(gfx::Primitive::TriangleList, baseVertex, st.vertexStarts[s + 1] - st.vertexStarts[s],
                                   3 * startTriangle, st.faceStarts[s + 1] - st.faceStarts[s]);
    return true;
}

// Flag value 1 draws opaque sections during the loop; value 2 collects translucent faces, which
// are drawn after it. The result is true when a visible section is translucent, even if 2 is not
// set, so a pass with 1 alone also tells the caller whether translucent faces exist.
bool CD3DRasterizer::DrawMesh(CMeshInstance* instance, uint32_t flags) {
    if (!instance || !instance->mesh || !instance->mesh->sections || !Device()) return false;
    ShadedMesh* mesh = instance->mesh;
    const VertexBufferSectionTable& st = *mesh->sections;
    // A terrain cut into octree sections draws only what the view query found this frame.
    if (instance->HasSections() && !AnySectionStamped(instance, m_sectionFrame)) return false;
    m_translucent.clear();
    SetViewInstance(instance);
    bool result = false;
    const std::vector<CMeshSection*>& visible = instance->tableSections;
    for (uint32_t s = 0; s < st.SectionCount(); ++s) {
        // A table section beyond the end of tableSections has no stamp to test and is not skipped.
        if (s < visible.size() && !visible[s]->IsStamped(m_sectionFrame)) continue;
        CTexture* texture = SectionTexture(mesh, s);
        if (!IsTranslucent(instance, texture)) {
            if (flags & 1) DrawSection(instance, s, texture);
            continue;
        }
        result = true;
        if (!(flags & 2)) continue;
        for (uint32_t k = st.faceStarts[s]; k < st.faceStarts[s + 1]; ++k)
            m_translucent.push_back({texture, s, k, FaceDepth(mesh, k)});
    }
    if (!m_translucent.empty()) DrawTranslucentFaces(instance);
    return result;
}

// Writes the sorted faces' indices into the dynamic index buffer and draws them against the pool's
// vertex buffers. Neighbours in the sorted order that share a section go out as one draw call.
void CD3DRasterizer::DrawTranslucentFaces(CMeshInstance* instance) {
    ShadedMesh* mesh = instance->mesh;
    if (!mesh || !mesh->sections) return;
    const VertexBufferSectionTable& st = *mesh->sections;
    // Larger depth is farther away, so far faces come first and nearer ones blend over them.
    std::sort(m_translucent.begin(), m_translucent.end(),
              [](const TranslucentFace& a, const TranslucentFace& b) { return a.depth > b.depth; });
    if (!m_pool->TableFor(instance)) m_pool->BuildMeshDeviceData({instance});
    const MeshBufferTable* table = m_pool->TableFor(instance);
    if (!table || !table->hasFrames) return;
    // Keeps the frame inside the table: with 10 frames, a currentFrame of 12 becomes 9.
    const uint32_t frame = std::min<uint32_t>(mesh->currentFrame, uint32_t(table->frames.size() - 1));
    struct Run {
        uint32_t section, first, count, minIndex, span;
    };
    static std::vector<Run> runs;
    runs.clear();
    uint32_t first = 0;
    auto* out = reinterpret_cast<uint16_t*>(
        LockDynamic(kDynamicIndices, uint32_t(3 * m_translucent.size()), first));
    if (out) {
        uint32_t lo = 0xFFFF, hi = 0, runStart = 0;
        for (size_t i = 0; i < m_translucent.size(); ++i) {
            const TranslucentFace& f = m_translucent[i];
            // Table indices count from the start of the mesh, but the shared buffer holds the
            // section at baseVertex. With vertexStarts 200 and baseVertex 1000 the shift is 800,
            // and index 205 becomes 1005. The shift can be negative, hence the signed arithmetic.
            const int32_t shift = int32_t(table->frames[frame][f.section].baseVertex) - int32_t(st.vertexStarts[f.section]);
            for (int c = 0; c < 3; ++c) {
                const uint32_t index = st.indices[size_t(f.face) * 3 + size_t(c)];
                *out++ = uint16_t(int32_t(index) + shift);
                lo = std::min(lo, index);
                hi = std::max(hi, index);
            }
            // A run ends where the section changes or the list ends. Sections 2, 2, 5, 2 make
            // three runs, because joining all the 2s would break the depth order.
            if (i + 1 == m_translucent.size() || m_translucent[i + 1].section != f.section) {
                runs.push_back({f.section, runStart, uint32_t(i + 1 - runStart), uint32_t(int32_t(lo) + shift), hi - lo + 1});
                runStart = uint32_t(i + 1);
                lo = 0xFFFF, hi = 0;
            }
        }
    }
    UnlockDynamic(kDynamicIndices);
    for (const Run& run : runs) {
        gfx::VertexBufferPtr vb;
        gfx::IndexBufferPtr ib;
        uint32_t baseVertex = 0, startTriangle = 0;
        CShaderInterface* shader = nullptr;
        if (!m_pool->GetSectionDrawInfo(instance, run.section, frame, vb, baseVertex, ib, startTriangle, shader))
            continue;
        // The pool supplies the vertex buffer and shader; its index buffer is passed over for the
        // dynamic one filled above.
        BindDrawState(shader, vb, m_dynamic[kDynamicIndices].indices, instance, SectionTexture(mesh, run.section),
                      int32_t(run.section));
        ++m_counters[3];
        // first is where this lock's indices begin, and run.first counts faces: 600 and 4 give
        // start index 612.
        Device()->DrawIndexedPrimitive(gfx::Primitive::TriangleList, run.minIndex, run.span, first + 3 * run.first,
                                       run.count);
    }
}

// A patch is located by its face range, so it takes the table section that holds its first face;
// an empty patch gets kNotFound.
uint32_t CD3DRasterizer::BatchSection(const CMeshSection* section) {
    const CMeshInstance* instance = section->GetOwner();
    const ShadedMesh* mesh = instance->mesh;
    if (!section->IsPatch()) return section->index < mesh->sections->SectionCount() ? section->index : ShadedMesh::kNotFound;
    return section->faceStart < section->faceEnd ? mesh->FindSectionOfIndex(section->faceStart) : ShadedMesh::kNotFound;
}

void CD3DRasterizer::DrawMeshBatch(CMeshSection* section, TranslucentQueue* queue) {
    CMeshInstance* instance = section ? section->GetOwner() : nullptr;
    if (!instance || !instance->mesh || !instance->mesh->sections || !Device()) return;
    ShadedMesh* mesh = instance->mesh;
    const VertexBufferSectionTable& st = *mesh->sections;
    const uint32_t s = BatchSection(section);
    if (s == ShadedMesh::kNotFound) return;
    // Right after the device objects were released the data is made again here.
    if (!m_pool->TableFor(instance) && PrepareMeshDeviceData(instance)) return;
    CTexture* texture = SectionTexture(mesh, s);
    // Translucent faces are only queued here, as the section and face pair that DrawMeshSection
    // takes. Without a queue they are drawn at once and unsorted.
    if (IsTranslucent(instance, texture) && queue) {
        if (instance != m_currentInstance) SetViewInstance(instance);
        // A patch section queues only the faces of its own range.
        uint32_t first = st.faceStarts[s], end = st.faceStarts[s + 1];
        // The end is exclusive: a patch range of 150 to 260 against section faces 100 to 200
        // queues faces 150 to 199.
        if (section->IsPatch()) first = std::max(first, section->faceStart), end = std::min(end, section->faceEnd);
        for (uint32_t k = first; k < end; ++k) queue->AddDeviceFace(FaceDepth(mesh, k), section, k);
        return;
    }
    DrawSection(instance, s, texture);
}

void CD3DRasterizer::DrawMeshSection(CMeshSection* section, uint32_t face) {
    CMeshInstance* instance = section ? section->GetOwner() : nullptr;
    if (!instance || !instance->mesh || !instance->mesh->sections || !Device()) return;
    ShadedMesh* mesh = instance->mesh;
    const VertexBufferSectionTable& st = *mesh->sections;
    // A patch can run over several table sections, so the section is found from the face itself.
    const uint32_t s = section->IsPatch() ? mesh->FindSectionOfIndex(face) : BatchSection(section);
    if (s == ShadedMesh::kNotFound || face < st.faceStarts[s] || face >= st.faceStarts[s + 1]) return;
    if (section->IsPatch() && (face < section->faceStart || face >= section->faceEnd)) return;
    if (!m_pool->TableFor(instance) && PrepareMeshDeviceData(instance)) return;
    gfx::VertexBufferPtr vb;
    gfx::IndexBufferPtr ib;
    uint32_t baseVertex = 0, startTriangle = 0;
    CShaderInterface* shader = nullptr;
    if (!m_pool->GetSectionDrawInfo(instance, s, mesh->currentFrame, vb, baseVertex, ib, startTriangle, shader))
        return;
    BindDrawState(shader, vb, ib, instance, SectionTexture(mesh, s), int32_t(s));
    uint32_t lo = 0xFFFF, hi = 0;
    for (int c = 0; c < 3; ++c) {
        lo = std::min<uint32_t>(lo, st.indices[size_t(face) * 3 + size_t(c)]);
        hi = std::max<uint32_t>(hi, st.indices[size_t(face) * 3 + size_t(c)]);
    }
    ++m_counters[3];
    // Mesh numbers become buffer numbers. With lo 205, hi 209, vertexStarts 200 and baseVertex
    // 1000, the draw covers 5 vertices from 1005; with startTriangle 50, faceStarts 100 and face
    // 112, the start index is 3 * 62 = 186.
    Device()->DrawIndexedPrimitive(gfx::Primitive::TriangleList, lo - st.vertexStarts[s] + baseVertex, hi - lo + 1,
                                   3 * (startTriangle + face - st.faceStarts[s]), 1);
}
