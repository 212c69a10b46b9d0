/*
 * Bakes the light falling on mesh faces into texture pages, saves and reloads them, and relights
 * single faces. Baking walks an instance tree, gives each face a rectangle of texels lit by
 * sampling the light list, packs the rectangles into pages, shrinks the last page, and writes the
 * pages and one binary block per tree node. Loading reads those blocks in the same walking order
 * and matches records to faces by corner position. Face tables belong to each instance, while the
 * page textures are listed on the LOD root. After mappings change, the mesh's sections and face
 * groups are cut again so that none spans two pages.
 */
#include "engine/scene/LightMaps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/BoundingBox.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/PartialRenderGroups.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "engine/scene/VertexFetchInterface.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kPageRequest = 0x103;
constexpr uint32_t kMeshLightMapSections = 0x80000;
constexpr uint32_t kUnlitTexture = 0x200;
constexpr uint32_t kBakeSamples = 3;
constexpr uint32_t kProgressEvery = 128;
constexpr uint32_t kMinRectSide = 2;
constexpr uint32_t kMaxRectSide = 256;
constexpr float kEdgePad = 0.001f;
constexpr float kTexelLightScale = 256.0f;

// Null means there is nothing to draw into, so callers test for it before they use the page side.
// Pixels are handled as 32-bit words.
uint32_t* PagePixels(CTexture* page) {
    if (!page || !page->bitmap || !page->bitmap->HasPixels()) return nullptr;
    return reinterpret_cast<uint32_t*>(page->bitmap->GetMipData(0));
}

// Pages are square, so the width stands for both sides.
uint32_t PageSide(CTexture* page) { return page && page->bitmap ? page->bitmap->GetMipWidth(0) : 0; }

// Creates the table only when there is none; new entries start with page -1, meaning no light map.
// An existing table is kept with its contents.
void EnsureFaceTable(CMeshInstance* instance) {
    if (!instance->lightMapFaces && instance->mesh)
        instance->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(instance->mesh->GetFaceCount());
}

// Rectangle edges are inclusive texel positions, so columns 0 to 3 and 4 to 7 touch without
// overlapping.
bool Overlaps(const LightMapRect& r, const LightMapRect& c) {
    return r.y0 <= c.y1 && r.y1 >= c.y0 && r.x0 <= c.x1 && r.x1 >= c.x0;
}

void CopyRectInto(uint32_t* pixels, uint32_t side, const LightMapRect& r) {
    // Inclusive edges make the width x1 - x0 + 1. The texels are tightly packed rows of that
    // width, while the page advances by its full side.
    const uint32_t w = uint32_t(r.x1 - r.x0 + 1);
    for (int32_t y = r.y0; y <= r.y1; ++y)
        std::memcpy(pixels + size_t(y) * side + size_t(r.x0), r.texels.data() + size_t(y - r.y0) * w, w * 4);
}

