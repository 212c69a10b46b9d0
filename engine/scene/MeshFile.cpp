/*
 * Converts a ShadedMesh to and from its binary image. Reader takes the header first, sizes the
 * tables by its counts and then reads the optional parts that flags and presence words announce;
 * nothing in the image is labelled, so the order of the calls is the format. The first bad value
 * ends the read with a reason, and the mesh may be partly filled by then. Write emits the same
 * sequence in the current version and pads tables that are too short, so the counts in its header
 * hold. A change to one side needs the same change on the other.
 */
#include "engine/scene/MeshFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/VectorBytes.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "platform/ByteStream.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kNameBytes = 32;
constexpr size_t kLegacyNameBytes = 32;
constexpr size_t kArchiveNameBytes = 64;
constexpr size_t kAttachPointBytes = 56;
constexpr size_t kXFormBytes = 48;
constexpr size_t kPatchTileBytes = 28;
constexpr size_t kPatchRecordBytes = 52;
constexpr size_t kPatchEntryBytes = 36;
constexpr size_t kPatchEntryBoundsAt = 40;  // words 10 and 11 of a record

using platform::ByteReader;
using platform::ByteWriter;

// Fails the reader unless count records of each bytes are there, so no table is made larger
// than the image could fill.
bool Fits(ByteReader& in, uint64_t count, uint64_t each) {
    // Divides instead of multiplying, so a huge count cannot overflow. With 100 bytes left and 12
    // per record, 8 records pass and 9 fail.
    if (each && count > in.Remaining() / each) {
        in.Fail();
        return false;
    }
    return true;
}

template <typename T>
const T& At(const std::vector<T>& v, size_t i) {
    // Static, so the reference stays valid after the return. Write relies on it to fill up tables
    // shorter than their count.
    static const T blank{};
    return i < v.size() ? v[i] : blank;
}

// Counts as the file states them. The checks use these and not the mesh, whose own fields are set
// only once the ranges have been tested.
struct Header {
    uint32_t version, faces, vertices, texCoords, lightNormals, attachPoints, children, frames, textures, slots;
    uint32_t stripPresence, smoothingPresence, faceNormalPresence;
};

// Serves one image. Parts the image does not contain are left as they were in the mesh, so the
// mesh has to come in empty.
class Reader {
public:
    Reader(ShadedMesh& mesh, const uint8_t* image, size_t size) : m(mesh), in(image, size) {}

    MeshFile::ReadResult Run() {
        // Stops at the first step that fails. Later steps depend on what earlier ones checked,
        // such as the bone count for the bindings.
        if (!ReadHeader() || !ReadGeometry() || !ReadLightNormals() || !ReadStripsAndGroups() ||
            !ReadAttachPoints() || !ReadChildrenAndTextures() || !ReadTail())
            return Failed();
        result.ok = true;
        return std::move(result);
    }

private:
    bool Refuse(const char* why) {
        // Keeps the first reason, since later failures tend to follow from it. Failing the reader
        // too makes any later Ok test false.
        if (result.error.empty()) result.error = why;
        in.Fail();
        return false;
    }
    MeshFile::ReadResult Failed() {
        // No reason was recorded, so a step ended only because the reader ran out of bytes.
        if (result.error.empty()) result.error = "file cut short";
        result.ok = false;
        return std::move(result);
    }

