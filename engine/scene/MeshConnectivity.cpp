/*
 * Links the faces of a triangle list across their shared edges. BuildMeshConnectivity checks the
 * corners, sizes the three arrays, then takes the half-edges in slot order and looks up the vertex
 * pair of each in an EdgeTable: the first half-edge of a pair is stored, a later one is partnered
 * with it. The records hold raw pointers into the arrays, so resizing one of them afterwards
 * leaves those links dangling.
 */
#include "engine/scene/MeshConnectivity.h"

#include <algorithm>
#include <cstddef>

#include "engine/core/DebugPrintf.h"

namespace {

// Key to half-edge, chained buckets over the prime sequence 53, 97, 193, ...; grows to the next
// prime at least the entry count when the entries would outnumber the buckets.
class EdgeTable {
public:
    explicit EdgeTable(size_t expected) { Rehash(NextPrime(expected)); }

    uint32_t Find(uint64_t key) const {
        for (uint32_t at = heads[size_t(key % heads.size())]; at != kNone; at = entries[at].next)
            if (entries[at].key == key) return entries[at].value;
        return kNone;
    }

    void Insert(uint64_t key, uint32_t value) {
        // Grows before the bucket is computed, since the bucket depends on the head count. A table
        // made for 100 entries starts with 193 buckets, and the 194th insert moves it to 389.
        if (entries.size() + 1 > heads.size()) Rehash(NextPrime(entries.size() + 1));
        const size_t bucket = size_t(key % heads.size());
        entries.push_back({key, value, heads[bucket]});
        heads[bucket] = uint32_t(entries.size() - 1);
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Entry {
        uint64_t key;
        uint32_t value;
        uint32_t next;
    };

    static size_t NextPrime(size_t atLeast) {
        static const size_t kPrimes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317,
                                         196613, 393241, 786433, 1572869, 3145739, 6291469, 12582917,
                                         25165843, 50331653, 100663319, 201326611, 402653189, 805306457,
                                         1610612741};
        for (size_t p : kPrimes)
            if (p >= atLeast) return p;
        // Past the largest prime the table stops growing and the chains lengthen instead.
        return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
    }

    void Rehash(size_t buckets) {
        heads.assign(buckets, kNone);
        // Entries keep their indices, so relinking only overwrites the heads and the next fields.
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const size_t bucket = size_t(entries[i].key % buckets);
            entries[i].next = heads[bucket];
            heads[bucket] = i;
        }
    }

    std::vector<uint32_t> heads;
    std::vector<Entry> entries;
};

}  // namespace

std::unique_ptr<MeshConnectivity> BuildMeshConnectivity(const CVector3* positions, uint32_t vertexCount,
                                                        const uint32_t* corners, uint32_t faceCount) {
    // Runs before anything is allocated. Zero faces pass and give a structure without half-edges.
    for (size_t i = 0; i < size_t(faceCount) * 3; ++i)
        if (corners[i] >= vertexCount) return nullptr;
    auto c = std::make_unique<MeshConnectivity>();
    c->vertices.resize(vertexCount);
    c->faces.resize(faceCount);
    c->halfEdges.resize(size_t(faceCount) * 3);
    for (uint32_t v = 0; v < vertexCount; ++v) c->vertices[v].position = positions[v];
    for (uint32_t f = 0; f < faceCount; ++f) c->faces[f].first = &c->halfEdges[size_t(f) * 3];

    EdgeTable table(100);
    for (uint32_t e = 0; e < c->halfEdges.size(); ++e) {
        const uint32_t f = e / 3, k = e % 3;
        const uint32_t a = corners[size_t(f) * 3 + k], b = corners[size_t(f) * 3 + (k + 1) % 3];
        MeshConnectivity::HalfEdge& h = c->halfEdges[e];
        h.start = &c->vertices[a];
        h.end = &c->vertices[b];
        h.face = &c->faces[f];
        h.next = &c->halfEdges[size_t(f) * 3 + (k + 1) % 3];
        h.previous = &c->halfEdges[size_t(f) * 3 + (k + 2) % 3];
        // 64-bit so that no two vertex pairs share a key.
        const uint64_t key = uint64_t(std::min(a, b)) * vertexCount + std::max(a, b);
        const uint32_t found = table.Find(key);
        if (found == 0xFFFFFFFFu) {
            table.Insert(key, e);
            continue;
        }
        MeshConnectivity::HalfEdge& other = c->halfEdges[found];
        // Only the vertex pair is compared, so faces running the edge in the same direction are
        // paired as well. With half-edges A, B and C on one edge, C finds A: A and C become
        // partners while B still points to A, so a partner's partner need not be the edge itself.
        if (h.partner || other.partner) DebugPrintf("Malformed Mesh around face number %d!\n", int(f));
        h.partner = &other;
        other.partner = &h;
    }
    return c;
}