// The closest point to p on the segment a-b.
CVector3 ClosestOnSegment(const CVector3& p, const CVector3& a, const CVector3& b) {
    const CVector3 ab = b - a;
    const float len2 = ab.LengthSquared();
    // A segment of zero length takes t = 0 and yields a, which avoids dividing by zero.
    const float t = len2 > 0.0f ? std::clamp((p - a).Dot(ab) / len2, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

void SetTitle(const char* text) { platform::SetWindowTitle(text); }

}  // namespace

LightMapPage::~LightMapPage() {
    if (ownsTexture) delete texture;
}

// Starts at the LOD root whichever instance is passed, and visits a node before those attached to
// it, the last attached first. Attached instances without faces are skipped together with
// everything below them. The file's blocks carry no node names, so saving and loading both depend
// on this order.
void WalkLightMapTree(CMeshInstance* instance, const std::function<void(CMeshInstance*)>& visit) {
    if (!instance) return;
    std::vector<CMeshInstance*> stack{instance->GetLodRoot()};
    while (!stack.empty()) {
        CMeshInstance* at = stack.back();
        stack.pop_back();
        for (const CMeshInstance::Attached& a : at->attached)
            if (a.instance && a.instance->mesh && a.instance->mesh->GetFaceCount() > 0) stack.push_back(a.instance);
        // The attached instances are already on the stack here, so a visitor that changes the
        // node's list does not alter which ones follow.
        visit(at);
    }
}

std::string LightMapBaseName(CMeshInstance* root, const char* baseName) {
    if (baseName) return baseName;
    if (!root || !root->mesh) return {};
    const std::string& name = root->mesh->fileName;
    // Cuts the last five characters, so "room.abcd" becomes "room". A shorter name gives an empty
    // base, which LoadLightMaps refuses unless the caller named one.
    return name.size() >= 5 ? name.substr(0, name.size() - 5) : std::string();
}

std::string LightMapPageName(const std::string& base, uint32_t page, const char* extension) {
    char suffix[32];
    // Page numbers have at least two digits: page 3 ends in "_LtMap_03" and page 100 in
    // "_LtMap_100".
    std::snprintf(suffix, sizeof suffix, "_LtMap_%2.2u.%s", page, extension);
    return base + suffix;
}

CTexture* CreateLightMapPage(uint32_t side) {
    // Pages start white, so texels outside the placed rectangles stay white.
    std::vector<uint32_t> white(size_t(side) * side, 0xFFFFFFFFu);
    auto* page = new CTexture;
    page->CreateFromPixels(reinterpret_cast<const uint8_t*>(white.data()), 4, side, side, 0xFF0000, 0xFF00, 0xFF, 0,
                           kPageRequest, "LightMap", true);
    return page;
}

int32_t MatchLightMapFace(CMeshInstance* instance, const CVector3 positions[3], int32_t record) {
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    const int32_t faces = mesh ? int32_t(mesh->GetFaceCount()) : 0;
    auto matches = [&](int32_t f) {
        // Exact comparison works because the file holds the positions as the same 32-bit floats; a
        // corner that changed at all no longer matches.
        for (uint32_t c = 0; c < 3; ++c)
            if (!(mesh->GetFaceCornerPosition(uint32_t(f), c) == positions[c])) return false;
        return true;
    };
    if (faces > 0) {
        // Records of an unchanged mesh lie at their own face; only a changed one is searched.
        const int32_t guess = std::clamp(record, 0, faces - 1);
        if (matches(guess)) return guess;
        for (int32_t f = 0; f < faces; ++f)
            if (matches(f)) return f;
    }
    DebugPrintf("Invalid lightmap data. Regenerate.\n");
    return -1;
}

bool LoadLightMaps(CMeshInstance* instance, const char* baseName) {
    if (!instance) return false;
    CMeshInstance* root = instance->GetLodRoot();
    const std::string base = LightMapBaseName(root, baseName);
    const std::string fileName = base + "_lightmaps.bin";
    if (base.empty() && !baseName) return false;
    if (!platform::FileExists(fileName)) return false;
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(fileName, data)) {
        DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", fileName.c_str());
        DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
        return false;
    }
    // This first look reads just the leading block's header for the version and page count; the
    // walk below starts again at byte 0.
    platform::ByteReader in(data);
    if (in.F32() != kLightMapFileVersion || !in.Ok()) {
        DebugPrintf("*****************OLD VERSION OF LIGHTS.BIN***************\n");
        return false;
    }
    in.I32();
    const int32_t pageCount = in.I32();

    for (CTexture* page : root->lightMapPages) delete page;
    root->lightMapPages.clear();
    for (int32_t i = 0; i < pageCount; ++i) {
        const std::string pageName = LightMapPageName(base, uint32_t(i), "lit");
        // Stops at the first page that is missing or unreadable, so a page's place in the list
        // always equals its number in the file name.
        if (!platform::FileExists(pageName)) break;
        auto* page = new CTexture;
        const CFileLoader file(pageName, CFileLoader::kWholeFile);
        if (!page->Load(&file, true) || !PagePixels(page)) {
            delete page;
            break;
        }
        root->lightMapPages.push_back(page);
    }
    if (root->lightMapPages.empty()) return false;

    size_t at = 0;
    WalkLightMapTree(root, [&](CMeshInstance* node) {
        if (!node->mesh) return;
        EnsureFaceTable(node);
        // The offset grows only after checking that enough bytes remain, so it never passes the
        // end and the unsigned subtraction cannot wrap. Nodes with no block left still get their
        // sections cut.
        if (data.size() - at <= kLightMapBlockHeaderBytes) {
            CutSectionsByLightMapPage(node);
            return;
        }
        platform::ByteReader block(data.data() + at, data.size() - at);
        block.F32();
        // A negative count is treated as zero records.
        const int32_t records = std::max(block.I32(), 0);
        block.I32();
        at += kLightMapBlockHeaderBytes;
        int32_t k = 0;
        for (; k < records && data.size() - at >= kLightMapFaceRecordBytes; ++k) {
            // A record is six corner fractions, a page number and three positions, sixteen values
            // of four bytes each.
            platform::ByteReader r(data.data() + at, kLightMapFaceRecordBytes);
            at += kLightMapFaceRecordBytes;
            LightMapFaceMapping mapping;
            for (float& c : mapping.corners) c = r.F32();
            // Any negative page number becomes -1, the one value that means no light map.
            mapping.page = std::max(r.I32(), int32_t(-1));
            CVector3 positions[3];
            for (CVector3& p : positions) {
                p.x = r.F32();
                p.y = r.F32();
                p.z = r.F32();
            }
            const int32_t f = MatchLightMapFace(node, positions, k);
            // A record without a matching face is dropped, and the records after it are still
            // read.
            if (f >= 0) node->lightMapFaces[size_t(f)] = mapping;
        }
        // A block that claims more records than the file holds ends the data: the rest of the
        // tree keeps reset mappings.
        if (k < records) at = data.size();
        // Regrouping is skipped when cutting fails, because cutting releases the face table of a
        // mesh with too many faces.
        if (CutSectionsByLightMapPage(node)) RegroupFaceGroupsByLightMapPage(node);
    });
    return true;
}

