// An attached effect that notes each draw: the renderer it was given and where its carrier's mesh
// stood at that moment, which shows whether the carrier's own mesh was placed and drawn before it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/effects/AttachObject.h"
#include "engine/scene/MeshInstance.h"

namespace testsupport {

class RecordingEffect : public CAttachObject {
public:
    explicit RecordingEffect(const CMeshInstance* carrierMesh) : m_mesh(carrierMesh) {}
    uint32_t ParseDescription(uint8_t*, const char*, const ShadedMesh*, const CXForm*) override { return 0; }
    void Render(CRenderer* renderer) override {
        renderers.push_back(renderer);
        meshAt.push_back(m_mesh ? m_mesh->local.translation : CVector3());
    }

    std::vector<CRenderer*> renderers;
    std::vector<CVector3> meshAt;

private:
    const CMeshInstance* m_mesh;
};

}  // namespace testsupport
