// The built-in table of surface materials. Every surface that can be touched names one by index:
// terrain polygons in the top byte of their collision word, rigid bodies and tyres in a copied
// record. Contact response mixes the coefficients of the two materials that meet.
#pragma once

#include <cstdint>

namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform

struct CSurfaceMaterial {
    float staticFriction;
    float slidingFriction;
    float restitution;
    float frictionWeight;     // weight of the friction coefficients in a mix
    float restitutionWeight;  // weight of the restitution in a mix
    float rollingResistance;
    float extra;              // kept with the record; the physics does not read it
    uint16_t reserved;
    uint16_t index;  // the record's own position in the table
};

static_assert(sizeof(CSurfaceMaterial) == 32, "seven floats and two 16-bit words");

namespace SurfaceMaterialIndex {
constexpr uint32_t Concrete = 0;
constexpr uint32_t Ice = 10;
constexpr uint32_t Water = 16;
constexpr uint32_t DefaultWheel = 19;
constexpr uint32_t Rubber = 22;
}  // namespace SurfaceMaterialIndex

uint32_t GetSurfaceMaterialCount();
// Out-of-range indexes give record 0 ("CONCRETE").
const CSurfaceMaterial& GetSurfaceMaterial(uint32_t index);
const char* GetSurfaceMaterialName(uint32_t index);
void CopySurfaceMaterial(CSurfaceMaterial& destination, uint32_t index);

// Weighted means A + wB / (wB + wA) x (B - A), A being the own surface; in double precision.
double MixStaticFriction(const CSurfaceMaterial& a, const CSurfaceMaterial& b);
double MixSlidingFriction(const CSurfaceMaterial& a, const CSurfaceMaterial& b);
double MixRestitution(const CSurfaceMaterial& a, const CSurfaceMaterial& b);
// (rolling of A + rolling of B) x 0.02.
double MixRollingResistance(const CSurfaceMaterial& a, const CSurfaceMaterial& b);

// The 32-byte record as placements store it: seven f32, then the two u16 words.
CSurfaceMaterial ReadSurfaceMaterial(platform::ByteReader& in);
void WriteSurfaceMaterial(platform::ByteWriter& out, const CSurfaceMaterial& m);