// Rebuilds the mesh's sections so that each is a run of consecutive faces with one old section and
// one page. Every corner gets a vertex of its own, since neighbouring faces need different
// light-map coordinates at a shared position.
bool CutSectionsByLightMapPage(CMeshInstance* instance) {
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || !instance->lightMapFaces) return false;
    const uint32_t F = mesh->GetFaceCount();
    if (F > kMaxLightMappedFaces) {
        DebugPrintf("Light-mapped mesh %s has %u faces; at most %u can be drawn with light maps\n",
                    mesh->fileName.c_str(), F, kMaxLightMappedFaces);
        ReleaseInstanceLightMaps(instance);
        return false;
    }
    // Notes each face's present section before the table is replaced, so existing section borders
    // survive. Faces outside the old table count as section 0.
    std::vector<uint32_t> oldSection(F, 0);
    if (const VertexBufferSectionTable* old = mesh->sections.get())
        for (uint32_t s = 0; s < old->SectionCount(); ++s)
            for (uint32_t f = old->faceStarts[s]; f < old->faceStarts[s + 1] && f < F; ++f) oldSection[f] = s;

    auto table = std::make_unique<VertexBufferSectionTable>();
    table->faceStarts.push_back(0);
    table->vertexStarts.push_back(0);
    for (uint32_t f = 0; f < F; ++f) {
        const uint32_t g = table->faceStarts.back();
        // Compares with the first face of the open section. With one old section and pages 0, 0,
        // 1, 1 the face starts become 0, 2, 4 and the vertex starts 0, 6, 12.
        if (oldSection[f] != oldSection[g] || instance->lightMapFaces[f].page != instance->lightMapFaces[g].page) {
            table->faceStarts.push_back(f);
            table->vertexStarts.push_back(3 * f);
        }
        for (uint32_t c = 0; c < 3; ++c) {
            // Indices are 16 bits wide, so 3 * f + 2 has to fit in 65535, which holds up to 21845
            // faces.
            table->indices.push_back(uint16_t(3 * f + c));
            table->vertices.push_back(3 * f + c);
        }
    }
    // Closing entries let the last section end where a following one would start.
    table->faceStarts.push_back(F);
    table->vertexStarts.push_back(3 * F);
    mesh->SetSectionTable(std::move(table));
    mesh->flags |= kMeshLightMapSections;
    return true;
}

// Splits the mesh's face groups wherever the page changes, keeping the order of faces. A group
// whose faces lie on pages 0, 0, 1, 0 becomes three groups, because only neighbouring faces are
// joined. Group numbers change, so those taken before this call are no longer valid.
void RegroupFaceGroupsByLightMapPage(CMeshInstance* instance) {
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || !instance->lightMapFaces) return;
    const uint32_t F = mesh->GetFaceCount();
    // Face numbers beyond the mesh count as having no page, which keeps the table lookup in range.
    auto pageOf = [&](uint32_t f) { return f < F ? instance->lightMapFaces[f].page : -1; };
    auto groups = std::make_unique<PartialRenderGroups>();
    groups->faceCount = F;
    groups->faceGroup.assign(F, 0);
    if (mesh->strips) {
        for (const std::vector<uint32_t>& old : mesh->strips->groupFaces) {
            // An empty old group still leaves one empty group behind.
            groups->groupFaces.emplace_back();
            int32_t current = old.empty() ? -1 : pageOf(old[0]);
            for (uint32_t f : old) {
                if (pageOf(f) != current) {
                    groups->groupFaces.emplace_back();
                    current = pageOf(f);
                }
                groups->groupFaces.back().push_back(f);
                if (f < F) groups->faceGroup[f] = uint32_t(groups->groupFaces.size() - 1);
            }
        }
    }
    for (const std::vector<uint32_t>& g : groups->groupFaces) groups->groupSizes.push_back(uint32_t(g.size()));
    // The per-group lists follow the new groups.
    const bool partial = !instance->partialLists.empty();
    instance->partialLists.clear();
    mesh->strips = std::move(groups);
    if (partial) instance->partialLists.resize(mesh->strips->GetGroupCount());
}

// --- baking ---

bool FindFreeRect(const std::vector<LightMapRect>& placed, uint32_t width, uint32_t height, uint32_t pageWidth,
                  uint32_t pageHeight, LightMapRect& out) {
    // Searches for a free place row by row: the candidate starts at the top left, jumps right past
    // whatever it hits, and drops to a lower row when the page's width runs out. On failure out is
    // left unchanged.
    LightMapRect c;
    c.x0 = 0;
    c.y0 = 0;
    c.x1 = int32_t(width) - 1;
    c.y1 = int32_t(height) - 1;
    if (width > pageWidth || height > pageHeight) return false;
    bool markSet = false;
    int32_t mark = 0;
    for (size_t i = 0; i < placed.size();) {
        const LightMapRect& r = placed[i];
        // The mark is the row just below the nearest bottom edge among the rectangles seen that
        // reach the candidate's row or lower, and so the next row worth trying.
        if (r.y1 >= c.y0 && (!markSet || r.y1 + 1 < mark)) {
            mark = r.y1 + 1;
            markSet = true;
        }
        if (Overlaps(r, c)) {
            // After the jump the candidate's right edge would be r.x1 + width. On a page 8 wide
            // with a rectangle over columns 0 to 4 and rows 0 to 2, a width of 4 gives 8, which is
            // too far, so the candidate restarts at column 0, row 3.
            if (uint32_t(r.x1) + width < pageWidth) {
                c.x0 = r.x1 + 1;
            } else {
                c.x0 = 0;
                c.y0 = mark;
                markSet = false;
                if (uint32_t(c.y0) + height - 1 >= pageHeight) return false;
            }
            c.x1 = c.x0 + int32_t(width) - 1;
            c.y1 = c.y0 + int32_t(height) - 1;
            // A moved candidate may hit rectangles that were already passed, so the scan begins
            // again.
            i = 0;
            continue;
        }
        ++i;
    }
    out = c;
    return true;
}

