/*
 * Packs the corners and triangles of meshes into shared vertex and index buffers, one set per
 * buffer kind, and answers where a given section of a given frame lies in them. CreateLayouts has
 * to run first, because building does nothing without an owner and kind records.
 * BuildMeshDeviceData then cuts meshes into runs of sections, reserves room for them and fills it,
 * leaving a table on the mesh or on the instance. GetSectionDrawInfo reads that table at draw
 * time. The tables hold buffer indices rather than pointers, so a buffer can be replaced by a
 * larger one without touching tables built earlier.
 */
#include "engine/render/MeshBufferPool.h"

#include <algorithm>
#include <cstring>

#include "engine/render/D3DRasterizer.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"

namespace gfx = platform::gfx;

// The section's first face stands for all its faces, so the result is right only if a section
// never mixes textures. Null comes back for a missing mesh, a missing table or a section out of
// range.
CTexture* SectionTexture(ShadedMesh* mesh, uint32_t section) {
    const VertexBufferSectionTable* table = mesh ? mesh->sections.get() : nullptr;
    if (!table || section >= table->SectionCount()) return nullptr;
    return mesh->GetFaceTexture(table->faceStarts[section]);
}

// Decides whether the table belongs to the instance or to the shared mesh. TableFor and
// BuildMeshDeviceData both ask here and must get the same answer. If the answer changes after a
// build, TableFor looks in the other place and the earlier table is no longer found for this
// instance.
bool UsesInstanceVertices(const CMeshInstance* instance) {
    return instance && (instance->lightMapFaces || !instance->cornerColourOverrides.empty() ||
                        instance->HasSections() || instance->baked);
}

// Dropping the placeholder also withdraws the instance from the rasterizer's pending work, so
// BuildMeshDeviceData triggers this call whenever it resets one.
CPlaceholderDeviceData::~CPlaceholderDeviceData() {
    if (rasterizer) rasterizer->ForgetPending(instance);
}

// Takes the mesh off the pool's list, so that ReleaseBuffers never walks over a mesh whose data
// has gone. The pool pointer is null when ReleaseBuffers itself is doing the deleting.
CMeshBufferData::~CMeshBufferData() {
    if (pool) pool->Forget(owner);
}

CInstanceBufferData::~CInstanceBufferData() {
    if (pool) pool->Forget(owner);
}

// The position in m_records is the buffer kind that shaders report through GetBufferKind, so the
// order of these lines must not change. Buffers and tables from an earlier call are dropped first.
void CMeshBufferPool::CreateLayouts(CD3DRasterizer* owner) {
    ReleaseBuffers();
    m_owner = owner;
    m_records.clear();
    m_records.resize(kKindCount);
    m_records[0].layout = std::make_unique<CTLBuffer>();
    m_records[1].layout = std::make_unique<CLineBuffer>();
    m_records[2].layout = std::make_unique<CBasicSourceBuffer>();
    m_records[3].layout = std::make_unique<CBasicSourceBufferSoftware>();
    m_records[4].layout = std::make_unique<CSourceVCBuffer>();
    m_records[5].layout = std::make_unique<CSourceVCBufferSoftware>();
    m_records[6].layout = std::make_unique<CSourceVCBufferT2>();
    m_records[7].layout = std::make_unique<CSourceVCBufferT2Software>();
    m_records[8].layout = std::make_unique<CSkinnedBuffer>();
    m_records[9].layout = std::make_unique<CSkinnedBufferSoft>();
}

// A null result marks a kind that cannot be drawn from buffers; Drawable and ReserveSpace both
// rely on it.
CBufferInterface* CMeshBufferPool::GetLayout(int32_t kind) const {
    const KindRecord* r = Record(kind);
    return r ? r->layout.get() : nullptr;
}

// Clears the layouts too, so BuildMeshDeviceData returns at once until CreateLayouts is called
// again.
void CMeshBufferPool::ReleaseDeviceObjects() {
    ReleaseBuffers();
    m_records.clear();
}

// Only compares the pointer and never follows it, so it can be called while the mesh is being
// destroyed. A mesh that is not listed changes nothing.
void CMeshBufferPool::Forget(const ShadedMesh* mesh) {
    m_meshes.erase(std::remove(m_meshes.begin(), m_meshes.end(), mesh), m_meshes.end());
}