    bool ReadHeader() {
        // The reads below take 240 bytes in all. Testing the whole header once is what lets the
        // name be used without a null check.
        if (!in.Has(ShadedMesh::kHeaderBytes)) return Refuse("file shorter than its header");
        h.version = in.U32();
        h.faces = in.U32();
        h.vertices = in.U32();
        in.Skip(20);  // current-frame arrays and adjacency
        m.centre = ReadVector(in);
        m.bounds.minimum = ReadVector(in);
        m.bounds.maximum = ReadVector(in);
        m.boundingRadius = in.F32();
        m.centreRadius = in.F32();
        m.flags = in.U32();
        const uint8_t* name = in.Take(kNameBytes);
        // A name of the full 32 bytes has no terminator, so the length is bounded by the field.
        m.name.assign(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), kNameBytes));
        in.Skip(4);
        h.texCoords = in.U32();
        in.Skip(4);
        h.lightNormals = in.U32();
        in.Skip(12);
        h.stripPresence = in.U32();
        h.smoothingPresence = in.U32();
        h.attachPoints = in.U32();
        in.Skip(24);
        h.children = in.U32();
        in.Skip(16);  // child tables, parent and material owner stay as they are
        h.frames = in.U32();
        in.Skip(8);
        h.faceNormalPresence = in.U32();
        in.Skip(8);
        h.textures = in.U32();
        in.Skip(8);
        h.slots = in.U32();
        in.Skip(4);

        // The bounds place the mesh in the world's octree and level: a NaN there files it nowhere.
        if (!IsFinite(m.centre) || !IsFinite(m.bounds.minimum) || !IsFinite(m.bounds.maximum) ||
            !std::isfinite(m.boundingRadius) || !std::isfinite(m.centreRadius))
            return Refuse("bounds are not numbers");
        m.version = h.version;
        if (h.version != ShadedMesh::kVersion) {
            DebugPrintf("Updating Mesh Version from %d to %d\n", int(h.version), int(ShadedMesh::kVersion));
            // Has to follow the reading of the flags word, which would overwrite the mark.
            m.flags |= MeshFlags::Modified;
            m.version = ShadedMesh::kVersion;
        }
        // A mesh without frames would have no current positions. The upper limits here also keep
        // the products of count and frames small.
        if (h.frames == 0 || h.frames > MeshFile::kMaxFrames) return Refuse("frame count out of range");
        if (h.vertices > MeshFile::kMaxVertices) return Refuse("more vertices than 16-bit indices reach");
        if (h.children > MeshFile::kMaxChildren) return Refuse("too many child meshes");
        if (h.textures > MeshFile::kMaxTextures || h.slots > MeshFile::kMaxTextures)
            return Refuse("texture count out of range");
        m.frameCount = h.frames;
        m.currentFrame = 0;
        m.textureCount = h.textures;
        m.slotCount = h.slots;
        return in.Ok();
    }

    bool ReadGeometry() {
        const uint32_t F = h.faces, V = h.vertices, N = h.frames;
        if (!Fits(in, F, 6)) return Refuse("face table runs past the end");
        // Sized by the header and not by appending, so later code can count on three indices per
        // face.
        m.faceIndices.resize(size_t(F) * 3);
        for (uint16_t& i : m.faceIndices) {
            i = in.U16();
            // After this, code can index the vertices by any face corner without a test. A file
            // with faces but no vertices is refused here as well.
            if (i >= V) return Refuse("face names a vertex out of range");
        }
        // Widened before multiplying, as the product of two 32-bit counts could wrap to a small
        // number and pass.
        if (!Fits(in, uint64_t(V) * N, 12)) return Refuse("positions run past the end");
        if (!ReadFrames(m.vertices, m.framePositions, V, N)) return Refuse("a position is not a number");
        // 40 bytes are the slot and three corners of three words: 4 + 3 * 12.
        if (!Fits(in, F, 40)) return Refuse("face records run past the end");
        m.faces.resize(F);
        for (MeshFace& f : m.faces) {
            f.materialSlot = in.U32();
            // kNone is a legal slot and means that the face has no material.
            if (f.materialSlot != kNone && f.materialSlot >= h.slots) return Refuse("face names a material slot out of range");
            for (MeshCorner& c : f.corners) {
                c.textureCoord = in.U32();
                c.lightNormal = in.U32();
                const uint32_t colour = in.U32();
                c.colour = CColor::FromArgb(colour);
                // In a file without light normals the corners keep whatever index they carry, so
                // the table must be tested for being empty before a corner's index is used.
                if (h.lightNormals && c.lightNormal != kNone && c.lightNormal >= h.lightNormals)
                    return Refuse("corner names a light normal out of range");
            }
        }
        if (!Fits(in, h.texCoords, 8)) return Refuse("texture coordinates run past the end");
        m.textureCoords.resize(size_t(h.texCoords) * 2);
        for (float& t : m.textureCoords) t = in.F32();
        // An index out of range is not refused like the others but moved to coordinate 0.
        for (MeshFace& f : m.faces)
            for (MeshCorner& c : f.corners)
                if (c.textureCoord >= h.texCoords) c.textureCoord = 0;
        // With no coordinates at all, a single (0, 0) pair gives the index 0 set above something
        // to refer to.
        if (F && !h.texCoords) m.textureCoords.assign(2, 0.0f);
        if (h.faceNormalPresence) {
            if (!Fits(in, uint64_t(F) * N, 12)) return Refuse("face normals run past the end");
            if (!ReadFrames(m.faceNormals, m.frameFaceNormals, F, N)) return Refuse("a face normal is not a number");
        }
        return in.Ok();
    }

    // Frame 0 into the current array, every frame into the frame array of an animated mesh; false
    // when a vector is not made of numbers.
    bool ReadFrames(std::vector<CVector3>& current, std::vector<CVector3>& all, uint32_t count, uint32_t frames) {
        // Stays empty for a mesh of one frame; the current array is then the only copy.
        all.clear();
        bool finite = true;
        auto read = [&](CVector3& v) {
            v = ReadVector(in);
            finite = finite && IsFinite(v);
        };
        if (frames > 1) {
            all.resize(size_t(count) * frames);
            for (CVector3& v : all) read(v);
            // Frame 0 matches the currentFrame of 0 set with the header.
            current.assign(all.begin(), all.begin() + count);
        } else {
            current.resize(count);
            for (CVector3& v : current) read(v);
        }
        return finite;
    }

    bool ReadLightNormals() {
        const uint32_t L = h.lightNormals, F = h.faces, N = h.frames;
        if (!L) return true;
        if (!Fits(in, L, 12)) return Refuse("light normals run past the end");
        m.lightNormals.resize(L);
        for (MeshLightNormal& n : m.lightNormals) {
            n.vertex = in.U32();
            n.first = in.U32();
            n.end = in.U32();
            // The end is exclusive and may equal the corner count, while a corner id may not: with
            // 2 faces an end of 6 is valid and the highest id is 5.
            if (n.vertex >= h.vertices || n.first > n.end || n.end > uint64_t(F) * 3)
                return Refuse("light normal out of range");
        }
        if (!Fits(in, F, 12)) return Refuse("corner list runs past the end");
        m.cornerList.resize(size_t(F) * 3);
        for (uint32_t& c : m.cornerList) {
            c = in.U32();
            if (c >= uint64_t(F) * 3) return Refuse("corner list names a corner out of range");
        }
        // The flag decides the element size, 2 or 12 bytes, so a wrong flag would shift everything
        // behind this table.
        if (m.flags & MeshFlags::IndexedLightNormals) {
            if (!Fits(in, uint64_t(L) * N, 2)) return Refuse("light-normal indices run past the end");
            m.lightNormalIndices.resize(size_t(L) * N);
            for (uint16_t& i : m.lightNormalIndices) i = in.U16();
        } else {
            if (!Fits(in, uint64_t(L) * N, 12)) return Refuse("light-normal vectors run past the end");
            // The mesh stores indices only. Full vectors go back in the result, and the caller has
            // to convert them.
            result.legacyLightNormals = true;
            result.legacyLightVectors.resize(size_t(L) * N);
            for (CVector3& v : result.legacyLightVectors)
                if (!IsFinite(v = ReadVector(in))) return Refuse("a light normal is not a number");
        }
        return in.Ok();
    }

    bool ReadStripsAndGroups() {
        if (h.stripPresence) {
            auto groups = std::make_unique<PartialRenderGroups>();
            if (!groups->Read(in)) return Refuse("face groups damaged");
            // The groups refer to faces, so a set made for another face count is refused before
            // the mesh takes it.
            if (groups->faceCount != h.faces) return Refuse("face groups do not match the faces");
            m.strips = std::move(groups);
        }
        if (h.smoothingPresence) {
            if (!Fits(in, h.faces, 4)) return Refuse("smoothing groups run past the end");
            m.smoothingGroups.resize(h.faces);
            for (uint32_t& g : m.smoothingGroups) g = in.U32();
        }
        return in.Ok();
    }

    bool ReadAttachPoints() {
        const uint32_t A = h.attachPoints;
        // Each point needs at least its placement, id and data length (48 + 4 + 4) and one word in
        // the table of animated points. The data itself comes on top and is checked point by
        // point.
        if (!Fits(in, A, kAttachPointBytes + 4)) return Refuse("attach points run past the end");
        m.attachPoints.assign(A, MeshAttachPoint());
        for (MeshAttachPoint& p : m.attachPoints) {
            p.xform = ReadXForm(in);
            if (!IsFinite(p.xform)) return Refuse("an attach point's placement is not a number");
            p.id = in.U32();
            const uint32_t length = in.U32();
            const uint8_t* blob = in.Take(length);
            if (!blob) return Refuse("attach-point data runs past the end");
            p.SetBlob(blob, length);
        }
        // The words of all points come before the first frame placement, so they are collected
        // first and the frames read in a second pass.
        std::vector<uint32_t> animated(A);
        for (uint32_t& a : animated) a = in.U32();
        for (uint32_t i = 0; i < A && in.Ok(); ++i) {
            if (!animated[i]) continue;
            if (!Fits(in, h.frames, kXFormBytes)) return Refuse("attach-point frames run past the end");
            m.attachPoints[i].frameXForms.resize(h.frames);
            for (CXForm& x : m.attachPoints[i].frameXForms)
                if (!IsFinite(x = ReadXForm(in))) return Refuse("an attach point's placement is not a number");
        }
        return in.Ok();
    }

    bool ReadChildrenAndTextures() {
        const uint32_t C = h.children;
        if (!Fits(in, C, 4)) return Refuse("child table runs past the end");
        // The image says only where the children are attached. The pointers stay null here.
        m.children.assign(C, nullptr);
        m.childAttachPoints.resize(C);
        for (uint32_t& a : m.childAttachPoints) {
            // kNone stands for a child without an attach point.
            a = in.U32();
            if (a != kNone && a >= h.attachPoints) return Refuse("child placed at an attach point out of range");
        }
        // A child mesh uses the texture tables of its owner, so its own are not sized and the
        // names in its image are passed over. The length of that stretch comes from the owner's
        // textureCount, so the owner must have been read before its children.
        ShadedMesh* owner = m.MaterialOwner();
        const bool child = owner != &m;
        if (!child) {
            m.textureObjects.assign(h.textures, nullptr);
            m.textures.assign(h.slots, nullptr);
        }
        if (m.flags & MeshFlags::TextureArchive) {
            // Taken for a child too, although it keeps nothing, because the bytes have to be
            // consumed.
            const uint8_t* name = in.Take(kArchiveNameBytes);
            if (!name) return Refuse("archive name runs past the end");
            if (!child)
                m.archiveName.assign(reinterpret_cast<const char*>(name),
                                     strnlen(reinterpret_cast<const char*>(name), kArchiveNameBytes - 1));
        } else if (!child) {
            if (!Fits(in, h.textures, kLegacyNameBytes)) return Refuse("texture names run past the end");
            m.legacyTextureNames.resize(h.textures);
            for (std::string& n : m.legacyTextureNames) n = in.FixedString(kLegacyNameBytes);
        } else if (!in.Skip(size_t(owner->textureCount) * kLegacyNameBytes)) {
            return Refuse("texture names run past the end");
        }
        return in.Ok();
    }

    bool ReadVertexNormalsAndCoverage() {
        // These tables have no count of their own: the flag says that they exist, and the header
        // gives their size.
        if (m.flags & MeshFlags::VertexNormals) {
            if (!Fits(in, uint64_t(h.vertices) * h.frames, 2)) return Refuse("vertex normals run past the end");
            m.vertexNormalIndices.resize(size_t(h.vertices) * h.frames);
            for (uint16_t& i : m.vertexNormalIndices) i = in.U16();
        }
        if (m.flags & MeshFlags::TextureCoverage) {
            if (!Fits(in, h.slots, 4)) return Refuse("texture coverage runs past the end");
            m.coverage.resize(h.slots);
            for (float& c : m.coverage) c = in.F32();
        }
        return in.Ok();
    }

    bool ReadPatch() {
        // Held locally until everything has been checked, so a refusal on the way frees it.
        auto patch = std::make_unique<MeshPatch>();
        patch->firstWord = in.U32();
        patch->box.minimum = ReadVector(in);
        patch->box.maximum = ReadVector(in);
        if (!IsFinite(patch->box.minimum) || !IsFinite(patch->box.maximum)) return Refuse("patch bounds are not numbers");
        // The four counts precede all four tables. That is why a tile's item can be checked
        // against R before the items are read.
        const uint32_t P = in.U32(), Q = in.U32(), R = in.U32(), W = in.U32();
        if (!in.Ok() || !Fits(in, P, 20)) return Refuse("patch vertices run past the end");
        patch->vertices.resize(P);
        for (MeshPatchVertex& v : patch->vertices) {
            v.position = ReadVector(in);
            v.u = in.F32();
            v.v = in.F32();
            if (!IsFinite(v.position)) return Refuse("a patch position is not a number");
        }
        if (!Fits(in, Q, kPatchTileBytes)) return Refuse("patch tiles run past the end");
        patch->tiles.resize(Q);
        for (MeshPatchTile& t : patch->tiles) {
            t.firstVertex = in.U32();
            t.rowWidth = in.U16();
            t.flags = in.U8();
            t.neighbourEdges = in.U8();
            for (uint16_t& n : t.neighbours) n = in.U16();
            for (uint8_t& l : t.levels) l = in.U8();
            t.materialSet = in.I16();
            for (uint8_t& b : t.bendAngles) b = in.U8();
            // Fills the tile up to its 28 bytes; Write puts two zeros here.
            in.Skip(2);
            // A negative number means that the tile names no item.
            if (t.materialSet >= 0 && uint32_t(t.materialSet) >= R) return Refuse("patch tile names an item out of range");
            // This is the last vertex of a 4 by 4 block whose rows lie rowWidth apart. With
            // firstVertex 0 and rowWidth 4 it is vertex 15, so P has to be at least 16.
            if (uint64_t(t.firstVertex) + uint64_t(t.rowWidth) * 3 + 3 >= uint64_t(P))
                return Refuse("patch tile reaches past its control vertices");
            // 0xFFFE and 0xFFFF do not name a tile and pass unchecked.
            for (uint16_t n : t.neighbours)
                if (n < 0xFFFE && n >= Q) return Refuse("patch tile names a neighbour out of range");
        }
        if (!Fits(in, R, 8)) return Refuse("patch items run past the end");
        patch->materialSets.resize(R);
        for (MeshPatchMaterialSet& s : patch->materialSets) {
            s.carried = in.U16();
            for (uint16_t& slot : s.textureSlots) {
                slot = in.U16();
                // 0xFFFF marks an unused slot.
                if (slot != 0xFFFF && slot >= h.slots) return Refuse("patch item names a material slot out of range");
            }
        }
        if (!Fits(in, W, kPatchRecordBytes)) return Refuse("patch records run past the end");
        m.patchRecords.resize(W);
        for (MeshPatchRecord& r : m.patchRecords) {
            // The entries of the records before may have used up what the count check left.
            const uint8_t* head = in.Take(kPatchRecordBytes);
            if (!head) return Refuse("patch records run past the end");
            // A second reader over the head alone leaves the position of the main one behind the
            // record, where the entries start.
            ByteReader words(head, kPatchRecordBytes);
            words.Seek(kPatchEntryBoundsAt);
            const uint32_t begin = words.U32(), end = words.U32();
            // Only the distance between the bounds counts. Bounds of 1000 and 1072 give 72 bytes,
            // two entries of 36; a distance that is not a multiple of 36 is refused.
            if (end < begin || (end - begin) % kPatchEntryBytes) return Refuse("patch record entry bounds damaged");
            const uint8_t* entries = in.Take(end - begin);
            if (!entries) return Refuse("patch record entries run past the end");
            r.head.assign(head, head + kPatchRecordBytes);
            r.entries.assign(entries, entries + (end - begin));
        }
        // The mesh holds the patch by raw pointer and takes it over here, after the last check.
        m.patch = patch.release();
        return in.Ok();
    }

    // The older skeleton layout has the bone count first and 20-byte influences.
    bool ReadSkeleton(bool currentLayout) {
        auto s = std::make_unique<CSkeletonData>();
        const auto format = currentLayout ? CSkeletonData::Format::Current : CSkeletonData::Format::Older;
        // Null means success, otherwise the text is the reason.
        if (const char* why = s->Read(in, format)) return Refuse(why);
        m.skeleton = std::move(s);
        // The older skeleton is written back in the current layout.
        if (!currentLayout) m.flags |= MeshFlags::Modified;
        return in.Ok();
    }

    bool ReadSections() {
        auto s = std::make_unique<VertexBufferSectionTable>();
        const uint32_t a = in.U32(), b = in.U32(), c = in.U32(), d = in.U32();
        // The sum is made in 64 bits so that three large counts cannot wrap. The indices are
        // checked separately because they are 2 bytes wide.
        if (!in.Ok() || !Fits(in, uint64_t(a) + b + c, 4)) return Refuse("vertex-buffer sections run past the end");
        s->faceStarts.resize(a);
        s->vertexStarts.resize(b);
        s->vertices.resize(c);
        for (auto* table : {&s->faceStarts, &s->vertexStarts, &s->vertices})
            for (uint32_t& w : *table) w = in.U32();
        if (!Fits(in, d, 2)) return Refuse("vertex-buffer sections run past the end");
        s->indices.resize(d);
        for (uint16_t& w : s->indices) w = in.U16();
        // The tables must be complete before Check judges their contents.
        if (!in.Ok()) return false;
        if (const char* why = s->Check(h.faces)) return Refuse(why);
        m.sections = std::move(s);
        return true;
    }

    bool ReadBoneBinding() {
        const uint32_t A = h.attachPoints;
        if (!(m.flags & MeshFlags::BoneBinding)) {
            // One entry per attach point exists either way, so the table can be indexed like the
            // attach points.
            m.boneBinding.assign(A, kNone);
            return true;
        }
        if (!Fits(in, A, 4)) return Refuse("bone binding runs past the end");
        // Needs the skeleton read before it. Without one the count is 0 and only kNone is
        // accepted.
        const uint32_t bones = m.skeleton ? m.skeleton->BoneCount() : 0;
        m.boneBinding.resize(A);
        for (uint32_t& b : m.boneBinding) {
            b = in.U32();
            if (b != kNone && b >= bones) return Refuse("attach point bound to a bone out of range");
        }
        return in.Ok();
    }

    // ReadTail may run this twice over the same bytes. A member that is filled in here must
    // therefore also be cleared in Restart.
    bool ReadSkeletonAndRest(bool currentLayout) {
        if ((m.flags & MeshFlags::Skeleton) && !ReadSkeleton(currentLayout)) return false;
        if ((m.flags & MeshFlags::VertexBufferSections) && !ReadSections()) return false;
        return ReadBoneBinding();
    }

    // The parts up to the animation have a single reading. From the skeleton on, the layout may
    // have to be found by trying both.
    bool ReadTail() {
        if (!ReadVertexNormalsAndCoverage()) return false;
        if ((m.flags & MeshFlags::Patch) && !ReadPatch()) return false;
        if (m.flags & MeshFlags::Animation) {
            m.animation = std::make_unique<MeshAnimationData>();
            if (!m.animation->Read(in)) return Refuse("animation block damaged");
        }
        // A first skeleton word of 100 is either the current layout's mark or an older skeleton of
        // exactly 100 bones: take the reading that parses and ends with the image, else one that parses.
        ByteReader peek(in.Here(), in.Remaining());
        const bool marked = (m.flags & MeshFlags::Skeleton) && peek.U32() == CSkeletonData::kCurrentFormat;
        // Without a skeleton the layout makes no difference, and any other first word is the bone
        // count of the older layout.
        if (!marked) return ReadSkeletonAndRest(false);
        // A copy of the reader holds both its position and its state, so going back also undoes a
        // failure.
        const ByteReader start = in;
        const bool currentOk = ReadSkeletonAndRest(true);
        // Parsing and ending exactly with the image settles it; the older layout is not tried.
        if (currentOk && in.Remaining() == 0) return true;
        const std::string currentError = result.error;
        Restart(start);
        // The older reading wins if it ends exactly, or if it parses where the current one did
        // not.
        if (ReadSkeletonAndRest(false) && (in.Remaining() == 0 || !currentOk)) return true;
        if (!currentOk) {
            // The mark says current: its reason is the one to report.
            result.error = currentError;
            return false;
        }
        // The current layout parsed with bytes left over and the older one did no better. The
        // older attempt replaced its results, so they are read once more.
        Restart(start);
        return ReadSkeletonAndRest(true);
    }

    void Restart(const ByteReader& at) {
        in = at;
        // Refuse keeps the first reason, so one left from the earlier attempt would hide the next.
        result.error.clear();
        m.skeleton.reset();
        m.sections.reset();
        m.boneBinding.clear();
    }

    ShadedMesh& m;
    ByteReader in;
    Header h{};
    MeshFile::ReadResult result;
};

