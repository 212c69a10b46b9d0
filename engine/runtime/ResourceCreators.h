// How the registry makes the objects of the kinds that other subsystems own: meshes, texture
// records, Targa textures and particle systems. Meshes that carry a vehicle (placement 51) or a
// rigid-body (placement 50) placement become physical descriptions through builders that the
// physics code installs; without one the mesh stays a mesh.
#pragma once

#include <cstdint>
#include <functional>

class ShadedMesh;

// Takes a loaded mesh and gives its description (which then owns the mesh), or null to keep the
// mesh as it is.
using MeshDescriptionBuilder = std::function<void*(ShadedMesh* mesh)>;
void SetMeshDescriptionBuilders(MeshDescriptionBuilder vehicle, MeshDescriptionBuilder rigidBody);

// Detail levels a mesh load skips: (1 - the settings' detail value) x 2, truncated.
int MeshDetailLevelsToSkip();

void* CreateMeshResource(const char* path, uint32_t& kindWord);
void* CreateTextureRecordResource(const char* path, uint32_t& kindWord);
void* CreateTargaResource(const char* path, uint32_t& kindWord);
void* CreateParticleSystemResource(const char* path, uint32_t& kindWord);
void ReleaseMeshResource(void* object);
void ReleaseTextureResource(void* object);
void ReleaseParticleSystemResource(void* object);
