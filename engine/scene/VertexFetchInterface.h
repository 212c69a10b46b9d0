// Vertex positions and normals of an instance, whether its mesh is rigid or skinned, for every
// consumer that reads the instance's geometry (lighting, ray tests, shadows).
#pragma once

#include <cstdint>

#include "engine/core/Vector3.h"

class CMeshInstance;

class CVertexFetchInterface {
public:
    explicit CVertexFetchInterface(CMeshInstance* owner) : instance(owner) {}
    virtual ~CVertexFetchInterface() = default;
    CVertexFetchInterface(const CVertexFetchInterface&) = delete;
    CVertexFetchInterface& operator=(const CVertexFetchInterface&) = delete;

    // Out-of-range indices give the origin (positions) or zero vectors (normals).
    virtual void GetVertexPosition(uint32_t vertex, CVector3& out) = 0;
    virtual void GetLightNormal(uint32_t lightNormal, CVector3& out) = 0;
    virtual void GetVertexNormal(uint32_t vertex, CVector3& out) = 0;

    CMeshInstance* instance;
};

// The mesh's current-frame positions and the normal-table entries of its current-frame indices.
class CRigidVertexFetchInterface : public CVertexFetchInterface {
public:
    using CVertexFetchInterface::CVertexFetchInterface;
    void GetVertexPosition(uint32_t vertex, CVector3& out) override;
    void GetLightNormal(uint32_t lightNormal, CVector3& out) override;
    void GetVertexNormal(uint32_t vertex, CVector3& out) override;
};

// Positions and normals skinned by the instance's bone nodes through the skeleton's blending (or
// a step a test installs with SetVertexSkinning); where the step cannot skin a vertex, the rigid
// current-frame values are given.
class CBlendedVertexFetchInterface : public CRigidVertexFetchInterface {
public:
    using CRigidVertexFetchInterface::CRigidVertexFetchInterface;
    void GetVertexPosition(uint32_t vertex, CVector3& out) override;
    // Skinned at the vertex the light normal belongs to, with that vertex's normal index.
    void GetLightNormal(uint32_t lightNormal, CVector3& out) override;
    void GetVertexNormal(uint32_t vertex, CVector3& out) override;
};

// Skins one vertex of an instance: its position (normal false) or its unit normal given as the
// rigid value in out. Returns false when it cannot, leaving out alone. Null restores the
// skeleton's own blending.
using VertexSkinningStep = bool (*)(CMeshInstance* instance, uint32_t vertex, bool normal, CVector3& out);
void SetVertexSkinning(VertexSkinningStep step);