void WriteFrames(ByteWriter& out, const std::vector<CVector3>& current, const std::vector<CVector3>& all,
                 uint32_t count, uint32_t frames, uint32_t currentFrame) {
    // The selected frame is taken from the current array, which therefore wins if the two differ.
    // A frame array that is too short falls back to it as well: with 10 vertices and 20 stored
    // positions, frame 2 would need 30 and repeats the current ones.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t i = 0; i < count; ++i) {
            if (f == currentFrame || all.size() < size_t(f + 1) * count)
                WriteVector(out, At(current, i));
            else
                WriteVector(out, all[size_t(f) * count + i]);
        }
}

void WriteName(ByteWriter& out, const std::string& name, size_t bytes) {
    // A name that fills the field gets no terminator, which the bounded length in ReadHeader
    // allows for.
    const size_t n = std::min(name.size(), bytes);
    out.Bytes(name.data(), n);
    out.Zeros(bytes - n);
}

// The presence bits of the sub-records follow what the mesh holds.
uint32_t FileFlags(const ShadedMesh& m) {
    // A stale bit would make the reader expect a part that Write leaves out, so these four are set
    // afresh. The other bits stay, and Write emits the tables they announce even if it has to pad
    // them.
    uint32_t f = m.flags & ~(MeshFlags::Patch | MeshFlags::Animation | MeshFlags::Skeleton |
                             MeshFlags::VertexBufferSections);
    if (m.patch) f |= MeshFlags::Patch;
    if (m.animation) f |= MeshFlags::Animation;
    if (m.skeleton) f |= MeshFlags::Skeleton;
    if (m.sections) f |= MeshFlags::VertexBufferSections;
    // Write knows only the index form of light normals, so the bit must be set whenever there are
    // any.
    if (!m.lightNormals.empty()) f |= MeshFlags::IndexedLightNormals;
    return f;
}

}  // namespace

