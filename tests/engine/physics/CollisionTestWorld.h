// Small worlds for the collision-object, terrain and move-step suites: meshes built from
// triangles, terrain instances filed in a real octree, and recording objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/SphereCollisionObject.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"

struct Tri {
    CVector3 a, b, c;
    uint32_t slot = 0xFFFFFFFFu;  // material slot of the face
};

// A mesh of loose triangles; face normals (b - a) x (c - a), normalised.
inline std::unique_ptr<ShadedMesh> MakeMesh(const std::vector<Tri>& tris, const char* name = "terrain") {
    auto mesh = std::make_unique<ShadedMesh>();
    mesh->name = name;
    for (const Tri& t : tris) {
        const uint16_t base = uint16_t(mesh->vertices.size());
        mesh->vertices.push_back(t.a);
        mesh->vertices.push_back(t.b);
        mesh->vertices.push_back(t.c);
        for (uint16_t k = 0; k < 3; ++k) mesh->faceIndices.push_back(uint16_t(base + k));
        mesh->faceNormals.push_back((t.b - t.a).Cross(t.c - t.a).Normalized());
        MeshFace face;
        face.materialSlot = t.slot;
        mesh->faces.push_back(face);
    }
    return mesh;
}

// Two triangles covering the rectangle lo..hi in x and y at height z, facing up.
inline std::vector<Tri> Floor(float x0, float y0, float x1, float y1, float z, uint32_t slot = 0xFFFFFFFFu) {
    return {{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, slot}, {{x0, y0, z}, {x1, y1, z}, {x0, y1, z}, slot}};
}

// Two triangles of the plane x = x, spanning y0..y1 and z0..z1, facing -x.
inline std::vector<Tri> WallFacingMinusX(float x, float y0, float y1, float z0, float z1) {
    return {{{x, y0, z0}, {x, y1, z1}, {x, y1, z0}}, {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}}};
}

inline std::unique_ptr<CTexture> MakeTexture(uint32_t flags) {
    auto t = std::make_unique<CTexture>();
    t->flags = flags;
    t->hasPixels = true;
    return t;
}

// An octree over a 640 m cube; the terrain instances it holds are released before the tree.
struct CollisionWorld {
    CollisionWorld() { tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640))); }
    ~CollisionWorld() {
        for (CBoundedObject* o : filed) tree.RemoveObject(o);
        for (auto& i : instances) ReleaseTerrainCollision(i.get(), &tree);
        tree.Clear();
    }
    CMeshInstance& AddInstance(std::unique_ptr<ShadedMesh> mesh) {
        auto instance = std::make_unique<CMeshInstance>();
        instance->mesh = mesh.get();
        meshes.push_back(std::move(mesh));
        instances.push_back(std::move(instance));
        return *instances.back();
    }
    // Builds the terrain collision of a new instance into the tree.
    CMeshInstance& AddTerrain(const std::vector<Tri>& tris, CCollisionObject* structure = nullptr) {
        CMeshInstance& instance = AddInstance(MakeMesh(tris));
        BuildTerrainCollision(&tree, &instance, &primitives, 6, structure, false, false);
        return instance;
    }
    // An object that lives as long as the world and leaves the tree before it dies.
    template <class T, class... Args>
    T& Make(Args&&... args) {
        owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T&>(*owned.back());
    }
    void File(CBoundedObject* o) {
        tree.AddObject(o, 7, 3);
        filed.push_back(o);
    }
    COctree tree;
    std::vector<std::unique_ptr<ShadedMesh>> meshes;
    std::vector<std::unique_ptr<CMeshInstance>> instances;
    std::vector<CCollisionObject*> primitives;
    std::vector<CBoundedObject*> filed;
    std::vector<std::unique_ptr<CBoundedObject>> owned;
};

// A collision object that records the kind of every message it gets (a structure owning terrain
// faces, say).
class RecordingOwner : public CCollisionObject {
public:
    bool HandleCollisionMessage(CContactMessage* m, const CIntersectionResult&) override {
        kinds.push_back(m->kind);
        return true;
    }
    std::vector<uint32_t> kinds;
};

// A sphere object with identity rotation at a position.
inline void PlaceSphere(CSphereCollisionObject& s, const CVector3& at, const CVector3& velocity, float radius,
                        float restitution = 0.0f, float damping = 0.0f, float slope = 0.0f) {
    s.Create(CXForm(at), velocity, radius, nullptr, restitution, damping, slope, 0.0f);
}
