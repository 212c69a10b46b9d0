/*
 * Writes GLSL 3.30 source for a pipeline key, so that the classic fixed pipeline runs as generated
 * shaders. VertexProgram picks by the key's program between the fixed vertex stage, the skinning
 * program and the height-fog programs; FragmentProgram unrolls the texture stages into successive
 * assignments to one colour, cur. The vertex programs write the same five outputs, which lets one
 * fragment generator link with any of them. Nothing here calls GL: the device compiles the text
 * and sets the uniforms by the names used in it.
 */
#include "platform/gl/FixedFunction.h"

#include <cstdio>
#include <sstream>

#include "platform/GraphicsDevice.h"

namespace platform::gfx::gl {

// Two keys with the same text share one compiled program, so a field that changes the generated
// source has to be written here. Leave one out and a draw may get the shader of another state.
std::string PipelineKey::Text() const {
    std::ostringstream s;
    s << fvf << ':' << int(program) << int(skin.bones) << int(skin.pointLights) << int(skin.directionalLights)
      << int(skin.cube) << int(skin.fog) << int(skin.uvTransform) << ':' << int(lighting) << int(fog) << int(rangeFog) << int(vertexFog) << int(alphaFunc) << ':'
      << int(diffuseSource) << int(ambientSource) << int(emissiveSource);
    for (const StageKey& st : stages)
        s << '|' << int(st.colorOp) << ',' << int(st.colorArg1) << ',' << int(st.colorArg2) << ','
          << int(st.alphaOp) << ',' << int(st.alphaArg1) << ',' << int(st.alphaArg2) << ',' << int(st.coordSource)
          << ',' << int(st.sampler) << ',' << int(st.transformCount);
    return s.str();
}

namespace {

bool Has(uint32_t fvf, uint32_t bit) { return (fvf & bit) != 0; }
// The number of coordinate sets sits from bit 8 up: 0x200 in the masked bits means two.
uint32_t TexSets(uint32_t fvf) { return (fvf & Fvf::TexCountMask) >> 8; }

// How many stages draw: stage 0 disabled means none, a disabled stage ends the chain.
int ActiveStages(const PipelineKey& key) {
    int n = 0;
    while (n < 2 && key.stages[n].colorOp != TOP::Disable) ++n;
    return n;
}

// Start of the fixed vertex program. The locations must agree with the attribute numbers the
// device sets up, and the uniform names with those it looks up. The texture outputs have three
// components so that a reflection vector can reach a cube map.
const char* kVertexHead = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aTex0;
layout(location = 5) in vec2 aTex1;
uniform mat4 uWorld, uView, uProj, uTexTransform[2];
uniform vec4 uViewport;
uniform float uFlipY;
uniform float uFogStart, uFogEnd;
uniform vec4 uMatDiffuse, uMatAmbient, uMatEmissive, uAmbient;
uniform int uLightCount;
uniform int uLightType[8];
uniform vec4 uLightDiffuse[8];
uniform vec3 uLightPos[8], uLightDir[8], uLightAtten[8], uLightCone[8];
uniform float uLightRange[8];
out vec4 vDiffuse;
out vec4 vSpecular;
out vec3 vTex0;
out vec3 vTex1;
out float vFog;
)";

// Sums diffuse light in world space. Type 3 has a direction and no falloff; the others fade with
// distance, so attenuation (0, 0.1, 0) at distance 20 gives 1 / 2 = 0.5. Type 2 also fades from
// the inner to the outer half angle of its cone, with the third cone value as exponent. The max
// calls keep the divisions finite when the point lies on the light or both cones are equal.
const char* kLighting = R"(
vec3 LightSum(vec3 p, vec3 n, vec3 diffuseColour) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l;
        float atten = 1.0;
        if (uLightType[i] == 3) {
            l = -normalize(uLightDir[i]);
        } else {
            vec3 d = uLightPos[i] - p;
            float dist = length(d);
            if (dist > uLightRange[i]) continue;
            l = d / max(dist, 1e-6);
            float q = uLightAtten[i].x + uLightAtten[i].y * dist + uLightAtten[i].z * dist * dist;
            atten = q > 0.0 ? 1.0 / q : 1.0;
            if (uLightType[i] == 2) {
                float rho = dot(-l, normalize(uLightDir[i]));
                float inner = cos(uLightCone[i].x * 0.5), outer = cos(uLightCone[i].y * 0.5);
                if (rho <= outer) continue;
                if (rho < inner) atten *= pow((rho - outer) / max(inner - outer, 1e-6), uLightCone[i].z);
            }
        }
        sum += diffuseColour * uLightDiffuse[i].rgb * max(dot(n, l), 0.0) * atten;
    }
    return sum;
}
)";