// On success the corners change from texels within the rectangle to fractions of the page. On
// failure they are left alone, so the caller can try another page with the same mapping.
bool PlacePageRect(LightMapPage& page, LightMapFaceMapping* mapping, uint32_t width, uint32_t height,
                   const uint32_t* texels) {
    uint32_t* pixels = PagePixels(page.texture);
    const uint32_t side = PageSide(page.texture);
    LightMapRect r;
    if (!pixels || !FindFreeRect(page.rects, width, height, kLightMapPageSide, kLightMapPageSide, r)) return false;
    // The search assumes a full-size page, so a page with a smaller bitmap is refused before
    // anything is written.
    if (uint32_t(r.x1) >= side || uint32_t(r.y1) >= side) return false;
    r.texels.assign(texels, texels + size_t(width) * height);
    // OptimizePage later writes through this pointer, so the face table it points into must stay
    // in place until then.
    r.mapping = mapping;
    CopyRectInto(pixels, side, r);
    for (int c = 0; c < 3; ++c) {
        // The corner already includes its half-texel offset: a rectangle at x0 = 10 with a corner
        // at 0.5 gives 10.5 divided by the page side.
        mapping->corners[c * 2] = (float(r.x0) + mapping->corners[c * 2]) / float(kLightMapPageSide);
        mapping->corners[c * 2 + 1] = (float(r.y0) + mapping->corners[c * 2 + 1]) / float(kLightMapPageSide);
    }
    page.rects.push_back(std::move(r));
    return true;
}

int32_t PlaceLightMapRect(LightMapPageSet& set, LightMapFaceMapping* mapping, uint32_t width, uint32_t height,
                          const uint32_t* texels) {
    // Only the last page is tried; earlier pages are never filled further, so page numbers already
    // returned stay valid.
    if (!set.pages.empty() && PlacePageRect(*set.pages.back(), mapping, width, height, texels))
        return int32_t(set.pages.size() - 1);
    auto page = std::make_unique<LightMapPage>();
    page->texture = CreateLightMapPage(kLightMapPageSide);
    set.pages.push_back(std::move(page));
    PlacePageRect(*set.pages.back(), mapping, width, height, texels);
    return int32_t(set.pages.size() - 1);
}

// Repacks one page from scratch, largest rectangles first, and moves the result to the smallest
// page reached by halving the side. Rectangles and face mappings change only once the new layout
// is known to fit and its page has pixels, so each early return leaves the page as it was.
void OptimizePage(LightMapPage& page) {
    std::vector<LightMapRect*> order;
    // These pointers lead into page.rects, so that vector must not grow or shrink while they are
    // in use.
    for (LightMapRect& r : page.rects) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const LightMapRect* a, const LightMapRect* b) {
        // With inclusive edges these are sizes minus one, which leaves the sorting order the same.
        const int32_t wa = a->x1 - a->x0, ha = a->y1 - a->y0, wb = b->x1 - b->x0, hb = b->y1 - b->y0;
        if (std::max(wa, ha) != std::max(wb, hb)) return std::max(wa, ha) > std::max(wb, hb);
        return wa + ha > wb + hb;
    });
    std::vector<LightMapRect> placed;
    std::vector<LightMapRect*> placedOf;
    int32_t X = 0, Y = 0;
    for (LightMapRect* r : order) {
        // Also sizes minus one, so adding them to a start gives the inclusive far edge.
        const int32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
        LightMapRect best;
        bool found = false;
        int32_t bestScore = 0;
        auto consider = [&](int32_t x0, int32_t y0) {
            LightMapRect c;
            c.x0 = x0;
            c.y0 = y0;
            c.x1 = x0 + w;
            c.y1 = y0 + h;
            for (const LightMapRect& q : placed)
                if (Overlaps(q, c)) return;
            // The score is the furthest right or bottom edge the layout would reach, so the place
            // that enlarges the square least wins, and the first one found wins a tie.
            const int32_t score = std::max(std::max(X, c.x1), std::max(Y, c.y1));
            if (!found || score < bestScore) {
                best = c;
                bestScore = score;
                found = true;
            }
        };
        if (placed.empty()) {
            consider(0, 0);
        } else {
            // Candidates lie right of and below each placed rectangle. The place under the one
            // that reaches lowest is always free, so some place is found every time.
            const size_t n = placed.size();
            for (size_t i = 0; i < n; ++i) {
                consider(placed[i].x1 + 1, placed[i].y0);
                consider(placed[i].x0, placed[i].y1 + 1);
            }
        }
        X = std::max(X, best.x1);
        Y = std::max(Y, best.y1);
        placed.push_back(best);
        placedOf.push_back(r);
    }
    uint32_t side = PageSide(page.texture);
    // Candidates are not limited to the page while packing, so the result is checked here instead.
    if (side == 0 || Y >= int32_t(side) || X >= int32_t(side)) return;
    while (side >= uint32_t(2 * X + 2) && side >= uint32_t(2 * Y + 2)) side /= 2;
    // The side was halved while both furthest edges still fitted the half: with X = 100 and Y =
    // 60, a side of 512 becomes 256, then 128, and stops there because 128 is less than 202.
    CTexture* texture = CreateLightMapPage(side);
    uint32_t* pixels = PagePixels(texture);
    if (!pixels) {
        delete texture;
        return;
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        LightMapRect& r = *placedOf[i];
        const LightMapRect& to = placed[i];
        if (r.mapping)
            for (int c = 0; c < 3; ++c) {
                float& u = r.mapping->corners[c * 2];
                float& v = r.mapping->corners[c * 2 + 1];
                // Turns the fraction back into texels of the old page, shifts it with its
                // rectangle and divides by the new side. Texel 10.5 in a rectangle moved from
                // column 10 to 0 becomes 0.5 / 128 on a page of side 128.
                u = (u * float(kLightMapPageSide) + float(to.x0 - r.x0)) / float(side);
                v = (v * float(kLightMapPageSide) + float(to.y0 - r.y0)) / float(side);
            }
        r.x0 = to.x0;
        r.y0 = to.y0;
        r.x1 = to.x1;
        r.y1 = to.y1;
        // The copy uses the texels kept in the rectangle, so the old bitmap is not needed.
        CopyRectInto(pixels, side, r);
    }
    // The page keeps its place in the instance's list; only its pixels are replaced.
    std::swap(page.texture->bitmap, texture->bitmap);
    page.texture->flags = texture->flags;
    // After the swap this deletes the old bitmap's holder, while the page's texture pointer stays
    // valid for others.
    delete texture;
}