void CMeshBufferPool::Forget(const CMeshInstance* instance) {
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

// Tables go together with the buffers they index, since a surviving table would point into emptied
// lists. The layouts stay, so building can start again straight away.
void CMeshBufferPool::ReleaseBuffers() {
    for (ShadedMesh* mesh : m_meshes)
        if (auto* data = dynamic_cast<CMeshBufferData*>(mesh->deviceData.get())) {
            // Detach before the reset: otherwise the destructor would call Forget and erase from
            // m_meshes while this loop is iterating over it.
            data->pool = nullptr;
            mesh->deviceData.reset();
        }
    for (CMeshInstance* instance : m_instances)
        if (auto* data = dynamic_cast<CInstanceBufferData*>(instance->deviceData.get())) {
            data->pool = nullptr;
            instance->deviceData.reset();
        }
    m_meshes.clear();
    m_instances.clear();
    for (KindRecord& r : m_records) {
        r.vertexBuffers.clear();
        r.verticesUsed.clear();
        r.indexBuffers.clear();
        r.facesUsed.clear();
    }
}

// The cast matters because deviceData can also hold a placeholder, which must count as having no
// table. A non-null result may still be an empty table for a mesh that could not be built.
MeshBufferTable* CMeshBufferPool::TableFor(CMeshInstance* instance) const {
    if (!instance || !instance->mesh) return nullptr;
    if (UsesInstanceVertices(instance)) {
        auto* own = dynamic_cast<CInstanceBufferData*>(instance->deviceData.get());
        return own ? &own->table : nullptr;
    }
    auto* shared = dynamic_cast<CMeshBufferData*>(instance->mesh->deviceData.get());
    return shared ? &shared->table : nullptr;
}

// False means the section cannot be drawn from buffers. The output arguments are written only
// after every check has passed, so on failure they keep their old values.
bool CMeshBufferPool::GetSectionDrawInfo(CMeshInstance* instance, uint32_t section, uint32_t frame,
                                         gfx::VertexBufferPtr& vertexBuffer, uint32_t& baseVertex,
                                         gfx::IndexBufferPtr& indexBuffer, uint32_t& startTriangle,
                                         CShaderInterface*& shader) const {
    const MeshBufferTable* table = TableFor(instance);
    if (!table || !table->hasFrames || frame >= table->frames.size() || section >= table->frames[frame].size())
        return false;
    const SectionDrawEntry& e = table->frames[frame][section];
    if (e.record >= table->records.size()) return false;
    const MeshDrawRecord& record = table->records[e.record];
    const KindRecord* kind = record.shader ? Record(record.shader->GetBufferKind()) : nullptr;
    // Both indices are -1 from the time a record is planned until its group is filled.
    if (!kind || record.vertexBuffer < 0 || size_t(record.vertexBuffer) >= kind->vertexBuffers.size() ||
        record.indexBuffer < 0 || size_t(record.indexBuffer) >= kind->indexBuffers.size())
        return false;
    shader = record.shader;
    baseVertex = e.baseVertex;
    startTriangle = e.startFace;
    vertexBuffer = kind->vertexBuffers[size_t(record.vertexBuffer)];
    indexBuffer = kind->indexBuffers[size_t(record.indexBuffer)];
    return true;
}

namespace {

// Makes room for count more elements in the first buffer that stays below the limit (re-created
// at its new size with its used part copied), else in a new buffer of exactly count elements.
template <typename Ptr, typename Create>
bool Grow(std::vector<Ptr>& buffers, std::vector<uint32_t>& used, uint32_t count, uint32_t limit,
          uint32_t elementBytes, Create create, int32_t& index, uint32_t& start) {
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The total must stay strictly below the limit: with a limit of 100 and 60 used, 39 more
        // fit but 40 do not.
        if (used[i] + count >= limit) continue;
        Ptr grown;
        // The new buffer has no spare room, so each reservation that extends a buffer creates it
        // anew and copies the used part.
        if (!create((used[i] + count) * elementBytes, grown)) return false;
        const uint32_t bytes = used[i] * elementBytes;
        if (bytes) {
            uint8_t *from = nullptr, *to = nullptr;
            if (buffers[i]->Lock(0, bytes, &from, 0) != gfx::Result::Ok) return false;
            const bool locked = grown->Lock(0, bytes, &to, 0) == gfx::Result::Ok;
            if (locked) std::memcpy(to, from, bytes);
            // Unlocked before the result is tested, so the old buffer is released on both paths.
            buffers[i]->Unlock();
            if (!locked) return false;
            grown->Unlock();
        }
        // Replaced only after the copy has succeeded, so a failure leaves this buffer and its
        // count as they were. The index and the earlier offsets stay valid for tables already
        // built.
        buffers[i] = grown;
        index = int32_t(i);
        start = used[i];
        used[i] += count;
        return true;
    }
    // No limit is tested here, so callers must keep count within range themselves.
    Ptr fresh;
    if (!create(count * elementBytes, fresh)) return false;
    buffers.push_back(fresh);
    used.push_back(count);
    index = int32_t(buffers.size() - 1);
    start = 0;
    return true;
}

}  // namespace

