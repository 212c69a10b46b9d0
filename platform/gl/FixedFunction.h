// The fixed-function pipeline as GLSL: a key taken from the vertex format and the render and
// texture-stage states, and the vertex and fragment program text for it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gfx::gl {

struct StageKey {
    uint8_t colorOp = 1, colorArg1 = 2, colorArg2 = 1;
    uint8_t alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
    uint8_t coordSource = 0;  // 0, 1: texture coordinate set; 2 camera-space reflection
    uint8_t sampler = 0;      // 0 none, 1 2D, 2 cube
    uint8_t transformCount = 0;
};

// The skinning program's switches (see SkinRegister).
struct SkinProgram {
    uint8_t bones = 4, pointLights = 2, directionalLights = 2, cube = 0, fog = 1, uvTransform = 1;
    // From the text after "skinned:"; false when it is not six numbers in range.
    bool Parse(const std::string& text);
};

struct PipelineKey {
    uint32_t fvf = 0;
    uint8_t skinned = 0;  // the vertex program is the skinning program, not the fixed pipeline
    SkinProgram skin;
    uint8_t lighting = 0;
    uint8_t fog = 0;       // fog enabled
    uint8_t rangeFog = 0;  // distance instead of depth
    uint8_t vertexFog = 0; // linear vertex fog on transformed vertices
    uint8_t alphaFunc = 8;
    uint8_t diffuseSource = 1, ambientSource = 0, emissiveSource = 0;
    StageKey stages[2];

    std::string Text() const;  // a unique name of the key, for the program cache
};

// The skinning program: the vertex layout's locations are 0 position, 1 normal, 4 uv, 6 bone
// weights and 7 bone register offsets (both colour bytes).
std::string SkinnedVertexProgram(const SkinProgram& skin);

// The two programs for a key. Uniform and input names are fixed (see FixedFunction.cpp).
std::string VertexProgram(const PipelineKey& key);
std::string FragmentProgram(const PipelineKey& key);

constexpr int kMaxLights = 8;

}  // namespace platform::gfx::gl