// Lights the texels within the bounding box of a face's corners, given in texels of the target
// buffer. The buffer may be a lone rectangle during a bake or a whole page when relighting. Each
// texel averages samples * samples points, and the gathered list of the light list is replaced
// along the way.
void LightFaceTexels(CMeshInstance* instance, CLightList* lights, uint32_t face, uint32_t* texels, uint32_t width,
                     uint32_t height, const float corners[6], uint32_t samples) {
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || !lights || face >= mesh->GetFaceCount() || size_t(face) * 3 + 3 > mesh->faceIndices.size() ||
        samples == 0)
        return;
    const float u[3] = {corners[0], corners[2], corners[4]};
    const float v[3] = {corners[1], corners[3], corners[5]};
    // Two equal corners span no area to map from, so the texels stay as they are. This includes
    // faces whose rectangle was reduced to a single texel.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (u[i] == u[j] && v[i] == v[j]) return;

    const CXForm& world = instance->GetWorldTransform();
    CRigidVertexFetchInterface rigid(instance);
    // Falls back to the rigid fetch when the instance has no fetch of its own.
    CVertexFetchInterface& fetch = instance->vertexFetch ? *instance->vertexFetch : rigid;
    CVector3 P[3], N[3], Q[3];
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t vertex = mesh->faceIndices[size_t(face) * 3 + c];
        CVector3 local, normal;
        fetch.GetVertexPosition(vertex, local);
        P[c] = world.TransformPoint(local);
        fetch.GetLightNormal(mesh->faces[face].corners[c].lightNormal, normal);
        N[c] = world.RotateVector(normal);
        // Q holds the positions that are lit, while P supplies the geometry for finding the
        // nearest point on the face.
        instance->GetPushedVertexPosition(Q[c], vertex);
    }
    const int32_t xMin = int32_t(std::min({u[0], u[1], u[2]})), xMax = int32_t(std::max({u[0], u[1], u[2]}));
    const int32_t yMin = int32_t(std::min({v[0], v[1], v[2]})), yMax = int32_t(std::max({v[0], v[1], v[2]}));
    // (u, v) -> barycentric weights of corners 1 and 2.
    const float du1 = u[1] - u[0], dv1 = v[1] - v[0], du2 = u[2] - u[0], dv2 = v[2] - v[0];
    const float det = du1 * dv2 - du2 * dv1;
    // Corners on one line in texel space have no inverse mapping, and the divisions below would be
    // by zero.
    if (det == 0.0f) return;
    const CVector3 e1 = P[1] - P[0], e2 = P[2] - P[0];
    const CVector3 faceNormal = e1.Cross(e2);
    const float n2 = faceNormal.LengthSquared();

    // The box's limits are cut to the buffer, so a corner lying outside it cannot cause a write
    // beyond the texels.
    for (int32_t y = std::max(yMin, 0); y <= yMax && y < int32_t(height); ++y) {
        for (int32_t x = std::max(xMin, 0); x <= xMax && x < int32_t(width); ++x) {
            CVector3 sum;
            for (uint32_t i = 0; i < samples; ++i) {
                for (uint32_t j = 0; j < samples; ++j) {
                    // Samples sit at the centres of an even grid: with three per side they lie at
                    // 1/6, 1/2 and 5/6 of the texel.
                    const float su = float(x) + (float(i) + 0.5f) / float(samples) - u[0];
                    const float sv = float(y) + (float(j) + 0.5f) / float(samples) - v[0];
                    // Solves su = du1 * w1 + du2 * w2 and sv = dv1 * w1 + dv2 * w2 for the weights
                    // of corners 1 and 2; corner 0 has the remaining weight.
                    float w1 = (su * dv2 - sv * du2) / det;
                    float w2 = (du1 * sv - dv1 * su) / det;
                    CVector3 p = P[0] + e1 * w1 + e2 * w2;
                    if (w1 < 0.0f || w2 < 0.0f || w1 + w2 > 1.0f) {
                        // Outside: the nearest point on the nearest edge, the first edge on ties.
                        const CVector3 c01 = ClosestOnSegment(p, P[0], P[1]);
                        const CVector3 c12 = ClosestOnSegment(p, P[1], P[2]);
                        const CVector3 c20 = ClosestOnSegment(p, P[2], P[0]);
                        CVector3 best = c01;
                        float bestD = (c01 - p).LengthSquared();
                        if ((c12 - p).LengthSquared() < bestD) best = c12, bestD = (c12 - p).LengthSquared();
                        if ((c20 - p).LengthSquared() < bestD) best = c20;
                        p = best;
                        if (n2 > 0.0f) {
                            const CVector3 d = p - P[0];
                            // Recovers the weights of the moved point: with d = w1 * e1 + w2 * e2,
                            // the cross product of d and e2 is w1 times the face normal. A face
                            // without area skips this and relies on the clamping below.
                            w1 = d.Cross(e2).Dot(faceNormal) / n2;
                            w2 = e1.Cross(d).Dot(faceNormal) / n2;
                        }
                    }
                    if (w1 + w2 > 1.0f) {
                        // Projects the weights onto the edge where they sum to 1: 0.8 and 0.4
                        // become 0.7 and 0.3. This and the following clamps keep the interpolated
                        // position on the face despite rounding.
                        const float a = (1.0f + w1 - w2) * 0.5f, b = (1.0f - w1 + w2) * 0.5f;
                        w1 = a;
                        w2 = b;
                        if (w1 < 0.0f) w1 = 0.0f, w2 = 1.0f;
                        if (w2 < 0.0f) w2 = 0.0f, w1 = 1.0f;
                    }
                    if (w1 < 0.0f) w1 = 0.0f, w2 = std::min(w2, 1.0f);
                    if (w2 < 0.0f) w2 = 0.0f, w1 = std::min(w1, 1.0f);
                    const CVector3 at = Q[0] + (Q[1] - Q[0]) * w1 + (Q[2] - Q[0]) * w2;
                    // Blended normals get shorter than unit length, so they are scaled back; a
                    // zero normal is left as it is.
                    CVector3 normal = N[0] + (N[1] - N[0]) * w1 + (N[2] - N[0]) * w2;
                    const float len = normal.Length();
                    if (len > 0.0f) normal = normal * (1.0f / len);
                    // Lights are gathered for each sample as a box of a single point, so a light
                    // covering part of the face reaches just the samples inside its box. The
                    // influences must follow before the colours are summed.
                    lights->GatherLights(CBoundingBox(at, at), 0x1);
                    lights->ComputeInfluences(at, true, 0x10000400u);
                    CVector3 colour;
                    lights->SumLightColor(colour, normal, at);
                    // Each sample is cut to a whole number before adding, so a colour of 0.5
                    // counts as 128.
                    sum.x += float(int32_t(colour.x * kTexelLightScale));
                    sum.y += float(int32_t(colour.y * kTexelLightScale));
                    sum.z += float(int32_t(colour.z * kTexelLightScale));
                }
            }
            const int32_t n = int32_t(samples * samples);
            // Divides as integers and then clamps: nine samples of 1.0 add up to 2304, which gives
            // 256 and is stored as 255. Negative sums become 0.
            auto channel = [&](float s) { return uint32_t(std::clamp(int32_t(s) / n, 0, 255)); };
            // Alpha is always full, with red in bits 16 to 23, green in 8 to 15 and blue in the
            // lowest byte.
            texels[size_t(y) * width + size_t(x)] = 0xFF000000u | (channel(sum.x) << 16) | (channel(sum.y) << 8) | channel(sum.z);
        }
    }
}

