/*
 * Generates a fixed set of unit normals from a subdivided icosahedron and finds the entry nearest
 * to a given vector. Build computes the table on first use, and SortedByHeight derives a z-ordered
 * index from it, also once. NearestNormalIndex searches outward from the vector's height in that
 * index but returns numbers of the original table, so the generation order must not change while
 * stored indices refer to it.
 */
#include "engine/scene/NormalTable.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "platform/Random.h"

namespace {

struct D3 {
    double x, y, z;
};

D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 Unit(D3 a) { return Mul(a, 1.0 / std::sqrt(Dot(a, a))); }

D3 Slerp(D3 a, D3 b, double t) {
    const double c = std::fmin(1.0, std::fmax(-1.0, Dot(a, b)));
    const double theta = std::acos(c);
    const double s = std::sin(theta);
    // Coinciding or opposite directions have a sine near zero, and dividing by it would blow up.
    if (s < 1e-12) return a;
    return Mul(Add(Mul(a, std::sin((1.0 - t) * theta)), Mul(b, std::sin(t * theta))), 1.0 / s);
}

// The stored table keeps six decimals.
float Stored(double v) { return float(std::round(v * 1e6) / 1e6); }

std::array<CVector3, NormalTable::kCount> Build() {
    const double pi = 3.14159265358979323846;
    const double r5 = std::sqrt(5.0);
    const D3 south{0, -1, 0}, north{0, 1, 0};
    D3 lower[5], upper[5];
    for (int k = 0; k < 5; ++k) {
        // The two rings of five vertices are turned 36 degrees against each other. Each vertex has
        // unit length, since (2/√5)² + (1/√5)² = 4/5 + 1/5 = 1.
        const double a = (72.0 * k) * pi / 180.0, b = (36.0 + 72.0 * k) * pi / 180.0;
        lower[k] = {2.0 / r5 * std::cos(a), -1.0 / r5, 2.0 / r5 * std::sin(a)};
        upper[k] = {2.0 / r5 * std::cos(b), 1.0 / r5, 2.0 / r5 * std::sin(b)};
    }
    D3 faces[20][3];
    for (int k = 0; k < 5; ++k) {
        faces[k][0] = south, faces[k][1] = lower[k], faces[k][2] = lower[(k + 1) % 5];
        faces[5 + k][0] = lower[k], faces[5 + k][1] = upper[(k + 4) % 5], faces[5 + k][2] = upper[k];
        faces[10 + k][0] = upper[k], faces[10 + k][1] = lower[(k + 1) % 5], faces[10 + k][2] = lower[k];
        faces[15 + k][0] = north, faces[15 + k][1] = upper[(k + 1) % 5], faces[15 + k][2] = upper[k];
    }
    std::array<CVector3, NormalTable::kCount> table{};
    for (int f = 0; f < 20; ++f) {
        const D3 a = faces[f][0], b = faces[f][1], c = faces[f][2];
        // Point j of row i, counted from corner a, where row i has i + 1 points. Row 0 is the
        // corner itself and returns early, which also avoids dividing j by zero.
        auto point = [&](int i, int j) {
            if (i == 0) return a;
            const D3 e1 = Slerp(a, b, i / 16.0), e2 = Slerp(a, c, i / 16.0);
            return Slerp(e1, e2, double(j) / i);
        };
        for (int r = 0; r < 16; ++r) {
            // Row r holds 2r + 1 triangles and the rows before it hold r * r, so a face fills 256
            // entries. Face 2, row 3, k 4 lands at 512 + 9 + 4 = 525.
            for (int k = 0; k <= 2 * r; ++k) {
                const int j = k / 2;
                D3 p0, p1, p2;
                if (k % 2 == 0) p0 = point(r, j), p1 = point(r + 1, j), p2 = point(r + 1, j + 1);
                else p0 = point(r, j), p1 = point(r + 1, j + 1), p2 = point(r, j + 1);
                D3 n = Unit(Cross(Sub(p1, p0), Sub(p2, p0)));
                // The corner sum points away from the centre, so this turns the normal outward
                // whichever way the triangle winds.
                if (Dot(n, Add(Add(p0, p1), p2)) < 0.0) n = Mul(n, -1.0);
                table[size_t(256 * f + r * r + k)] = CVector3(Stored(n.x), Stored(n.y), Stored(n.z));
            }
        }
    }
    return table;
}

const std::array<CVector3, NormalTable::kCount>& Table() {
    static const std::array<CVector3, NormalTable::kCount> table = Build();
    return table;
}

// The entries ordered by height, so a search can stop where the height difference alone is
// farther than the best entry found.
struct ByHeight {
    std::array<float, NormalTable::kCount> z;
    std::array<uint16_t, NormalTable::kCount> index;
};

const ByHeight& SortedByHeight() {
    static const ByHeight sorted = [] {
        const auto& table = Table();
        ByHeight b;
        for (uint32_t i = 0; i < NormalTable::kCount; ++i) b.index[i] = uint16_t(i);
        // A stable sort keeps entries of equal height in ascending table order.
        std::stable_sort(b.index.begin(), b.index.end(),
                         [&](uint16_t x, uint16_t y) { return table[x].z < table[y].z; });
        for (uint32_t k = 0; k < NormalTable::kCount; ++k) b.z[k] = table[b.index[k]].z;
        return b;
    }();
    return sorted;
}

}  // namespace

namespace NormalTable {
const CVector3& Get(uint32_t index) { return Table()[index < kCount ? index : 0]; }
const CVector3* Entries() { return Table().data(); }
}  // namespace NormalTable

uint16_t NearestNormalIndex(const CVector3& v) {
    // The first of the nearest entries, as a walk over the whole table finds it.
    const auto& table = Table();
    const ByHeight& sorted = SortedByHeight();
    uint16_t best = NormalTable::kNone;
    float bestDistance = FLT_MAX;
    auto consider = [&](uint32_t k) {
        const uint16_t i = sorted.index[k];
        const float d = (v - table[i]).LengthSquared();
        // Entries arrive in height order, not table order, so the lowest index has to be enforced
        // on ties. NaN distances fail both tests and leave kNone.
        if (d < bestDistance || (d == bestDistance && i < best)) {
            bestDistance = d;
            best = i;
        }
    };
    // A distance is never below the square of its height difference.
    auto farther = [&](uint32_t k) {
        const float dz = v.z - sorted.z[k];
        // Strictly greater, so entries that could still tie are visited. With a best squared
        // distance of 0.01, a height gap of 0.2 gives 0.04 and ends that direction.
        return dz * dz > bestDistance;
    };
    const uint32_t start = uint32_t(std::lower_bound(sorted.z.begin(), sorted.z.end(), v.z) - sorted.z.begin());
    for (uint32_t k = start; k < NormalTable::kCount && !farther(k); ++k) consider(k);
    // The test precedes the decrement, so the walk begins at start - 1 and does nothing when start
    // is 0.
    for (uint32_t k = start; k-- > 0 && !farther(k);) consider(k);
    return best;
}

CVector3 RandomUnitVector() { return Table()[uint32_t(platform::rand()) % NormalTable::kCount]; }