// Reserves vertices first, then triangles, and returns the buffer indices with the first free
// position in each. Nothing is written to the reserved range here.
bool CMeshBufferPool::ReserveSpace(int32_t kind, uint32_t triangles, uint32_t vertices, int32_t& vertexBuffer,
                                   int32_t& indexBuffer, uint32_t& startVertex, uint32_t& startTriangle) {
    gfx::Device* d = m_owner ? m_owner->Device() : nullptr;
    CBufferInterface* layout = GetLayout(kind);
    if (!d || !layout) return false;
    KindRecord& r = m_records[size_t(kind)];
    const uint32_t usage = layout->IsSoftware() ? gfx::Usage::SoftwareProcessing : 0;
    const uint32_t format = layout->GetVertexFormat();
    auto makeVertices = [&](uint32_t bytes, gfx::VertexBufferPtr& out) {
        return d->CreateVertexBuffer(bytes, usage, format, gfx::Pool::Default, out) == gfx::Result::Ok && out;
    };
    auto makeIndices = [&](uint32_t bytes, gfx::IndexBufferPtr& out) {
        return d->CreateIndexBuffer(bytes, usage, gfx::Pool::Default, out) == gfx::Result::Ok && out;
    };
    // An index element is a whole triangle of three 16-bit indices, hence 6 bytes. With 10
    // triangles used and 5 more wanted, the buffer is created with 90 bytes and startTriangle is
    // 10.
    return Grow(r.vertexBuffers, r.verticesUsed, vertices, kVertexLimit, layout->GetVertexSize(), makeVertices,
                vertexBuffer, startVertex) &&
           Grow(r.indexBuffers, r.facesUsed, triangles, kFaceLimit, 6, makeIndices, indexBuffer, startTriangle);
}

namespace {

// Consecutive sections of one frame that share a shader, from first up to but not including end.
// The record is kept as an index because the table's record list still grows during planning.
struct BuildRun {
    CMeshInstance* instance;
    MeshBufferTable* table;
    uint32_t record, frame, first, end;
};

// Runs of one buffer kind that are reserved, locked and filled together.
struct BuildGroup {
    int32_t kind = -1;
    uint32_t faces = 0, vertices = 0;
    std::vector<BuildRun> runs;
};

// A shader that can draw from buffers: available, and with a layout.
CShaderInterface* Drawable(CShaderInterface* shader, const CMeshBufferPool& pool) {
    return shader && shader->available && pool.GetLayout(shader->GetBufferKind()) ? shader : nullptr;
}

}  // namespace