// Lays the face's longest edge along the top row of a rectangle, puts the third corner on the
// bottom row, lights the texels and places them on a page. Returns the page number, which the
// caller stores in the mapping.
int32_t BakeFaceLightMap(CMeshInstance* instance, CLightList* lights, LightMapPageSet& set, uint32_t face,
                         float texelSize) {
    ShadedMesh* mesh = instance->mesh;
    const CXForm& world = instance->GetWorldTransform();
    CVector3 P[3];
    for (uint32_t c = 0; c < 3; ++c) P[c] = world.TransformPoint(mesh->GetFaceCornerPosition(face, c));
    float L[3];
    // Edge i runs from corner i to the next one. The small pad keeps each length above zero.
    for (int i = 0; i < 3; ++i) L[i] = (P[(i + 1) % 3] - P[i]).Length() + kEdgePad;
    int a = 0;
    for (int i = 1; i < 3; ++i)
        if (L[i] > L[a]) a = i;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const CVector3 ab = P[b] - P[a];
    const float ab2 = ab.LengthSquared();
    // How far along the longest edge the third corner's foot lies, from 0 to 1; Hd is the height
    // above that foot.
    const float t = ab2 > 0.0f ? std::clamp((P[c] - P[a]).Dot(ab) / ab2, 0.0f, 1.0f) : 0.0f;
    const float Hd = (P[a] + ab * t - P[c]).Length() + kEdgePad;
    auto side = [&](float length) {
        const float n = std::ceil(length / texelSize);
        // Written as a negated comparison so that a value that is not a number also ends up at the
        // smallest side. An edge of 10 units with a texel size of 1 gives 11 texels, because the
        // pad lifts it just over 10.
        if (!(n > float(kMinRectSide))) return kMinRectSide;
        return n > float(kMaxRectSide) ? kMaxRectSide : uint32_t(n);
    };
    uint32_t W = side(L[a]), H = side(Hd);
    std::vector<uint32_t> texels(size_t(W) * H, 0xFFFFFFFFu);
    LightMapFaceMapping& mapping = instance->lightMapFaces[face];
    // Corners are put at texel centres, half a texel inside the rectangle. With W = 11 and t = 0.5
    // the third corner lies at 5.5, between 0.5 and 10.5.
    mapping.corners[a * 2] = 0.5f;
    mapping.corners[a * 2 + 1] = 0.5f;
    mapping.corners[b * 2] = float(W) - 0.5f;
    mapping.corners[b * 2 + 1] = 0.5f;
    mapping.corners[c * 2] = std::floor(float(W - 1) * t + 0.5f) + 0.5f;
    mapping.corners[c * 2 + 1] = float(H) - 0.5f;
    LightFaceTexels(instance, lights, face, texels.data(), W, H, mapping.corners, kBakeSamples);
    // A rectangle of one colour is stored as a single texel with all three corners at its centre,
    // which saves page space for evenly lit faces.
    if (std::all_of(texels.begin(), texels.end(), [&](uint32_t x) { return x == texels[0]; })) {
        for (float& k : mapping.corners) k = 0.5f;
        W = H = 1;
    }
    return PlaceLightMapRect(set, &mapping, W, H, texels.data());
}

