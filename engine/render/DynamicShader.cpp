/*
 * Prepares the device to draw a mesh with a vertex program picked by a key, passing lights, fog
 * and bone matrices through constant registers. CheckSupport must run first, since it links the
 * program and sets the handle, buffer layout and palette size. SetMeshConstants then runs per
 * instance and SetSectionState per section of that instance. Eye, lights and fog are moved into
 * the instance's own frame, so the program can use them with vertices that have not been
 * transformed to the world.
 */
#include "engine/render/DynamicShader.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/MeshBufferPool.h"
#include "engine/render/SourceVertexShader.h"
#include "engine/render/TerrainFogShader.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;
namespace reg = platform::gfx::SkinRegister;

namespace {

void Load(gfx::Device* d, uint32_t at, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    d->SetVertexShaderConstant(at, v, 1);
}
void Load(gfx::Device* d, uint32_t at, const CVector3& v, float w) { Load(d, at, v.x, v.y, v.z, w); }


}  // namespace

CDynamicShader::CDynamicShader(const DynamicShaderKey& key) : m_key(key), m_kind(key.Kind()) {}

CDynamicShader::~CDynamicShader() {
    if (m_handle && GetShaderDevice()) GetShaderDevice()->DeleteVertexShader(m_handle);
}

void CDynamicShader::CheckSupport() {
    available = 0;
    hardware = 0;
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    const bool skinned = m_key.bones > 0;
    // Stream 0: position, normal, uv; skinned also the weight and offset bytes.
    std::vector<uint32_t> declaration = {0, 2, 1, 2, 6, 1};
    if (skinned) declaration.insert(declaration.end(), {11, 4, 12, 4});
    const int32_t layout = skinned ? 8 : 2;
    // Each light takes two registers off the budget and each bone matrix needs three. With two
    // point and two directional lights that is (81 - 8) / 3 = 24 bones. The light counts may total
    // 40 at most, as the subtraction is unsigned. An unskinned key leaves the size at 0, which
    // makes SetSectionState skip the palette.
    if (skinned) m_paletteSize = (81u - 2u * (m_key.pointLights + m_key.directionalLights)) / 3u;
    // The default key gives "skinned:4,2,2,0,1,1". The prefix stays the same when the bone count
    // is 0, and the spare field is left out although Kind() counts it.
    const std::string program = "skinned:" + std::to_string(m_key.bones) + "," + std::to_string(m_key.pointLights) +
                                "," + std::to_string(m_key.directionalLights) + "," + std::to_string(m_key.cubeMap) +
                                "," + std::to_string(m_key.heightFog) + "," + std::to_string(m_key.uvTransform);
    if (d->CreateVertexShader(declaration, program, 0, m_handle) == gfx::Result::Ok) {
        DebugPrintf("CDynamicShader: Linking of Shader in Hardware!\n");
        hardware = 1;
        m_bufferKind = layout;
    } else {
        DebugPrintf("CDynamicShader: Linking Shader in Software!\n");
        if (d->CreateVertexShader(declaration, program, gfx::Usage::SoftwareProcessing, m_handle) != gfx::Result::Ok) {
            m_handle = 0;
            return;
        }
        // A software layout is the hardware number plus one: 9 instead of 8 when skinned, 3
        // instead of 2 when not.
        m_bufferKind = layout + 1;
    }
    available = 1;
}

void CDynamicShader::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    // The program lights and fogs the vertices itself.
    SetProgramStates(d);
    Load(d, reg::Constants, 0.0f, 1.0f, 0.0f, 256.0f);
}