// A vertex colour is used if the state names it and the format has it; otherwise the material
// uniform stands in, as the attribute would have no data behind it.
std::string Source(uint8_t source, bool hasDiffuse, bool hasSpecular, const char* material) {
    if (source == MaterialSource::Color1 && hasDiffuse) return "aDiffuse";
    if (source == MaterialSource::Color2 && hasSpecular) return "aSpecular";
    return material;
}

// The choice is made on the low four bits. A texture argument refers to the sample of its own
// stage, so stage 1 gets tex1; codes not listed read the running colour.
std::string Arg(uint8_t arg, int stage) {
    switch (arg & 0xF) {
    case TA::Diffuse: return "vDiffuse";
    case TA::Current: return "cur";
    case TA::Texture: return "tex" + std::to_string(stage);
    case TA::TFactor: return "uTFactor";
    case TA::Specular: return "vSpecular";
    default: return "cur";
    }
}

// One operation on whole colours; the caller takes .rgb or .a of the result.
std::string Op(uint8_t op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case TOP::SelectArg1: return a1;
    case TOP::SelectArg2: return a2;
    // The parentheses matter: the caller appends .rgb or .a, which would otherwise bind to the
    // second operand alone.
    case TOP::Modulate: return "(" + a1 + " * " + a2 + ")";
    case TOP::Modulate2x: return "clamp(2.0 * " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case TOP::Add: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    // The factor's alpha is the share of the first argument: 0.25 gives a quarter of a1 and three
    // quarters of a2.
    case TOP::BlendFactorAlpha: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case TOP::ModulateAlphaAddColor: return "clamp(" + a1 + " + " + a1 + ".a * " + a2 + ", 0.0, 1.0)";
    default: return "cur";
    }
}

// Both sides are whole numbers from 0 to 255 in the shader, which makes the equality tests exact.
// Codes not listed pass.
const char* Compare(uint8_t func) {
    switch (func) {
    case Cmp::Never: return "false";
    case Cmp::Less: return "a < uAlphaRef";
    case Cmp::Equal: return "a == uAlphaRef";
    case Cmp::LessEqual: return "a <= uAlphaRef";
    case Cmp::Greater: return "a > uAlphaRef";
    case Cmp::NotEqual: return "a != uAlphaRef";
    case Cmp::GreaterEqual: return "a >= uAlphaRef";
    default: return "true";
    }
}

}  // namespace

bool SkinProgram::Parse(const std::string& text) {
    int v[6];
    char end = 0;
    // The trailing %c catches leftovers: "4,2,2,0,1,1" converts six items and is accepted, the
    // same text with an x behind it converts seven and is refused.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &end) != 6)
        return false;
    // Weights and register offsets arrive as four-component vectors, so more than four bones could
    // not be indexed. Members are written after the checks, so a refused text leaves the object as
    // it was.
    if (v[0] < 0 || v[0] > 4 || v[1] < 0 || v[1] > 2 || v[2] < 0 || v[2] > 2) return false;
    for (int i = 3; i < 6; ++i)
        if (v[i] != 0 && v[i] != 1) return false;
    bones = uint8_t(v[0]), pointLights = uint8_t(v[1]), directionalLights = uint8_t(v[2]);
    cube = uint8_t(v[3]), fog = uint8_t(v[4]), uvTransform = uint8_t(v[5]);
    return true;
}

