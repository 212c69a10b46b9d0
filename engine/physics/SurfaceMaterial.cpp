/*
 * Holds the constant table of surface coefficients and the rules for combining two of them at a
 * contact. Lookups go through one clamp, so an index from data cannot reach outside the table.
 * Friction and restitution are blended by the weights stored in the two records, while rolling
 * resistance is a plain scaled sum. The read and write functions move a record through a byte
 * stream field by field.
 */
#include "engine/physics/SurfaceMaterial.h"

#include "platform/ByteStream.h"

namespace {

// Sizes both tables. A name or row left out at the end would compile and leave a null name or a
// zeroed record, so change the three together.
constexpr uint32_t kMaterialCount = 23;

const char* const kMaterialNames[kMaterialCount] = {
    "CONCRETE", "SANDSTONE", "GRANITE", "LOOSE_ROCK",  "GRAVEL",      "SAND",    "DIRT",    "GRASS",
    "MUD",      "SNOW",      "ICE",     "WOOD",        "METAL_SOLID", "METAL_GRATE", "PLASTIC", "GLASS",
    "WATER",    "LAVA",      "ENERGY",  "DEFAULT_WHEEL", "CARPET",    "LEAVES",  "RUBBER"};

// Takes the index first for readability of the table, but stores it last, behind a zero reserved
// word.
constexpr CSurfaceMaterial Row(uint16_t index, float s, float k, float e, float fw, float ew, float roll,
                               float extra) {
    return {s, k, e, fw, ew, roll, extra, 0, index};
}

// Lookup goes by position, so each row has to stand at the place its first argument names.
const CSurfaceMaterial kMaterials[kMaterialCount] = {
    Row(0, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),    Row(1, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(2, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),    Row(3, 0.5f, 0.2f, 0.2f, 5.0f, 1.0f, 0.16f, 0.05f),
    Row(4, 0.5f, 0.2f, 0.2f, 5.0f, 1.0f, 0.08f, 0.01f),    Row(5, 0.5f, 0.2f, 0.2f, 5.0f, 1.0f, 0.05f, 0.1f),
    Row(6, 0.5f, 0.2f, 0.2f, 5.0f, 1.0f, 0.08f, 0.01f),    Row(7, 0.5f, 0.2f, 0.2f, 5.0f, 1.0f, 0.12f, 0.001f),
    Row(8, 0.3f, 0.01f, 0.0f, 8.0f, 1.0f, 0.0f, 0.1f),     Row(9, 0.5f, 0.01f, 0.0f, 8.0f, 1.0f, 0.0f, 0.1f),
    Row(10, 0.1f, 0.01f, 0.7f, 10.0f, 1.0f, 0.001f, 0.0f), Row(11, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(12, 0.8f, 0.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),   Row(13, 1.2f, 0.8f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(14, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),   Row(15, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(16, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),   Row(17, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(18, 0.5f, 0.2f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),   Row(19, 10.0f, 0.7f, 0.5f, 8.0f, 1.0f, 0.002f, 0.0f),
    Row(20, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),   Row(21, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f),
    Row(22, 2.0f, 1.5f, 0.2f, 1.0f, 1.0f, 0.001f, 0.0f)};

uint32_t Clamp(uint32_t index) { return index < kMaterialCount ? index : 0; }

// The side with the larger weight pulls the result towards its value. Concrete (2.0, weight 1)
// against ice (0.1, weight 10) gives 2.0 + 10/11 x (0.1 - 2.0), about 0.27. The weights must not
// add up to zero; those in the table are all at least 1.
double WeightedMix(float a, float b, float weightA, float weightB) {
    return double(a) + double(weightB) / (double(weightB) + double(weightA)) * (double(b) - double(a));
}

}  // namespace

uint32_t GetSurfaceMaterialCount() { return kMaterialCount; }

const CSurfaceMaterial& GetSurfaceMaterial(uint32_t index) { return kMaterials[Clamp(index)]; }

const char* GetSurfaceMaterialName(uint32_t index) { return kMaterialNames[Clamp(index)]; }

void CopySurfaceMaterial(CSurfaceMaterial& destination, uint32_t index) { destination = kMaterials[Clamp(index)]; }

double MixStaticFriction(const CSurfaceMaterial& a, const CSurfaceMaterial& b) {
    return WeightedMix(a.staticFriction, b.staticFriction, a.frictionWeight, b.frictionWeight);
}

double MixSlidingFriction(const CSurfaceMaterial& a, const CSurfaceMaterial& b) {
    return WeightedMix(a.slidingFriction, b.slidingFriction, a.frictionWeight, b.frictionWeight);
}

double MixRestitution(const CSurfaceMaterial& a, const CSurfaceMaterial& b) {
    return WeightedMix(a.restitution, b.restitution, a.restitutionWeight, b.restitutionWeight);
}

// No weights here: loose rock (0.16) and the default wheel (0.002) give 0.162 x 0.02 = 0.00324.
double MixRollingResistance(const CSurfaceMaterial& a, const CSurfaceMaterial& b) {
    return (double(a.rollingResistance) + double(b.rollingResistance)) * 0.02;
}

// The order of the reads must stay that of WriteSurfaceMaterial. The index is taken as stored,
// without a range check; GetSurfaceMaterial clamps it when it is looked up.
CSurfaceMaterial ReadSurfaceMaterial(platform::ByteReader& in) {
    CSurfaceMaterial m;
    m.staticFriction = in.F32();
    m.slidingFriction = in.F32();
    m.restitution = in.F32();
    m.frictionWeight = in.F32();
    m.restitutionWeight = in.F32();
    m.rollingResistance = in.F32();
    m.extra = in.F32();
    m.reserved = in.U16();
    m.index = in.U16();
    return m;
}

void WriteSurfaceMaterial(platform::ByteWriter& out, const CSurfaceMaterial& m) {
    for (float f : {m.staticFriction, m.slidingFriction, m.restitution, m.frictionWeight, m.restitutionWeight,
                    m.rollingResistance, m.extra})
        out.F32(f);
    out.U16(m.reserved);
    out.U16(m.index);
}