void CDynamicShader::SetMeshConstants(CMeshInstance* instance) {
    CD3DRasterizer* r = GetShaderRasterizer();
    gfx::Device* d = GetShaderDevice();
    if (!r || !d || !instance) return;
    const CXForm& world = instance->GetWorldTransform();
    CMatrix44 w;
    world.ToMatrix44(w);
    LoadConstantColumns(d, reg::WorldViewProjection, w.Multiply(r->ViewMatrix()).Multiply(r->ProjectionMatrix()), 4);
    LoadConstantColumns(d, reg::CubeMatrix, w, 3);
    if (const CCameraView* view = r->View()) {
        Load(d, reg::EyePosition, world.InverseTransformPoint(view->translation), 0.0f);
        Load(d, reg::EyeVector, world.InverseRotateVector(view->row[0]), 0.0f);
    }

    // Lights in the instance's frame, coloured by the instance.
    // A statically lit instance carries its light: full white ambient and no lights, as the
    // source shaders light it.
    static std::vector<EngineLight> lights;
    // The list is static to reuse its storage between calls, so it must be emptied here, and the
    // method cannot run on two threads at once.
    lights.clear();
    if (!instance->staticallyLit) CollectInstanceLights(instance, lights);
    const float* tint = instance->colourFactors;
    const float opacity = instance->opacity;
    const float base = instance->staticallyLit ? 1.0f : 0.0f;
    float ambient[3] = {base, base, base};
    uint32_t directional = 0, point = 0;
    // Directional, point and spot lights beyond the key's counts match no branch and are dropped,
    // so the order of the list decides which ones count. Ambient lights have no limit and are
    // summed.
    for (const EngineLight& l : lights) {
        const float c[3] = {l.color[0] * l.weight, l.color[1] * l.weight, l.color[2] * l.weight};
        if (l.kind == LightKind::Ambient) {
            for (int i = 0; i < 3; ++i) ambient[i] += c[i];
        } else if (l.kind == LightKind::Directional && directional < m_key.directionalLights) {
            const CVector3 axis = world.InverseRotateVector(CVector3(l.xAxis[0], l.xAxis[1], l.xAxis[2]));
            Load(d, reg::DirLightDirection + directional, -axis, 0.0f);
            Load(d, reg::DirLightDiffuse + directional, tint[0] * c[0], tint[1] * c[1], tint[2] * c[2], opacity);
            ++directional;
        } else if ((l.kind == LightKind::Point || l.kind == LightKind::Spot) && point < m_key.pointLights) {
            const CVector3 at = world.InverseTransformPoint(CVector3(l.position[0], l.position[1], l.position[2]));
            Load(d, reg::PointLightPosition + point, at, 0.0f);
            Load(d, reg::PointLightDiffuse + point, tint[0] * c[0], tint[1] * c[1], tint[2] * c[2], opacity);
            ++point;
        }
    }
    // Registers keep the values of the mesh set up before, so unused light slots are zeroed;
    // otherwise that mesh's lights would still shine on this one.
    for (; directional < m_key.directionalLights; ++directional) {
        Load(d, reg::DirLightDirection + directional, 0, 0, 0, 0);
        Load(d, reg::DirLightDiffuse + directional, 0, 0, 0, 0);
    }
    for (; point < m_key.pointLights; ++point) {
        Load(d, reg::PointLightPosition + point, 0, 0, 0, 0);
        Load(d, reg::PointLightDiffuse + point, 0, 0, 0, 0);
    }
    Load(d, reg::Ambient, ambient[0] * tint[0], ambient[1] * tint[1], ambient[2] * tint[2], opacity);

    // Height fog: 0 at the end elevation, 1 at the start elevation.
    const CFogState* fog = r->FogRecord();
    if (!fog || !fog->enabled) {
        Load(d, reg::HeightFogPlane, 0, 0, 0, 0);
        Load(d, reg::HeightFogConst, 0, 0, 0, 0);
    } else {
        // The state's own inverse: a fog state made up for one pass may set only that.
        Load(d, reg::HeightFogConst, fog->inverseZeroVisibility, fog->fogFloor, 0, 0);
        if (fog->settings.constantFog) {
            // A plane of (0, 0, 0, 1) gives 1 at each vertex, whatever its position.
            Load(d, reg::HeightFogPlane, 0, 0, 0, 1);
        } else {
            const CVector3 p1 = world.InverseTransformPoint(CVector3(0, 0, fog->settings.fogStartElevation));
            const CVector3 p2 = world.InverseTransformPoint(CVector3(0, 0, fog->settings.fogEndElevation));
            const CVector3 delta = p1 - p2;
            // With an identity transform, start 100 and end 300 give delta.z = -200 and s = 40000,
            // so the plane is -0.005 * z + 1.5: 1 at 100 and 0 at 300. The lower bound avoids a
            // division by zero when both elevations are equal.
            const float s = std::max(delta.Dot(delta), 0.00001f);
            Load(d, reg::HeightFogPlane, delta.x / s, delta.y / s, delta.z / s, -delta.Dot(p2) / s);
        }
    }
    // Bone matrices belong to the instance, so an equal palette index left by the last instance
    // must not count as already loaded. SetSectionState therefore has to come after this call.
    m_cachedPalette = -1;
}

void CDynamicShader::SetSectionState(CMeshInstance* instance, int32_t section) {
    CD3DRasterizer* r = GetShaderRasterizer();
    gfx::Device* d = GetShaderDevice();
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!r || !d || !mesh || section < 0) return;
    CTexture* base = SectionTexture(mesh, uint32_t(section));
    if (base && (!base->bitmap || (!base->bitmap->HasPixels() && !base->bitmap->deviceTexture)))
        base->Load(nullptr, true);
    r->ApplyTextures(base, nullptr);
    if (m_key.uvTransform) {
        CMatrix44 t;
        const uint32_t face = mesh->sections ? mesh->sections->faceStarts[size_t(section)] : 0;
        // The section's first face stands for the whole section here. If its material slot has no
        // transform, the matrix keeps its default value.
        const uint32_t slot = face < mesh->faces.size() ? mesh->faces[face].materialSlot : ShadedMesh::kNotFound;
        if (slot < instance->textureTransforms.size()) instance->textureTransforms[slot].ToMatrix44(t);
        LoadConstantColumns(d, reg::UvTransform, t, 2);
    }
    if (!m_paletteSize) return;
    const CSkeletonData* skeleton = mesh->skeleton.get();
    if (!skeleton) {
        LoadConstantColumns(d, reg::Palette, CMatrix44(), 3);
        return;
    }
    const uint32_t palette = skeleton->GetSectionPalette(uint32_t(section));
    // Compared in 64 bits, so the -1 set by SetMeshConstants differs from each 32-bit palette
    // index, kNone included.
    if (int64_t(palette) == m_cachedPalette) return;
    m_cachedPalette = palette;
    const uint32_t* bones = palette == CSkeletonData::kNone ? nullptr : skeleton->GetPaletteBones(palette);
    CMeshInstance* root = instance->GetLodRoot();
    // Never more bones than the program's registers hold.
    const uint32_t count = std::min(skeleton->GetPaletteSize(), m_paletteSize);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = bones ? bones[k] : CSkeletonData::kNone;
        CMatrix44 m;
        if (b != CSkeletonData::kNone && b < root->boneNodes.size() && root->boneNodes[b]) {
            CSkeletonNodeInstance* node = root->boneNodes[b];
            CMatrix44 inverseBind, bone;
            node->inverseBindTransform.ToMatrix44(inverseBind);
            node->GetBoneTransform().ToMatrix44(bone);
            // The inverse bind comes first and takes the vertex into the bone's frame; the bone
            // transform then puts it in its posed place. A missing bone keeps the default matrix.
            m = inverseBind.Multiply(bone);
        }
        LoadConstantColumns(d, reg::Palette + 3 * k, m, 3);
    }
}