// Bakes every face of one instance into the shared page set. The instance's old maps are released
// first, so a caller cannot read them after this starts.
void BakeInstanceLightMaps(CMeshInstance* instance, CLightList* lights, LightMapPageSet& set, float texelSize) {
    if (!instance || !instance->mesh || !lights) return;
    lights->GatherAll();
    lights->TransformGatheredToLocal(instance->GetWorldTransform());
    ReleaseInstanceLightMaps(instance);
    ShadedMesh* mesh = instance->mesh;
    const uint32_t F = mesh->GetFaceCount();
    EnsureFaceTable(instance);
    for (uint32_t f = 0; f < F; ++f) {
        const uint32_t slot = mesh->faces[f].materialSlot;
        if (slot != 0xFFFFFFFFu && slot < mesh->textures.size() && mesh->textures[slot]) {
            CTexture* texture = mesh->textures[slot];
            // The flags tested next come with the texture, so one that has neither pixels nor a
            // device texture is loaded first.
            if (!texture->bitmap || (!texture->bitmap->HasPixels() && !texture->bitmap->deviceTexture))
                texture->Load(nullptr, true);
            // Faces skipped here keep page -1 from the new table and take no room on a page.
            if (texture->flags & kUnlitTexture) continue;
        }
        // Reports at faces 127, 255 and so on, so small meshes print nothing.
        if (f % kProgressEvery == kProgressEvery - 1) {
            char text[64];
            std::snprintf(text, sizeof text, "Now processing %i//%i. \n", int(f), int(F));
            DebugPrintf("%s", text);
            SetTitle(text);
        }
        instance->lightMapFaces[f].page = BakeFaceLightMap(instance, lights, set, f, texelSize);
    }
}

// Carries on after a failed page so that the others are still written, and reports failure at the
// end. The set is emptied either way; an empty set counts as success.
bool SaveLightMapPages(LightMapPageSet& set, const std::string& base) {
    bool ok = true;
    for (size_t i = 0; i < set.pages.size(); ++i) {
        CTexture* page = set.pages[i]->texture;
        const std::string lit = LightMapPageName(base, uint32_t(i), "lit");
        if (!page || !page->SaveToFile(lit, false)) ok = false;
        if (!page || !page->SaveTarga(LightMapPageName(base, uint32_t(i), "tga"), false)) ok = false;
    }
    set.pages.clear();
    return ok;
}