// Works in two passes: the first plans runs and gathers them into groups, the second reserves and
// fills each group at once, which saves re-creating a buffer for every mesh. The list is taken by
// value, so changes to the caller's list during the walk do not reach the loop.
void CMeshBufferPool::BuildMeshDeviceData(std::vector<CMeshInstance*> instances) {
    if (!m_owner || m_records.empty()) return;
    CShaderList& shaders = m_owner->Shaders();
    std::vector<BuildGroup> groups;
    std::vector<CMeshInstance*> stack;
    for (CMeshInstance* given : instances) {
        if (!given) continue;
        stack.push_back(given->GetLodRoot());
        while (!stack.empty()) {
            CMeshInstance* instance = stack.back();
            stack.pop_back();
            // Done before the table check, so the placeholder goes even when the shared mesh was
            // built earlier through another instance.
            if (dynamic_cast<CPlaceholderDeviceData*>(instance->deviceData.get())) instance->deviceData.reset();
            for (const CMeshInstance::Attached& a : instance->attached)
                if (a.instance) stack.push_back(a.instance);
            ShadedMesh* mesh = instance->mesh;
            // Also stops a second build when a mesh is shared by several instances or an instance
            // is reached twice.
            if (!mesh || TableFor(instance)) continue;
            MeshBufferTable* table;
            if (UsesInstanceVertices(instance)) {
                auto data = std::make_unique<CInstanceBufferData>(this, instance);
                table = &data->table;
                instance->deviceData = std::move(data);
                m_instances.push_back(instance);
            } else {
                auto data = std::make_unique<CMeshBufferData>(this, mesh);
                table = &data->table;
                mesh->deviceData = std::move(data);
                m_meshes.push_back(mesh);
            }
            const VertexBufferSectionTable* st = mesh->sections.get();
            // The empty table is already attached at this point, so a mesh that is given up here
            // is not tried again until ReleaseBuffers removes its data.
            if (!st || !st->SectionCount() || !Drawable(shaders.ChooseShader(instance, nullptr), *this)) continue;
            const uint32_t sectionCount = st->SectionCount();
            const uint32_t frameCount = std::max(1u, mesh->frameCount);
            std::vector<std::vector<SectionDrawEntry>> frames(frameCount, std::vector<SectionDrawEntry>(sectionCount));
            std::vector<BuildRun> runs;
            std::vector<uint32_t> runFaces, runVertices;
            bool fits = true;
            for (uint32_t f = 0; f < frameCount && fits; ++f) {
                for (uint32_t s = 0; s < sectionCount;) {
                    CShaderInterface* shader = Drawable(shaders.ChooseShader(instance, SectionTexture(mesh, s)), *this);
                    // Section entries store the record number in 16 bits, so 65535 is the last one
                    // that can be used.
                    if (!shader || table->records.size() > 0xFFFF) {
                        fits = false;
                        break;
                    }
                    table->records.push_back({shader, -1, -1});
                    const uint32_t r = uint32_t(table->records.size() - 1);
                    uint32_t faces = 0, vertices = 0, t = s;
                    // Joins following sections while the shader stays the same, even if their
                    // textures differ. Shaders A, A, B give the runs 0 to 2 and 2 to 3, with one
                    // record each.
                    do {
                        frames[f][t].record = uint16_t(r);
                        faces += st->faceStarts[t + 1] - st->faceStarts[t];
                        vertices += st->vertexStarts[t + 1] - st->vertexStarts[t];
                        ++t;
                    } while (t < sectionCount &&
                             Drawable(shaders.ChooseShader(instance, SectionTexture(mesh, t)), *this) == shader);
                    // One run goes to one buffer whole: beyond 16-bit positions it cannot be drawn.
                    if (faces > kFaceLimit || vertices >= kVertexLimit) {
                        fits = false;
                        break;
                    }
                    runs.push_back({instance, table, r, f, s, t});
                    runFaces.push_back(faces);
                    runVertices.push_back(vertices);
                    s = t;
                }
            }
            // One run that does not fit rejects the whole mesh, all frames included. Its runs have
            // not reached any group yet, so clearing the records is enough.
            if (!fits) {
                table->records.clear();
                continue;
            }
            table->frames = std::move(frames);
            table->hasFrames = true;
            for (size_t i = 0; i < runs.size(); ++i) {
                const int32_t kind = table->records[runs[i].record].shader->GetBufferKind();
                // Takes the first group of the same kind with room for the faces, so the runs of
                // one mesh may end up in different groups.
                auto g = std::find_if(groups.begin(), groups.end(), [&](const BuildGroup& x) {
                    return x.kind == kind && x.faces + runFaces[i] <= kFaceLimit;
                });
                if (g == groups.end()) {
                    groups.push_back({kind, 0, 0, {}});
                    g = groups.end() - 1;
                }
                g->faces += runFaces[i];
                g->vertices += runVertices[i];
                g->runs.push_back(runs[i]);
            }
        }
    }

    // Tables are emptied only after all groups are done, because a failed table may still have
    // runs in a later group that index its records. A table listed twice is simply cleared twice.
    std::vector<MeshBufferTable*> failed;
    for (BuildGroup& g : groups) {
        int32_t vb = -1, ib = -1;
        uint32_t firstVertex = 0, firstTriangle = 0;
        CBufferInterface* layout = GetLayout(g.kind);
        const uint32_t size = layout->GetVertexSize();
        uint8_t *vertices = nullptr, *indices = nullptr;
        bool ok = ReserveSpace(g.kind, g.faces, g.vertices, vb, ib, firstVertex, firstTriangle);
        KindRecord& r = m_records[size_t(g.kind)];
        ok = ok && r.vertexBuffers[size_t(vb)]->Lock(firstVertex * size, g.vertices * size, &vertices, 0) ==
                       gfx::Result::Ok;
        if (ok && r.indexBuffers[size_t(ib)]->Lock(firstTriangle * 6, g.faces * 6, &indices, 0) != gfx::Result::Ok) {
            r.vertexBuffers[size_t(vb)]->Unlock();
            ok = false;
        }
        if (!ok) {
            for (const BuildRun& run : g.runs) failed.push_back(run.table);
            continue;
        }
        uint32_t nextVertex = firstVertex, nextTriangle = firstTriangle;
        auto* out = reinterpret_cast<uint16_t*>(indices);
        for (const BuildRun& run : g.runs) {
            ShadedMesh* mesh = run.instance->mesh;
            const VertexBufferSectionTable& st = *mesh->sections;
            const uint32_t shownFrame = mesh->currentFrame;
            // Fill is given no frame number, so the mesh itself is switched to the run's frame
            // before its corners are read.
            mesh->SetFrame(run.frame);
            MeshDrawRecord& record = run.table->records[run.record];
            record.vertexBuffer = vb;
            record.indexBuffer = ib;
            for (uint32_t u = run.first; u < run.end; ++u) {
                SectionDrawEntry& e = run.table->frames[run.frame][u];
                e.startFace = uint16_t(nextTriangle);
                e.baseVertex = uint16_t(nextVertex);
                // Each entry packs a face and a corner as face * 3 + corner: 14 means face 4,
                // corner 2. The write pointer moves on across sections and runs, so the fill order
                // must match the order in which the counts were summed.
                for (uint32_t k = st.vertexStarts[u]; k < st.vertexStarts[u + 1]; ++k, vertices += size)
                    layout->Fill(run.instance, st.vertices[k] / 3, st.vertices[k] % 3, vertices);
                const size_t from = size_t(st.faceStarts[u]) * 3, to = size_t(st.faceStarts[u + 1]) * 3;
                // Shifts the section's indices so that the lowest one lands on its first vertex in
                // the buffer: 40, 41, 42 with nextVertex 100 become 100, 101, 102. An empty
                // section leaves lo at 65536, which is then never used.
                uint32_t lo = 65536;
                for (size_t x = from; x < to; ++x) lo = std::min<uint32_t>(lo, st.indices[x]);
                for (size_t x = from; x < to; ++x) *out++ = uint16_t(st.indices[x] - lo + nextVertex);
                nextTriangle += st.faceStarts[u + 1] - st.faceStarts[u];
                nextVertex += st.vertexStarts[u + 1] - st.vertexStarts[u];
            }
            // The mesh shows the frame it showed before.
            mesh->SetFrame(shownFrame);
        }
        r.vertexBuffers[size_t(vb)]->Unlock();
        r.indexBuffers[size_t(ib)]->Unlock();
    }
    // Refused buffers: those meshes go the immediate way.
    for (MeshBufferTable* table : failed) {
        // The table itself stays attached with hasFrames false, so GetSectionDrawInfo refuses it
        // and later builds skip the mesh.
        table->records.clear();
        table->frames.clear();
        table->hasFrames = false;
    }
}