// The switches are baked into the source as constants and left-out sections, so each combination
// is a shader of its own. Matrices are read from the registers as rows, one dot product per
// component.
std::string SkinnedVertexProgram(const SkinProgram& k) {
    std::ostringstream s;
    s << "#version 330 core\n"
         "layout(location = 0) in vec3 aPos;\nlayout(location = 1) in vec3 aNormal;\n"
         "layout(location = 6) in vec2 aTex0;\nlayout(location = 11) in vec4 aWeights;\n"
         "layout(location = 12) in vec4 aOffsets;\n"
         "uniform vec4 c["
      << SkinRegister::Count
      << "];\nuniform float uFlipY;\n"
         "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec3 vTex0;\nout vec3 vTex1;\nout float vFog;\n"
         "void main() {\n"
         "    vec4 p4 = vec4(aPos, 1.0), n4 = vec4(aNormal, 0.0);\n";
    // Offsets arrive as bytes scaled to 0..1. Register 30 comes in as 30/255, and the added 0.5
    // keeps the conversion from cutting it down to 29. Normals use w = 0, so a bone's translation
    // does not move them; a blended normal of zero length becomes +z, as normalizing it would
    // divide by zero.
    if (k.bones) {
        s << "    vec3 p = vec3(0.0), n = vec3(0.0);\n"
             "    for (int i = 0; i < "
          << int(k.bones)
          << "; ++i) {\n"
             "        int r = int(aOffsets[i] * 255.0 + 0.5);\n"
             "        float w = aWeights[i];\n"
             "        p += w * vec3(dot(p4, c[r]), dot(p4, c[r + 1]), dot(p4, c[r + 2]));\n"
             "        n += w * vec3(dot(n4, c[r]), dot(n4, c[r + 1]), dot(n4, c[r + 2]));\n"
             "    }\n"
             "    n = length(n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, 1.0);\n";
    } else {
        s << "    vec3 p = aPos, n = normalize(aNormal);\n";
    }
    const uint32_t wvp = SkinRegister::WorldViewProjection;
    // The registers produce a depth between 0 and w, while GL clips between -w and w: z * 2 - w
    // takes 0 to -w and w to w.
    s << "    vec4 q = vec4(p, 1.0);\n"
         "    vec4 clip = vec4(dot(q, c["
      << wvp << "]), dot(q, c[" << wvp + 1 << "]), dot(q, c[" << wvp + 2 << "]), dot(q, c[" << wvp + 3
      << "]));\n"
         "    gl_Position = vec4(clip.x, clip.y * uFlipY, clip.z * 2.0 - clip.w, clip.w);\n"
         "    vec3 colour = c["
      << SkinRegister::Ambient << "].rgb;\n";
    // The direction goes into the dot product without a sign change, so the register has to point
    // from the surface towards the light.
    for (int i = 0; i < k.directionalLights; ++i)
        s << "    colour += max(dot(n, c[" << SkinRegister::DirLightDirection + i << "].xyz), 0.0) * c["
          << SkinRegister::DirLightDiffuse + i << "].rgb;\n";
    // These lights do not weaken with distance. A point exactly on the light is skipped, since l /
    // d would divide by zero.
    for (int i = 0; i < k.pointLights; ++i)
        s << "    { vec3 l = c[" << SkinRegister::PointLightPosition + i
          << "].xyz - p; float d = length(l);\n"
             "      if (d > 0.0) colour += max(dot(n, l / d), 0.0) * c["
          << SkinRegister::PointLightDiffuse + i << "].rgb; }\n";
    s << "    vDiffuse = vec4(clamp(colour, 0.0, 1.0), c[" << SkinRegister::Ambient << "].a);\n"
      << "    vSpecular = vec4(0.0, 0.0, 0.0, 1.0);\n";
    const uint32_t uv = SkinRegister::UvTransform;
    // The coordinates are extended to (u, v, 0, 1), so the fourth component of each register
    // shifts them.
    if (k.uvTransform)
        s << "    vec4 t = vec4(aTex0, 0.0, 1.0);\n    vTex0 = vec3(dot(t, c[" << uv << "]), dot(t, c[" << uv + 1
          << "]), 0.0);\n";
    else
        s << "    vTex0 = vec3(aTex0, 0.0);\n";
    // The reflection and the height fog below both measure from the eye. For the fog, a distance
    // of 60, f.x = 0.01 and h = 0.5 give a = 0.3; f.y = 0.2 lifts that to 0.2 + 0.8 * 0.3 = 0.44,
    // so vFog is 0.56.
    const uint32_t eye = SkinRegister::EyePosition;
    if (k.cube) {
        const uint32_t m = SkinRegister::CubeMatrix;
        s << "    vec4 r = vec4(reflect(normalize(p - c[" << eye << "].xyz), n), 0.0);\n"
          << "    vTex1 = vec3(dot(r, c[" << m << "]), dot(r, c[" << m + 1 << "]), dot(r, c[" << m + 2 << "]));\n";
    } else {
        s << "    vTex1 = vec3(0.0);\n";
    }
    // Height fog: the plane gives the share of the fog's strength at the point, the distance
    // from the eye how much of it lies between.
    if (k.fog)
        s << "    float h = clamp(dot(q, c[" << SkinRegister::HeightFogPlane << "]), 0.0, 1.0);\n"
          << "    vec4 f = c[" << SkinRegister::HeightFogConst << "];\n"
          << "    float a = clamp(length(p - c[" << eye << "].xyz) * f.x * h, 0.0, 1.0);\n"
          << "    if (f.y > 0.0 && f.y < 1.0) a = f.y + (1.0 - f.y) * a;\n"
          << "    vFog = f.x > 0.0 ? 1.0 - a : 1.0;\n";
    else
        s << "    vFog = 1.0;\n";
    s << "}\n";
    return s.str();
}

