// The fixed-function pipeline as GLSL: a key taken from the vertex format and the render and
// texture-stage states, and the vertex and fragment program text for it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gfx::gl {

// Where a stage's texture coordinates come from: a coordinate set (or a vertex program's output)
// by number, or the camera-space reflection vector.
constexpr uint8_t kCameraReflection = 3;

struct StageKey {
    uint8_t colorOp = 1, colorArg1 = 2, colorArg2 = 1;
    uint8_t alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
    uint8_t coordSource = 0;  // 0-2: coordinate set or program output; kCameraReflection
    uint8_t sampler = 0;      // 0 none, 1 2D, 2 cube
    uint8_t transformCount = 0;
};

// The skinning program's switches (see SkinRegister).
struct SkinProgram {
    uint8_t bones = 4, pointLights = 2, directionalLights = 2, cube = 0, fog = 1, uvTransform = 1;
    // From the text after "skinned:"; false when it is not six numbers in range.
    bool Parse(const std::string& text);
};

// The device's own vertex programs, in place of the fixed pipeline's vertex stage.
enum class Program : uint8_t { Fixed = 0, Skinned = 1, PrelitFog = 2, LightmapFog = 3 };

// Constant registers the fog programs read: c0-c3 world x view x projection and c4-c6 world
// (columns), c7 eye, c8 fog band top, inverse band height, inverse zero-visibility distance and
// floor, c9 spare, c10-c11 the uv transform's columns (pre-lit only).
constexpr uint32_t kFogProgramRegisters = 12;

struct PipelineKey {
    uint32_t fvf = 0;
    Program program = Program::Fixed;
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

// The device's vertex programs read their inputs at the locations of their declared registers.
// The skinning program: 0 position, 1 normal, 6 uv, 11 bone weights and 12 bone register
// offsets (both colour bytes).
std::string SkinnedVertexProgram(const SkinProgram& skin);
// The height-fog programs: 0 position, 1 normal, 2 uv, 3 the vertex colour (pre-lit) or the
// light-map uv. Each stage takes the program output its coordinate source names.
std::string FogVertexProgram(bool lightMapped, const StageKey (&stages)[2]);

// The two programs for a key. Uniform and input names are fixed (see FixedFunction.cpp).
std::string VertexProgram(const PipelineKey& key);
std::string FragmentProgram(const PipelineKey& key);

constexpr int kMaxLights = 8;

}  // namespace platform::gfx::gl
