// The hardware rasterizer's mesh buffers: one record per buffer layout kind, with the layout and
// the device buffers of that kind, and the meshes that hold device data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/BufferInterface.h"

class CMeshBufferPool {
public:
    static constexpr int32_t kKindCount = 10;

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

    void CreateLayouts();
    // Null for a kind without a record (a shader without a layout gives -1).
    CBufferInterface* GetLayout(int32_t kind) const;
    void ReleaseDeviceObjects();
    size_t RecordCount() const { return m_records.size(); }

private:
    std::vector<KindRecord> m_records;
};