// Per vertex: the clip position, the world position, the height factor (0 at and above the
// band top, 1 at and below its bottom), the distance from the eye, and fog = 1 - the amount,
// which never drops below the floor.
std::string FogVertexProgram(bool lightMapped, const StageKey (&stages)[2]) {
    // Location 3 carries a coordinate set or a colour depending on the variant, so the declaration
    // has to match it. With band top 10, inverse height 0.2, inverse distance 0.01 and no floor, a
    // point at height 7 and distance 50 gets h = 0.6, an amount of 0.3 and vFog = 0.7.
    std::ostringstream s;
    s << "#version 330 core\n"
         "layout(location = 0) in vec3 aPos;\nlayout(location = 1) in vec3 aNormal;\n"
         "layout(location = 2) in vec2 aTex0;\n"
      << (lightMapped ? "layout(location = 3) in vec2 aTex1;\n" : "layout(location = 3) in vec4 aColour;\n")
      << "uniform vec4 c[" << kFogProgramRegisters
      << "];\nuniform float uFlipY;\n"
         "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec3 vTex0;\nout vec3 vTex1;\nout float vFog;\n"
         "void main() {\n"
         "    vec4 p4 = vec4(aPos, 1.0);\n"
         "    vec4 clip = vec4(dot(p4, c[0]), dot(p4, c[1]), dot(p4, c[2]), dot(p4, c[3]));\n"
         "    gl_Position = vec4(clip.x, clip.y * uFlipY, clip.z * 2.0 - clip.w, clip.w);\n"
         "    vec3 p = vec3(dot(p4, c[4]), dot(p4, c[5]), dot(p4, c[6]));\n"
         "    float h = clamp((c[8].x - p.z) * c[8].y, 0.0, 1.0);\n"
         "    float d = length(p - c[7].xyz);\n"
         "    vFog = 1.0 - max(min(d * c[8].z * h, 1.0), c[8].w);\n"
         "    vSpecular = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    vec3 t[3];\n";
    // t collects what a stage may pick from. The light-mapped variant offers both coordinate sets
    // and then the normal; the pre-lit one offers the transformed set, the normal and a zero
    // vector.
    if (lightMapped)
        s << "    vDiffuse = vec4(1.0);\n"
             "    t[0] = vec3(aTex0, 0.0);\n    t[1] = vec3(aTex1, 0.0);\n    t[2] = aNormal;\n";
    else
        s << "    vDiffuse = aColour;\n"
             "    vec4 uv = vec4(aTex0, 0.0, 1.0);\n"
             "    t[0] = vec3(dot(uv, c[10]), dot(uv, c[11]), 0.0);\n    t[1] = aNormal;\n    t[2] = vec3(0.0);\n";
    for (int i = 0; i < 2; ++i) {
        // The camera reflection has no entry in t, so it falls back to 0; this also keeps the
        // index below 3.
        const int from = stages[i].coordSource < kCameraReflection ? stages[i].coordSource : 0;
        s << "    vTex" << i << " = t[" << from << "];\n";
    }
    s << "}\n";
    return s.str();
}