bool GenerateLightMaps(CMeshInstance* instance, CRenderer* renderer, float texelSize, const char* baseName) {
    if (!instance || !renderer || !renderer->lights || !(texelSize > 0.0f)) return false;
    CMeshInstance* root = instance->GetLodRoot();
    std::vector<CMeshInstance*> tree;
    WalkLightMapTree(instance, [&](CMeshInstance* node) { tree.push_back(node); });
    // All meshes are checked before the first is baked, so a refusal leaves the maps of the whole
    // tree untouched.
    for (CMeshInstance* node : tree)
        if (node->mesh && node->mesh->GetFaceCount() > kMaxLightMappedFaces) {
            DebugPrintf("Light-mapped mesh %s has %u faces; at most %u can be drawn with light maps\n",
                        node->mesh->fileName.c_str(), node->mesh->GetFaceCount(), kMaxLightMappedFaces);
            return false;
        }

    LightMapPageSet set;
    for (CMeshInstance* node : tree) {
        if (!node->mesh) continue;
        // Level-of-detail meshes get texels twice as large: at a texel size of 0.5 a 10 unit edge
        // takes 21 texels normally and 11 here.
        const float size = (node->mesh->flags & MeshFlags::LevelOfDetail) ? texelSize * 2.0f : texelSize;
        BakeInstanceLightMaps(node, renderer->lights, set, size);
        CutSectionsByLightMapPage(node);
    }
    DebugPrintf("Optimizing Rects in Texture! \n");
    SetTitle("Optimizing Rects in Texture! \n");
    // Only the last page can be part empty at its end without being closed by a later one. This
    // must come before the image is built, because it rewrites the corner fractions.
    if (!set.pages.empty()) OptimizePage(*set.pages.back());

    platform::ByteWriter image;
    for (CMeshInstance* node : tree) {
        const uint32_t F = node->mesh ? node->mesh->GetFaceCount() : 0;
        image.F32(kLightMapFileVersion);
        image.I32(int32_t(F));
        image.I32(int32_t(set.pages.size()));
        for (uint32_t f = 0; f < F; ++f) {
            const LightMapFaceMapping& m = node->lightMapFaces[f];
            for (float c : m.corners) image.F32(c);
            image.I32(m.page);
            // The corner positions are stored with each record so that loading can tell whether
            // the mesh still has this face.
            for (uint32_t c = 0; c < 3; ++c) {
                const CVector3 p = node->mesh->GetFaceCornerPosition(f, c);
                image.F32(p.x);
                image.F32(p.y);
                image.F32(p.z);
            }
        }
        if (node->mesh) RegroupFaceGroupsByLightMapPage(node);
    }
    const std::string base = LightMapBaseName(root, baseName);
    // Has to precede saving, which empties the set. The maps are therefore in use in memory even
    // when writing the files fails.
    for (const auto& page : set.pages) root->lightMapPages.push_back(page->texture);
    // Files are replaced whole or not at all; without all its pages the face file is not written.
    const bool ok = SaveLightMapPages(set, base);
    const std::string fileName = base + "_lightmaps.bin";
    if (!ok) return false;
    if (!platform::WriteWholeFile(fileName, image.Buffer())) {
        DebugPrintf("Error Creating File: '%s' - Check Path and File Attributes!\n", fileName.c_str());
        return false;
    }
    return true;
}

// Lights one face again directly in its page, without moving its rectangle. Faces without a page,
// or with a number beyond the loaded pages, are left alone.
void RelightFaceTexels(CMeshInstance* instance, uint32_t face, CLightList* lights, uint32_t samples) {
    if (!instance || !instance->lightMapFaces || !instance->mesh || face >= instance->mesh->GetFaceCount()) return;
    CMeshInstance* root = instance->GetLodRoot();
    const LightMapFaceMapping& m = instance->lightMapFaces[face];
    if (m.page < 0 || size_t(m.page) >= root->lightMapPages.size()) return;
    CTexture* page = root->lightMapPages[size_t(m.page)];
    uint32_t* pixels = PagePixels(page);
    if (!pixels) return;
    const uint32_t side = PageSide(page);
    float corners[6];
    // Scales by the page's real side, since the last page may have been made smaller than the
    // others.
    for (int k = 0; k < 6; ++k) corners[k] = m.corners[k] * float(side);
    instance->SetDrawnLod(instance);
    LightFaceTexels(instance, lights, face, pixels, side, side, corners, samples);
    instance->SetDrawnLod(instance->lodParent);
    // Marks the bitmap as changed now that its pixels have been written in place.
    page->bitmap->flags |= BitmapFlags::Dirty;
}

// Deletes the pages listed on this instance. As the list is kept on the LOD root, releasing the
// root takes the pages away from the whole tree, while releasing another node normally drops just
// its own face table.
void ReleaseInstanceLightMaps(CMeshInstance* instance) {
    if (!instance) return;
    for (CTexture* page : instance->lightMapPages) delete page;
    instance->lightMapPages.clear();
    instance->lightMapFaces.reset();
    // The device's buffers carry the old coordinates and sections.
    instance->deviceData.reset();
}

// Returns null on every call, so callers have to manage without such a space, and the function
// below has nothing to free.
CDynamicLightMapSpace* GetDynamicLightMapSpace() { return nullptr; }

void FreeDynamicLightMapSpace() {}
