// How the registry makes the objects of the kinds that other subsystems own: meshes, texture
// records, Targa textures and particle systems. Meshes that carry a vehicle (placement 51) or a
// rigid-body (placement 50) placement become physical descriptions through builders:
// BuildVehicleDescription and BuildRigidBodyDescription unless others are installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ShadedMesh;

// Takes a loaded mesh and gives its description (which then owns the mesh), or null to keep the
// mesh as it is.
using MeshDescriptionBuilder = std::function<void*(ShadedMesh* mesh)>;
// An empty builder stands for the built-in one.
void SetMeshDescriptionBuilders(MeshDescriptionBuilder vehicle, MeshDescriptionBuilder rigidBody);
// A CRigidBodyDescription built from the mesh (which it then owns), and its releaser.
void* BuildRigidBodyDescription(ShadedMesh* mesh);
void ReleaseRigidBodyResource(void* object);
// A CVehicleDescription built from a mesh with placement 51 (which it then owns, alternate
// included), or null, leaving the mesh as it was, when the torque curve of the mesh or of its
// alternate does not hold 1 to 8 points. Its releaser deletes it with its alternate.
void* BuildVehicleDescription(ShadedMesh* mesh);
void ReleaseVehicleResource(void* object);

// Detail levels a mesh load skips: (1 - the settings' detail value) x 2, truncated.
int MeshDetailLevelsToSkip();

void* CreateMeshResource(const char* path, uint32_t& kindWord);
void* CreateTextureRecordResource(const char* path, uint32_t& kindWord);
void* CreateTargaResource(const char* path, uint32_t& kindWord);
void ReleaseMeshResource(void* object);
void ReleaseTextureResource(void* object);

// The parts of a vehicle build that work on the mesh alone, for the vehicle description builder:
// The child meshes whose name contains "wheel", in table order. Each of them that has a
// placement 53 also gets a sphere placement (id 2) on the parent mesh: identity orientation, at
// its placement-53 position carried into the parent by the placement that positions the child,
// radius (one f32) half the wheel mesh's height plus 0.01.
std::vector<ShadedMesh*> AddWheelSpheres(ShadedMesh& mesh);
// Copies at most maxBytes of the data of the mesh's first placement with the id; the bytes
// copied, 0 without such a placement.
size_t CopyPlacementData(const ShadedMesh& mesh, uint32_t id, void* out, size_t maxBytes);
// The first child mesh, in table order, that carries a vehicle placement (51), or null.
ShadedMesh* FindAlternateVehicleMesh(const ShadedMesh& mesh);
