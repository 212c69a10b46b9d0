// The hardware rasterizer's device data of meshes: where each vertex-buffer section of each frame
// lies in the pool's shared buffers and which shader draws it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/DeviceData.h"

class CD3DRasterizer;
class CMeshBufferPool;
class CMeshInstance;
class CShaderInterface;
class ShadedMesh;

// A run of sections drawn with one shader, and the pool buffers of the shader's kind it lies in.
struct MeshDrawRecord {
    CShaderInterface* shader = nullptr;
    int32_t vertexBuffer = -1;
    int32_t indexBuffer = -1;
};

struct SectionDrawEntry {
    uint16_t record = 0;
    uint16_t baseVertex = 0;  // device vertex of the section's first table vertex
    uint16_t startFace = 0;   // first triangle in the index buffer
};

// Records and, per frame, one entry per section. Without frames the mesh is drawn the immediate way.
struct MeshBufferTable {
    std::vector<MeshDrawRecord> records;
    std::vector<std::vector<SectionDrawEntry>> frames;
    bool hasFrames = false;
};

// Marks an instance waiting on the rasterizer's pending list; leaving takes it off the list.
class CPlaceholderDeviceData : public CInstanceDeviceData {
public:
    CPlaceholderDeviceData(CD3DRasterizer* rasterizer, CMeshInstance* instance)
        : rasterizer(rasterizer), instance(instance) {}
    ~CPlaceholderDeviceData() override;
    CD3DRasterizer* rasterizer;  // null once that rasterizer has gone
    CMeshInstance* instance;
};

// The buffers of a mesh that every instance of it shares.
class CMeshBufferData : public CMeshDeviceData {
public:
    CMeshBufferData(CMeshBufferPool* pool, ShadedMesh* owner) : pool(pool), owner(owner) {}
    ~CMeshBufferData() override;
    CMeshBufferPool* pool;  // null after the pool detached the data
    ShadedMesh* owner;
    MeshBufferTable table;
};

// The buffers of one instance whose vertices carry its own colours or light-map coordinates, so
// that instances sharing a mesh do not all draw the first one's.
class CInstanceBufferData : public CInstanceDeviceData {
public:
    CInstanceBufferData(CMeshBufferPool* pool, CMeshInstance* owner) : pool(pool), owner(owner) {}
    ~CInstanceBufferData() override;
    CMeshBufferPool* pool;
    CMeshInstance* owner;
    MeshBufferTable table;
};

// True when the instance's device vertices depend on the instance and not only on its mesh.
bool UsesInstanceVertices(const CMeshInstance* instance);
