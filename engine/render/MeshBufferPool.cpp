#include "engine/render/MeshBufferPool.h"

void CMeshBufferPool::CreateLayouts() {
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

CBufferInterface* CMeshBufferPool::GetLayout(int32_t kind) const {
    return kind >= 0 && size_t(kind) < m_records.size() ? m_records[size_t(kind)].layout.get() : nullptr;
}

void CMeshBufferPool::ReleaseDeviceObjects() { m_records.clear(); }