std::string VertexProgram(const PipelineKey& key) {
    if (key.program == Program::Skinned) return SkinnedVertexProgram(key.skin);
    if (key.program == Program::PrelitFog || key.program == Program::LightmapFog)
        return FogVertexProgram(key.program == Program::LightmapFog, key.stages);
    const uint32_t fvf = key.fvf;
    const bool rhw = Has(fvf, Fvf::XyzRhw);
    const bool hasNormal = Has(fvf, Fvf::Normal), hasDiffuse = Has(fvf, Fvf::Diffuse),
               hasSpecular = Has(fvf, Fvf::Specular);
    const uint32_t sets = TexSets(fvf);
    // Vertices that are already in screen space carry no world position to light, so they keep
    // their own colours.
    const bool lit = key.lighting && !rhw;
    std::ostringstream s;
    s << kVertexHead;
    if (lit) s << kLighting;
    s << "void main() {\n";
    // These values feed the reflection coordinates when the vertex is pre-transformed or has no
    // normal.
    s << "    vec3 viewPos = vec3(0.0);\n    vec3 viewNormal = vec3(0.0, 0.0, 1.0);\n";
    // For a viewport of 640 starting at 0, x = 0 becomes 0.5 / 640 * 2 - 1 = -0.998, the centre of
    // the first pixel. Multiplying by w cancels GL's later division and leaves interpolation
    // perspective correct; a stored 1/w of 0 is taken as w = 1.
    if (rhw) {
        // Screen pixels with centres on whole numbers, depth 0..1, and 1/w.
        s << "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "    vec2 ndc = vec2((aPos.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (aPos.y + 0.5 - uViewport.y) / uViewport.w * 2.0);\n"
             "    gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);\n";
    } else {
        s << "    vec4 worldPos = uWorld * vec4(aPos.xyz, 1.0);\n"
             "    vec4 v = uView * worldPos;\n"
             "    viewPos = v.xyz;\n"
             "    vec4 clip = uProj * v;\n"
             "    gl_Position = vec4(clip.xy, clip.z * 2.0 - clip.w, clip.w);\n";
        if (hasNormal) s << "    viewNormal = normalize(mat3(uView) * (mat3(uWorld) * aNormal));\n";
    }
    // Applies to both branches: with -1 the image is stored top row first.
    s << "    gl_Position.y *= uFlipY;\n";
    if (lit) {
        const std::string diffuse = Source(key.diffuseSource, hasDiffuse, hasSpecular, "uMatDiffuse");
        const std::string ambient = Source(key.ambientSource, hasDiffuse, hasSpecular, "uMatAmbient");
        const std::string emissive = Source(key.emissiveSource, hasDiffuse, hasSpecular, "uMatEmissive");
        // Without a normal the zero vector makes the dot products vanish, leaving the ambient and
        // emissive parts.
        s << "    vec3 n = " << (hasNormal ? "normalize(mat3(uWorld) * aNormal)" : "vec3(0.0)") << ";\n";
        s << "    vec3 c = " << emissive << ".rgb + " << ambient << ".rgb * uAmbient.rgb + LightSum(worldPos.xyz, n, "
          << diffuse << ".rgb);\n";
        s << "    vDiffuse = vec4(clamp(c, 0.0, 1.0), " << diffuse << ".a);\n";
    } else {
        s << "    vDiffuse = " << (hasDiffuse ? "aDiffuse" : "vec4(1.0)") << ";\n";
    }
    s << "    vSpecular = " << (hasSpecular ? "aSpecular" : "vec4(0.0, 0.0, 0.0, 1.0)") << ";\n";
    // Linear fog falls from 1 at the start to 0 at the end: start 10, end 50 and distance 20 give
    // 0.75. Equal limits would divide by zero and count as no fog. In the other cases the specular
    // alpha carries the factor.
    if (key.fog && key.vertexFog && !rhw) {
        s << "    float d = " << (key.rangeFog ? "length(viewPos)" : "viewPos.z") << ";\n"
          << "    vFog = uFogEnd != uFogStart ? clamp((uFogEnd - d) / (uFogEnd - uFogStart), 0.0, 1.0) : 1.0;\n";
    } else {
        s << "    vFog = " << (hasSpecular ? "aSpecular.a" : "1.0") << ";\n";
    }
    for (int i = 0; i < 2; ++i) {
        const StageKey& st = key.stages[i];
        std::string coord;
        // The reflection is tested first because its number, 3, would also satisfy the test for
        // the second set. A stage asking for a set the format lacks gets the first one, or zero.
        if (st.coordSource == kCameraReflection) coord = "reflect(normalize(viewPos), viewNormal)";
        else if (st.coordSource >= 1 && sets >= 2) coord = "vec3(aTex1, 0.0)";
        else coord = sets >= 1 ? "vec3(aTex0, 0.0)" : "vec3(0.0)";
        // A count other than zero applies the whole matrix; the count itself does not alter the
        // text.
        if (st.transformCount) coord = "(uTexTransform[" + std::to_string(i) + "] * vec4(" + coord + ", 1.0)).xyz";
        s << "    vTex" << i << " = " << coord << ";\n";
    }
    s << "}\n";
    return s.str();
}

std::string FragmentProgram(const PipelineKey& key) {
    std::ostringstream s;
    s << "#version 330 core\nin vec4 vDiffuse;\nin vec4 vSpecular;\nin vec3 vTex0;\nin vec3 vTex1;\nin float vFog;\n"
         "uniform vec4 uTFactor;\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\n"
         "out vec4 oColor;\n";
    // Samplers are declared just for stages that draw. The 2D or cube choice is part of the key
    // because GLSL needs the type at compile time.
    const int stages = ActiveStages(key);
    for (int i = 0; i < stages; ++i) {
        if (key.stages[i].sampler == 2) s << "uniform samplerCube uCube" << i << ";\n";
        else if (key.stages[i].sampler == 1) s << "uniform sampler2D uTex" << i << ";\n";
    }
    s << "void main() {\n    vec4 cur = vDiffuse;\n";
    for (int i = 0; i < stages; ++i) {
        const StageKey& st = key.stages[i];
        s << "    vec4 tex" << i << " = ";
        if (st.sampler == 2) s << "texture(uCube" << i << ", vTex" << i << ");\n";
        else if (st.sampler == 1) s << "texture(uTex" << i << ", vTex" << i << ".xy);\n";
        else s << "vec4(1.0);\n";
        // Colour and alpha are both worked out from the old cur, which is replaced once both are
        // known. Assigning cur.rgb directly would let the alpha operation see a half-updated
        // colour.
        s << "    vec3 rgb" << i << " = " << Op(st.colorOp, Arg(st.colorArg1, i), Arg(st.colorArg2, i)) << ".rgb;\n";
        if (st.alphaOp != TOP::Disable)
            s << "    float a" << i << " = " << Op(st.alphaOp, Arg(st.alphaArg1, i), Arg(st.alphaArg2, i)) << ".a;\n";
        else
            s << "    float a" << i << " = cur.a;\n";
        s << "    cur = vec4(rgb" << i << ", a" << i << ");\n";
    }
    // Alpha is rounded to the steps of a byte before the test, so 0.5 becomes 128 and compares
    // equal to a reference of 128.
    s << "    float a = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    s << "    if (!(" << Compare(key.alphaFunc) << ")) discard;\n";
    // Fog comes after the alpha test and leaves alpha alone. A factor of 1 keeps the colour, 0
    // gives the pure fog colour.
    if (key.fog) s << "    cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
    s << "    oColor = cur;\n}\n";
    return s.str();
}

}  // namespace platform::gfx::gl
