// The hardware rasterizer's mesh buffers: one record per buffer layout kind, with the layout and
// the device buffers of that kind that many meshes fill one after another, and the meshes (and
// instances) whose device data lies in them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/BufferInterface.h"
#include "engine/render/MeshDeviceData.h"

class CD3DRasterizer;
class CShaderInterface;

class CMeshBufferPool {
public:
    static constexpr int32_t kKindCount = 10;
    // Indices of a buffer stay 16-bit: at most this many triangles per group and index buffer,
    // and vertex buffers below kVertexLimit vertices.
    static constexpr uint32_t kFaceLimit = 0x5555;
    static constexpr uint32_t kVertexLimit = 0xFFFF;

    struct KindRecord {
        std::unique_ptr<CBufferInterface> layout;
        std::vector<platform::gfx::VertexBufferPtr> vertexBuffers;
        std::vector<uint32_t> verticesUsed;
        std::vector<platform::gfx::IndexBufferPtr> indexBuffers;
        std::vector<uint32_t> facesUsed;
    };

    CMeshBufferPool() = default;
    ~CMeshBufferPool() { ReleaseDeviceObjects(); }
    CMeshBufferPool(const CMeshBufferPool&) = delete;
    CMeshBufferPool& operator=(const CMeshBufferPool&) = delete;

    void CreateLayouts(CD3DRasterizer* owner);
    // Null for a kind without a record (a shader without a layout gives -1).
    CBufferInterface* GetLayout(int32_t kind) const;
    const KindRecord* Record(int32_t kind) const {
        return kind >= 0 && size_t(kind) < m_records.size() ? &m_records[size_t(kind)] : nullptr;
    }
    void ReleaseDeviceObjects();
    size_t RecordCount() const { return m_records.size(); }

    // Builds the device data of the instances' families that have none yet, many meshes per
    // buffer lock. Placeholders of the walked instances are dropped.
    void BuildMeshDeviceData(std::vector<CMeshInstance*> instances);
    // Room for a group in the kind's buffers, growing one by re-creating it; false when the
    // device refused a buffer.
    bool ReserveSpace(int32_t kind, uint32_t triangles, uint32_t vertices, int32_t& vertexBuffer,
                      int32_t& indexBuffer, uint32_t& startVertex, uint32_t& startTriangle);
    // The table the instance draws from (its own or its mesh's), null when none was built.
    MeshBufferTable* TableFor(CMeshInstance* instance) const;
    // Where a section of a frame lies; false when the instance has no such section in buffers.
    bool GetSectionDrawInfo(CMeshInstance* instance, uint32_t section, uint32_t frame,
                            platform::gfx::VertexBufferPtr& vertexBuffer, uint32_t& baseVertex,
                            platform::gfx::IndexBufferPtr& indexBuffer, uint32_t& startTriangle,
                            CShaderInterface*& shader) const;
    // Detaches and deletes every mesh's and instance's data and releases the buffers.
    void ReleaseBuffers();
    void Forget(const ShadedMesh* mesh);
    void Forget(const CMeshInstance* instance);
    size_t MeshCount() const { return m_meshes.size(); }
    size_t InstanceCount() const { return m_instances.size(); }

private:
    CD3DRasterizer* m_owner = nullptr;
    std::vector<KindRecord> m_records;
    std::vector<ShadedMesh*> m_meshes;
    std::vector<CMeshInstance*> m_instances;
};

// The texture of a vertex-buffer section: that of its first face's material slot, or none.
class CTexture;
CTexture* SectionTexture(ShadedMesh* mesh, uint32_t section);

// True when the instance draws from vertices of its own rather than its mesh's shared ones.
bool UsesInstanceVertices(const CMeshInstance* instance);
