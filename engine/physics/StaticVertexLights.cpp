/*
 * Writes and restores the precomputed lighting of mesh instances found through the octree. Saving
 * collects the static objects, reduces each to the top instance of its level-of-detail chain and
 * appends a box, a mesh key and the lighting for it. Loading walks the records in file order,
 * finds each instance again by exact box and key, and lets it read its own lighting. The level
 * must therefore be in the octree, with the same boxes, before loading.
 */
#include "engine/physics/StaticVertexLights.h"

#include <cstring>
#include <set>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/CollisionObject.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

// Loading accepts this number alone, so a changed record layout needs a new one.
constexpr uint32_t kVersion = 3;
constexpr uint32_t kStaticMesh = 0x100000;
// 24 bytes of box (six floats) and 16 bytes of mesh key (four words).
constexpr size_t kRecordHead = 40;

// Climbs lodParent to the top, so all levels of one chain give the same instance; null when the
// object is no CCollisionObject or has no mesh instance.
CMeshInstance* RootOf(CBoundedObject* object) {
    auto* collision = dynamic_cast<CCollisionObject*>(object);
    CMeshInstance* instance = collision ? collision->GetMeshInstance() : nullptr;
    while (instance && instance->lodParent) instance = instance->lodParent;
    return instance;
}

}  // namespace

bool SaveStaticVertexLights(COctree* octree, CLightList* lights, const char* path) {
    if (!octree || !path) return false;
    BoundedObjectList objects;
    octree->CollectAll(&objects, kStaticMesh);
    std::set<CMeshInstance*> seen;
    std::vector<uint8_t> records;
    uint32_t count = 0;
    for (CBoundedObject* object : objects) {
        CMeshInstance* root = RootOf(object);
        // The insert fails for a root already seen, so a chain reached through several objects is
        // written once, with the box of the first.
        if (!root || !root->fadeEnabled || !seen.insert(root).second) continue;
        const float box[6] = {object->box.minimum.x, object->box.minimum.y, object->box.minimum.z,
                              object->box.maximum.x, object->box.maximum.y, object->box.maximum.z};
        uint32_t key[4] = {};
        if (root->mesh) root->mesh->GetMeshKey(key);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(box);
        records.insert(records.end(), b, b + 24);
        const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
        records.insert(records.end(), k, k + 16);
        root->ComputeStaticLighting(records, lights);
        ++count;
    }
    DebugPrintf("Saving Static lights on Meshes! - %d static meshes.\n", int(count));
    std::vector<uint8_t> file;
    platform::ByteWriter head;
    head.U32(kVersion);
    head.U32(count);
    file = head.Take();
    file.insert(file.end(), records.begin(), records.end());
    if (!platform::WriteWholeFile(path, file)) {
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", path);
        return false;
    }
    return true;
}

bool LoadStaticVertexLights(COctree* octree, const char* path, double time) {
    std::vector<uint8_t> file;
    if (!octree || !path || !platform::ReadWholeFile(path, file)) return false;
    platform::ByteReader in(file);
    if (in.U32() != kVersion) return false;
    const uint32_t count = in.U32();
    if (!in.Ok()) return false;
    size_t at = 8;
    for (uint32_t r = 0; r < count; ++r) {
        // When at lies past the end the subtraction wraps to a huge number, and the second test
        // catches that.
        if (file.size() - at < kRecordHead || at > file.size()) return false;
        float box[6];
        uint32_t key[4];
        std::memcpy(box, file.data() + at, 24);
        std::memcpy(key, file.data() + at + 24, 16);
        at += kRecordHead;
        const CBoundingBox wanted(CVector3(box[0], box[1], box[2]), CVector3(box[3], box[4], box[5]));
        BoundedObjectList found;
        octree->QueryBox(wanted, &found, kStaticMesh, 0);
        CMeshInstance* match = nullptr;
        for (CBoundedObject* object : found) {
            CMeshInstance* root = RootOf(object);
            if (!root) continue;
            const CBoundingBox& b = object->box;
            // Compared bit for bit, so a box that differs in the last bit of one float does not
            // match.
            if (std::memcmp(&b.minimum, box, 12) != 0 || std::memcmp(&b.maximum, box + 3, 12) != 0) continue;
            uint32_t own[4] = {};
            if (root->mesh) root->mesh->GetMeshKey(own);
            if (std::memcmp(own, key, 16) != 0) continue;
            match = root;
            break;
        }
        // The next record is read from where at stands after this call. A failure leaves the
        // lighting of earlier records applied.
        if (!match || !match->ApplyStaticLighting(file.data(), file.size(), at, time)) return false;
    }
    return true;
}
