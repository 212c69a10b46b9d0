// The texture stages, blending, culling and depth writes a texture asks for, sent through a cache
// so that drawing with the same texture again sends nothing; the device lights; the draw-state
// cache of shader, buffers, instance, texture and section.
#include <cstring>

#include "engine/core/Color.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/Texture.h"

namespace gfx = platform::gfx;

namespace {

// Stage states are 32-bit words, so a float goes in by its bit pattern: 1.0f is sent as
// 0x3F800000, not as the integer 1. Copying the bytes avoids reading the float through a pointer
// of another type.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Flipping all the bits gives a value that differs from p whatever p is, null included. A cache
// field set to it is sure to miss its next comparison. It is meant for comparing, not for
// dereferencing.
template <typename T>
T* Complement(T* p) {
    return reinterpret_cast<T*>(~reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// Runs from ApplyTextures when the base texture becomes null. Apart from the stage 0 operations, a
// state is sent only if the remembered value differs. Texture addressing and mip bias are left
// alone, so the next texture still compares against what the device really holds.
void CD3DRasterizer::UntexturedSetup() {
    using namespace gfx;
    gfx::Device* d = Device();
    d->SetTextureStageState(0, TSS::ColorOp, TOP::Modulate);
    d->SetTextureStageState(0, TSS::AlphaArg1, TA::Texture);
    d->SetTextureStageState(0, TSS::AlphaArg2, TA::Current);
    d->SetTextureStageState(0, TSS::AlphaOp, TOP::Modulate);
    // These values must stay equal to row 0 of kPresets in ApplyTextures. A texture with preset 0
    // drawn after this finds m_blendPreset already 0 and sends nothing.
    if (m_blendPreset != 0) {
        m_blendPreset = 0;
        d->SetRenderState(RS::FogEnable, 1);
        d->SetRenderState(RS::SrcBlend, Blend::SrcAlpha);
        d->SetRenderState(RS::DestBlend, Blend::InvSrcAlpha);
    }
    if (m_alphaReference != 0) {
        d->SetRenderState(RS::AlphaRef, 0);
        m_alphaReference = 0;
    }
    if (m_blendEnabled) {
        d->SetRenderState(RS::AlphaBlendEnable, 0);
        m_blendEnabled = 0;
    }
    // A mirrored view or a mirrored instance turns the winding of the triangles round. When both
    // are mirrored the two cancel out, hence the test for inequality.
    const uint32_t cull = m_viewMirrored != m_instanceMirrored ? Cull::Clockwise : Cull::CounterClockwise;
    if (cull != m_cullMode) SetCullMode(cull);
    if (m_zWrite != 1) SetZWrite(true);
}

// Stage 0 takes the base texture, stage 1 either the light map or the environment cube. The states
// that follow from the base are decided only when the base changes, so a change of material alpha
// alone goes unnoticed here until m_currentBaseTexture is reset, as BindDrawState does with
// kNoTexture.
void CD3DRasterizer::ApplyTextures(CTexture* base, CTexture* lightMap) {
    using namespace gfx;
    gfx::Device* d = Device();
    if (!d) return;
    if (base != m_currentBaseTexture) {
        m_currentBaseTexture = base;
        d->SetTexture(0, base ? m_cache->BindTexture(base) : nullptr);
        ++m_textureBinds;
        if (!base) {
            UntexturedSetup();
        } else {
            d->SetTextureStageState(0, TSS::ColorOp, TOP::Modulate);
            d->SetTextureStageState(0, TSS::AlphaArg1, TA::Texture);
            d->SetTextureStageState(0, TSS::AlphaArg2, TA::Current);
            d->SetTextureStageState(0, TSS::AlphaOp, TOP::Modulate);
            // The addressing bits are compared as one group, so both axes are sent when either
            // changes. If an axis asks for clamp and mirror together, clamp wins; with neither it
            // wraps.
            const uint32_t a = base->flags & 0xF0000;
            if (a != m_addressBits) {
                m_addressBits = a;
                d->SetTextureStageState(0, TSS::AddressU,
                                        (a & TextureFlags::ClampU)    ? Address::Clamp
                                        : (a & TextureFlags::MirrorU) ? Address::Mirror
                                                                      : Address::Wrap);
                d->SetTextureStageState(0, TSS::AddressV,
                                        (a & TextureFlags::ClampV)    ? Address::Clamp
                                        : (a & TextureFlags::MirrorV) ? Address::Mirror
                                                                      : Address::Wrap);
            }
            if (base->lodBias != m_lodBias) {
                m_lodBias = base->lodBias;
                d->SetTextureStageState(0, TSS::MipMapLodBias, FloatBits(m_lodBias));
            }
            // The preset is kept masked but not shifted, in m_blendPreset too. A value of 0x100000
            // shifts down to row 1: fog off, SrcAlpha, One, which adds to the picture.
            const uint32_t p = base->flags & TextureFlags::BlendPreset;
            if (p != m_blendPreset) {
                m_blendPreset = p;
                // Columns are fog, source factor and destination factor. Fog stays on for ordinary
                // blending only; with the other rows the fog colour would itself be added to, or
                // taken out of, what is already drawn.
                static const uint32_t kPresets[4][3] = {{1, Blend::SrcAlpha, Blend::InvSrcAlpha},
                                                        {0, Blend::SrcAlpha, Blend::One},
                                                        {0, Blend::Zero, Blend::InvSrcColor},
                                                        {0, Blend::One, Blend::One}};
                const uint32_t* row = kPresets[p >> 20];
                d->SetRenderState(RS::FogEnable, row[0]);
                d->SetRenderState(RS::SrcBlend, row[1]);
                d->SetRenderState(RS::DestBlend, row[2]);
            }
            const bool hasAlpha = base->HasAlpha();
            // The alpha test passes values greater than or equal to the reference, so 0 lets all
            // pixels of a texture without alpha through. A low mode byte of 0x80 drops pixels with
            // alpha below 128.
            const uint32_t r = hasAlpha ? (base->mode & 0xFF) : 0;
            if (r != m_alphaReference) {
                d->SetRenderState(RS::AlphaRef, r);
                m_alphaReference = r;
            }
            const uint32_t kind = base->GetBlendKind();
            // Keeps the alpha this decision was based on. BindDrawState compares it with the
            // material of the next instance to see whether the decision still holds.
            m_blendMaterialAlpha = m_material.diffuse.a;
            // Any one of three reasons turns blending on. A texture without alpha and with preset
            // 0 still blends when the material alpha is 0.5, while alpha of a kind other than 2 or
            // 3 is left to the alpha test.
            const uint8_t e = (hasAlpha && (kind == 2 || kind == 3)) || p != 0 || m_material.diffuse.a != 1.0f;
            if (e != m_blendEnabled) {
                d->SetRenderState(RS::AlphaBlendEnable, e);
                m_blendEnabled = e;
            }
            // Two-sided textures, culling switched off, or no instance all mean no culling.
            // DrawPrimitives binds a null instance when it switches shader, so its triangles show
            // from both sides.
            uint32_t c = Cull::None;
            if (!(base->flags & TextureFlags::TwoSided) && m_culling && m_currentInstance)
                c = m_viewMirrored != m_instanceMirrored ? Cull::Clockwise : Cull::CounterClockwise;
            if (c != m_cullMode) SetCullMode(c);
            uint8_t z = 1;
            // NoDepthWrite and kind 2 count only while blending is on, so an opaque draw with that
            // flag still writes depth. Kind 3 stops depth writes even without blending.
            if (e && ((base->flags & TextureFlags::NoDepthWrite) || kind == 2)) z = 0;
            if (kind == 3) z = 0;
            if (z != m_zWrite) SetZWrite(z != 0);
        }
    }
    // By now m_currentBaseTexture equals base, so s tells whether this draw is textured. Without a
    // base a new light map is neither sent nor remembered, and the next textured draw picks it up.
    const bool s = m_currentBaseTexture != nullptr;
    if (lightMap != m_currentLightMap && s) {
        m_currentLightMap = lightMap;
        if (lightMap && base) {
            d->SetTexture(1, m_cache->BindTexture(lightMap));
            ++m_textureBinds;
            d->SetTextureStageState(1, TSS::TexCoordIndex, 1);
            d->SetTextureStageState(1, TSS::TextureTransformFlags, TTF::Disable);
            d->SetTextureStageState(1, TSS::ColorArg1, TA::Texture);
            d->SetTextureStageState(1, TSS::ColorArg2, TA::Current);
            d->SetTextureStageState(1, TSS::ColorOp, TOP::Modulate);
            d->SetTextureStageState(1, TSS::AlphaArg1, TA::Texture);
            d->SetTextureStageState(1, TSS::AlphaArg2, TA::Current);
            // The second argument is the alpha coming from stage 0, so the light map multiplies
            // the colour but leaves transparency alone.
            d->SetTextureStageState(1, TSS::AlphaOp, TOP::SelectArg2);
        }
    }
    // A count of 1 with a base means stage 1 is free, and only then is the environment cube
    // considered. A light map therefore takes precedence over reflections.
    uint32_t n = (s ? 1 : 0) + (m_currentLightMap != nullptr ? 1 : 0);
    if (n == 1) {
        // Zero means no reflection, a positive value is its strength, and -1 marks blend kind 4,
        // where the texture's own alpha weights the reflection.
        float v = 0.0f;
        if (m_cubeMapFeature && base) {
            if (base->GetBlendKind() == 4) v = -1.0f;
            else if (base->extra0 > 0.0f) v = base->extra0;
        }
        if (v != m_environmentStrength) {
            m_environmentStrength = v;
            if (v != 0.0f) {
                if (CubeTarget* cube = m_cache->GetCubeTarget(0)) {
                    d->SetTexture(1, cube->cubeTexture);
                    ++m_textureBinds;
                }
                if (m_currentShader && m_currentShader->GetShaderKind() == 3) {
                    d->SetTextureStageState(1, TSS::TexCoordIndex, TexCoord::CameraSpaceReflectionVector);
                    d->SetTextureStageState(1, TSS::TextureTransformFlags, TTF::Count3);
                }
                // ModulateAlphaAddColor yields argument 1 plus its alpha times argument 2, so the
                // reflection is added on top of the base. BlendFactorAlpha mixes instead: with
                // factor 0.25, a quarter reflection and three quarters base.
                const bool addColour = v < 0.0f || !base->HasAlpha();
                if (v < 0.0f) {
                    d->SetRenderState(RS::TextureFactor, 0xFFFFFFFF);
                } else {
                    // The fraction is cut off: a strength of 0.5 gives 127.5, then 127, and the
                    // factor word 0x7FFFFFFF. A strength of 1.0 gives 255.
                    const uint32_t alpha = uint32_t(v * 255.0f) & 0xFF;
                    d->SetRenderState(RS::TextureFactor, alpha << 24 | 0xFFFFFF);
                }
                d->SetTextureStageState(1, TSS::ColorArg1, addColour ? TA::Current : TA::Texture);
                d->SetTextureStageState(1, TSS::ColorArg2, addColour ? TA::Texture : TA::Current);
                d->SetTextureStageState(1, TSS::ColorOp, addColour ? TOP::ModulateAlphaAddColor : TOP::BlendFactorAlpha);
                // Without alpha in the texture, stage 0's alpha carries the strength.
                const uint32_t alphaStage = v > 0.0f && !base->HasAlpha() ? 0 : 1;
                const bool withTexture = v > 0.0f && base->HasAlpha();
                d->SetTextureStageState(alphaStage, TSS::AlphaArg1, withTexture ? TA::Texture : TA::Current);
                d->SetTextureStageState(alphaStage, TSS::AlphaArg2, withTexture ? TA::Current : TA::TFactor);
                d->SetTextureStageState(alphaStage, TSS::AlphaOp, TOP::SelectArg2);
            }
        }
        // Stands outside the comparison above, because a draw with unchanged strength sends
        // nothing yet still needs stage 1 counted.
        if (m_environmentStrength != 0.0f) n = 2;
    }
    // Stage n is the first one not in use, and disabling its colour operation ends the chain
    // there. Going from two stages to one disables stage 1; the light map and environment branches
    // set its operation again when they need it.
    if (n != m_activeStages) {
        d->SetTextureStageState(n, TSS::ColorOp, TOP::Disable);
        m_activeStages = n;
    }
}

// Returns how many device lights are on. Kind 1 is summed into the ambient colour and takes no
// slot, kinds 2 to 4 fill slots from 0 up to the device limit, and other kinds are skipped.
uint32_t CD3DRasterizer::SetupDeviceLights(const std::vector<EngineLight>* lights) {
    gfx::Device* d = Device();
    if (!d) return 0;
    d->SetRenderState(gfx::RS::Lighting, 1);
    d->SetRenderState(gfx::RS::SpecularEnable, 0);
    // A null list means full white ambient and no lights. CSimpleLineShader relies on this to show
    // vertex colours unchanged.
    float ambient[3] = {1, 1, 1};
    uint32_t k = 0;
    if (lights) {
        ambient[0] = ambient[1] = ambient[2] = 0;
        const uint32_t limit = m_context->caps.maxActiveLights;
        for (const EngineLight& l : *lights) {
            if (k >= limit) break;
            if (l.kind == 1) {
                for (int c = 0; c < 3; ++c) ambient[c] += l.color[c] * l.weight;
                continue;
            }
            if (l.kind < 2 || l.kind > 4) continue;
            gfx::Light out;
            out.type = l.kind == 2 ? gfx::LightType::Directional : l.kind == 3 ? gfx::LightType::Point
                                                                              : gfx::LightType::Spot;
            out.diffuse = {l.color[0] * l.weight, l.color[1] * l.weight, l.color[2] * l.weight, 1.0f};
            out.specular = {out.diffuse.r, out.diffuse.g, out.diffuse.b, 0.0f};
            out.ambient = {0, 0, 0, 0};
            std::memcpy(out.position, l.position, sizeof out.position);
            std::memcpy(out.direction, l.xAxis, sizeof out.direction);
            out.range = l.kind == 2 ? l.outerLength : l.outerRange;
            out.falloff = 1.0f;
            if (l.kind != 2) {
                // The device divides by a0 + a1*d + a2*d*d. At distance 10, kinds 0 and 1 keep
                // full brightness, kind 2 leaves a tenth and kind 3 a hundredth.
                const uint32_t f = l.falloffKind;
                out.attenuation0 = f <= 1 ? 1.0f : 0.0f;
                out.attenuation1 = f == 2 ? 1.0f : 0.0f;
                out.attenuation2 = f == 3 ? 1.0f : 0.0f;
            }
            if (l.kind == 4) {
                // Half-angles as stored: the cones draw half as wide, as the lights were tuned.
                out.theta = l.innerHalfAngle;
                out.phi = l.outerHalfAngle;
            }
            d->SetLight(k, out);
            d->LightEnable(k, true);
            ++k;
        }
    }
    CColor colour;
    colour.SetFromFloats(ambient[0], ambient[1], ambient[2]);
    colour.alpha = 255;
    d->SetRenderState(gfx::RS::Ambient, colour.ToArgb());
    // Lights stay enabled on the device between calls. If the last call used five and this one
    // two, slots 2, 3 and 4 are switched off here.
    for (uint32_t i = k; i < m_deviceLightCount; ++i) d->LightEnable(i, false);
    m_deviceLightCount = k;
    return k;
}

// The cached levels nest: shader, instance, texture, section. A change at one level marks the
// inner ones as changed too, since their constants have to be loaded again. The checks must
// therefore run from the outside in.
void CD3DRasterizer::BindDrawState(CShaderInterface* shader, const gfx::VertexBufferPtr& vertices,
                                   const gfx::IndexBufferPtr& indices, CMeshInstance* instance, CTexture* texture,
                                   int32_t section) {
    gfx::Device* d = Device();
    if (!d) return;
    if (!shader) {
        m_currentShader = nullptr;
        m_currentInstance = instance;
        m_currentTexture = texture;
        m_currentSection = section;
        d->SetVertexShader(0);
        // Values no shader is expected to return, so the next real shader sends its format again
        // after this reset.
        m_currentVertexShader = 0xFFFFFFFF;
        m_currentPixelShader = 0xFFFFFFFF;
    } else if (shader != m_currentShader) {
        m_currentShader = shader;
        // The complements make the instance, texture and section tests below succeed, so a new
        // shader gets all its constants even when the same mesh is drawn again.
        m_currentInstance = Complement(instance);
        m_currentTexture = Complement(texture);
        m_currentSection = ~section;
        const uint32_t v = shader->GetVertexFormat();
        if (v != m_currentVertexShader) {
            m_currentVertexShader = v;
            d->SetRenderState(gfx::RS::SoftwareVertexProcessing, shader->hardware ? 0 : 1);
            d->SetVertexShader(v);
        }
        const uint32_t p = shader->GetShaderHandle();
        if (p != m_currentPixelShader) m_currentPixelShader = p;
        shader->Activate();
    }
    if (vertices != m_currentVertexBuffer) {
        m_currentVertexBuffer = vertices;
        // A shader without a layout (kind -1) reads no stream: stride 0, never an index.
        const CBufferInterface* layout = shader ? m_pool->GetLayout(shader->GetBufferKind()) : nullptr;
        d->SetStreamSource(0, vertices, layout ? layout->GetVertexSize() : 0);
    }
    if (indices != m_currentIndexBuffer) {
        m_currentIndexBuffer = indices;
        d->SetIndices(indices, 0);
    }
    if (!shader) return;
    if (instance != m_currentInstance) {
        m_currentInstance = instance;
        m_currentSection = ~section;
        SetViewInstance(instance);
        shader->SetMeshConstants(instance);
        // An instance that fades where the last was opaque (or the other way round) needs the
        // texture's blending and depth writes decided again, even with the same texture.
        if ((m_material.diffuse.a != 1.0f) != (m_blendMaterialAlpha != 1.0f)) {
            m_currentBaseTexture = kNoTexture;
            m_currentTexture = Complement(texture);
        }
    }
    if (texture != m_currentTexture) {
        m_currentTexture = texture;
        m_currentSection = ~section;
        // A value far from any real strength, so that ApplyTextures sets up the environment stage
        // again for the new texture.
        m_environmentStrength = 4294967296.0f;
        shader->SetMeshState(texture);
    }
    if (section != m_currentSection) {
        m_currentSection = section;
        shader->SetSectionState(instance, section);
    }
}