// Null if the mesh can be written. The limits are those Read enforces, so that a file is not
// produced which Read would refuse for its counts. A frame count of 0 is not reported because
// Write raises it to 1.
const char* MeshFile::Unwritable(const ShadedMesh& m) {
    if (m.vertices.size() > kMaxVertices) return "More Vertices Than 16-bit Indices Reach";
    if (m.children.size() > kMaxChildren) return "Too Many Child Meshes";
    if (m.frameCount > kMaxFrames) return "Too Many Frames";
    if (m.textureCount > kMaxTextures || m.slotCount > kMaxTextures) return "Too Many Textures";
    if (m.strips && m.strips->faceCount != m.faces.size()) return "Face Groups Do Not Match The Faces";
    return nullptr;
}

MeshFile::ReadResult MeshFile::Read(ShadedMesh& mesh, const uint8_t* image, size_t size) {
    return Reader(mesh, image, size).Run();
}

void MeshFile::Write(const ShadedMesh& m, ByteWriter& out) {
    const uint32_t F = uint32_t(m.faces.size()), V = uint32_t(m.vertices.size()), N = std::max(1u, m.frameCount);
    const uint32_t T = uint32_t(m.textureCoords.size() / 2), L = uint32_t(m.lightNormals.size());
    const uint32_t A = uint32_t(m.attachPoints.size()), C = uint32_t(m.children.size());
    const uint32_t flags = FileFlags(m);
    const bool faceNormals = !m.faceNormals.empty();

    out.U32(ShadedMesh::kVersion);
    out.U32(F);
    out.U32(V);
    out.Zeros(20);
    WriteVector(out, m.centre);
    WriteVector(out, m.bounds.minimum);
    WriteVector(out, m.bounds.maximum);
    out.F32(m.boundingRadius);
    out.F32(m.centreRadius);
    out.U32(flags);
    WriteName(out, m.name, kNameBytes);
    out.U32(0);
    out.U32(T);
    out.U32(0);
    out.U32(L);
    out.Zeros(12);
    out.U32(m.strips ? 1 : 0);
    out.U32(m.smoothingGroups.empty() ? 0 : 1);
    out.U32(A);
    out.Zeros(24);
    out.U32(C);
    out.Zeros(16);
    out.U32(N);
    out.Zeros(8);
    out.U32(faceNormals ? 1 : 0);
    out.Zeros(8);
    out.U32(m.textureCount);
    out.Zeros(8);
    out.U32(m.slotCount);
    out.U32(0);

    // Runs to the count given in the header and not to the size of the table, so the parts behind
    // it stay in place.
    for (size_t i = 0; i < size_t(F) * 3; ++i) out.U16(At(m.faceIndices, i));
    WriteFrames(out, m.vertices, m.framePositions, V, N, m.currentFrame);
    for (const MeshFace& f : m.faces) {
        out.U32(f.materialSlot);
        for (const MeshCorner& c : f.corners) {
            out.U32(c.textureCoord);
            out.U32(c.lightNormal);
            out.U32(c.colour.ToArgb());
        }
    }
    for (float t : m.textureCoords) out.F32(t);
    if (faceNormals) WriteFrames(out, m.faceNormals, m.frameFaceNormals, F, N, m.currentFrame);
    // ReadLightNormals returns at once for a count of 0, so nothing at all may be written then.
    if (L) {
        for (const MeshLightNormal& n : m.lightNormals) {
            out.U32(n.vertex);
            out.U32(n.first);
            out.U32(n.end);
        }
        for (size_t i = 0; i < size_t(F) * 3; ++i) out.U32(At(m.cornerList, i));
        for (size_t i = 0; i < size_t(L) * N; ++i) out.U16(At(m.lightNormalIndices, i));
    }
    if (m.strips) m.strips->Write(out);
    if (!m.smoothingGroups.empty())
        for (size_t i = 0; i < F; ++i) out.U32(At(m.smoothingGroups, i));
    // Three passes, as ReadAttachPoints expects: the points with their data, one word per point,
    // then the frames of the animated ones.
    for (const MeshAttachPoint& p : m.attachPoints) {
        WriteXForm(out, p.xform);
        out.U32(p.id);
        out.U32(uint32_t(p.data.size()));
        out.Bytes(p.data.data(), p.data.size());
    }
    for (const MeshAttachPoint& p : m.attachPoints) out.U32(p.frameXForms.empty() ? 0 : 1);
    // An animated point gets exactly N placements, with blank ones for frames it lacks.
    for (const MeshAttachPoint& p : m.attachPoints)
        for (size_t f = 0; !p.frameXForms.empty() && f < N; ++f) WriteXForm(out, At(p.frameXForms, f));
    // A missing entry becomes kNone; the 0 that At would supply names the first attach point.
    for (size_t i = 0; i < C; ++i) out.U32(i < m.childAttachPoints.size() ? m.childAttachPoints[i] : kNone);
    const ShadedMesh* owner = m.MaterialOwner();
    if (flags & MeshFlags::TextureArchive) {
        // Cut to 63 characters so that the field keeps at least one zero at its end. The name
        // comes from the owner, which is the mesh that keeps it.
        WriteName(out, owner->archiveName.substr(0, kArchiveNameBytes - 1), kArchiveNameBytes);
    } else if (owner == &m) {
        for (size_t i = 0; i < m.textureCount; ++i) WriteName(out, At(m.legacyTextureNames, i), kLegacyNameBytes);
    } else {
        // The space is sized by the owner's count because the reader skips by the same number.
        out.Zeros(size_t(owner->textureCount) * kLegacyNameBytes);
    }
    if (flags & MeshFlags::VertexNormals)
        for (size_t i = 0; i < size_t(V) * N; ++i) out.U16(At(m.vertexNormalIndices, i));
    if (flags & MeshFlags::TextureCoverage)
        for (size_t i = 0; i < m.slotCount; ++i) out.F32(At(m.coverage, i));
    if (m.patch) {
        out.U32(m.patch->firstWord);
        WriteVector(out, m.patch->box.minimum);
        WriteVector(out, m.patch->box.maximum);
        out.U32(uint32_t(m.patch->vertices.size()));
        out.U32(uint32_t(m.patch->tiles.size()));
        out.U32(uint32_t(m.patch->materialSets.size()));
        out.U32(uint32_t(m.patchRecords.size()));
        for (const MeshPatchVertex& v : m.patch->vertices) {
            WriteVector(out, v.position);
            out.F32(v.u);
            out.F32(v.v);
        }
        for (const MeshPatchTile& t : m.patch->tiles) {
            out.U32(t.firstVertex);
            out.U16(t.rowWidth);
            out.U8(t.flags);
            out.U8(t.neighbourEdges);
            for (uint16_t n : t.neighbours) out.U16(n);
            for (uint8_t l : t.levels) out.U8(l);
            out.I16(t.materialSet);
            for (uint8_t b : t.bendAngles) out.U8(b);
            out.Zeros(2);
        }
        for (const MeshPatchMaterialSet& s : m.patch->materialSets) {
            out.U16(s.carried);
            for (uint16_t slot : s.textureSlots) out.U16(slot);
        }
        for (const MeshPatchRecord& r : m.patchRecords) {
            // The entry bounds are stored as offsets from 0, so only their difference counts.
            const size_t entries = r.entries.size() / kPatchEntryBytes * kPatchEntryBytes;
            // The head is written as stored and its words 10 and 11 are then replaced. An
            // incomplete entry at the end is dropped: 80 bytes become 72, as ReadPatch refuses a
            // length that is not a multiple of 36.
            const size_t at = out.Size();
            for (size_t i = 0; i < kPatchRecordBytes; ++i) out.U8(At(r.head, i));
            out.PatchU32(at + kPatchEntryBoundsAt, 0);
            out.PatchU32(at + kPatchEntryBoundsAt + 4, uint32_t(entries));
            out.Bytes(r.entries.data(), entries);
        }
    }
    // Animation, skeleton, sections and bindings follow in the order in which ReadTail takes them.
    if (m.animation) m.animation->Write(out);
    if (m.skeleton) m.skeleton->Write(out);
    if (m.sections) {
        const VertexBufferSectionTable& s = *m.sections;
        out.U32(uint32_t(s.faceStarts.size()));
        out.U32(uint32_t(s.vertexStarts.size()));
        out.U32(uint32_t(s.vertices.size()));
        out.U32(uint32_t(s.indices.size()));
        for (const auto* table : {&s.faceStarts, &s.vertexStarts, &s.vertices})
            for (uint32_t w : *table) out.U32(w);
        for (uint16_t w : s.indices) out.U16(w);
    }
    // Points without an entry are written as unbound, since 0 would tie them to the first bone.
    if (flags & MeshFlags::BoneBinding)
        for (size_t i = 0; i < A; ++i) out.U32(i < m.boneBinding.size() ? m.boneBinding[i] : kNone);
}
