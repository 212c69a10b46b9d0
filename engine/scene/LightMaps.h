// Light maps: baked lighting per face in shared page textures, the light-map file that records
// the face mappings of an instance tree, the page files, and the bake that writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/scene/LightMapFace.h"

class CMeshInstance;
class CRenderer;
class CLightList;
class CTexture;
class CDynamicLightMapSpace;

constexpr float kLightMapFileVersion = 4.0f;
constexpr uint32_t kLightMapPageSide = 256;
constexpr size_t kLightMapBlockHeaderBytes = 12;
constexpr size_t kLightMapFaceRecordBytes = 64;
// Every face of a light-mapped mesh has three device vertices of its own, indexed in 16 bits.
constexpr uint32_t kMaxLightMappedFaces = 65536 / 3;

// The instances of the tree in file order: the LOD root, then depth first with each instance's
// attached instances (those with faces) taken last to first.
void WalkLightMapTree(CMeshInstance* instance, const std::function<void(CMeshInstance*)>& visit);
// The base name given, else the root mesh's file name without its ".mesh".
std::string LightMapBaseName(CMeshInstance* root, const char* baseName);
std::string LightMapPageName(const std::string& base, uint32_t page, const char* extension);
// A white page of the given side, named "LightMap".
CTexture* CreateLightMapPage(uint32_t side);

bool LoadLightMaps(CMeshInstance* root, const char* baseName);
int32_t MatchLightMapFace(CMeshInstance* instance, const CVector3 positions[3], int32_t record);
// False, with the instance's light maps released, for a mesh too large for 16-bit indices.
bool CutSectionsByLightMapPage(CMeshInstance* instance);
void RegroupFaceGroupsByLightMapPage(CMeshInstance* instance);

// A rectangle of texels placed in a page, and the face mapping placed with it.
struct LightMapRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
    std::vector<uint32_t> texels;            // row by row
    LightMapFaceMapping* mapping = nullptr;
};

struct LightMapPage {
    CTexture* texture = nullptr;
    std::vector<LightMapRect> rects;
    bool ownsTexture = false;
    ~LightMapPage();
};

struct LightMapPageSet {
    std::vector<std::unique_ptr<LightMapPage>> pages;
};

// Bakes the tree's light maps at texelSize metres and writes the light-map file and page files.
// False, with a diagnostic, when a file cannot be written whole (the earlier files stay).
bool GenerateLightMaps(CMeshInstance* instance, CRenderer* renderer, float texelSize, const char* baseName);
void BakeInstanceLightMaps(CMeshInstance* instance, CLightList* lights, LightMapPageSet& set, float texelSize);
int32_t BakeFaceLightMap(CMeshInstance* instance, CLightList* lights, LightMapPageSet& set, uint32_t face,
                         float texelSize);
void LightFaceTexels(CMeshInstance* instance, CLightList* lights, uint32_t face, uint32_t* texels, uint32_t width,
                     uint32_t height, const float corners[6], uint32_t samples);
int32_t PlaceLightMapRect(LightMapPageSet& set, LightMapFaceMapping* mapping, uint32_t width, uint32_t height,
                          const uint32_t* texels);
bool PlacePageRect(LightMapPage& page, LightMapFaceMapping* mapping, uint32_t width, uint32_t height,
                   const uint32_t* texels);
bool FindFreeRect(const std::vector<LightMapRect>& placed, uint32_t width, uint32_t height, uint32_t pageWidth,
                  uint32_t pageHeight, LightMapRect& out);
void OptimizePage(LightMapPage& page);
bool SaveLightMapPages(LightMapPageSet& set, const std::string& base);
void RelightFaceTexels(CMeshInstance* instance, uint32_t face, CLightList* lights, uint32_t samples);
void ReleaseInstanceLightMaps(CMeshInstance* instance);

CDynamicLightMapSpace* GetDynamicLightMapSpace();
void FreeDynamicLightMapSpace();
