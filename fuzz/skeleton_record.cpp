// Skeleton records of any bytes in either format: read, written back (the size said beforehand,
// the same bytes on a second round), then posed on bone nodes and blended over every vertex.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "platform/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the current format, the older one, or the choice by the first word.
    platform::ByteReader in(data + 1, size - 1);
    CSkeletonData s;
    const char* why = data[0] % 3 == 0   ? s.Read(in, CSkeletonData::Format::Current)
                      : data[0] % 3 == 1 ? s.Read(in, CSkeletonData::Format::Older)
                                         : s.Read(in);
    if (why) {
        if (!s.bones.empty() || !s.influences.empty() || in.Ok()) std::abort();  // a failed read leaves nothing
        return 0;
    }
    platform::ByteWriter first;
    s.Write(first);
    if (first.Size() != s.SerializedSize()) std::abort();
    platform::ByteReader back(first.Buffer());
    CSkeletonData again;
    if (again.Read(back, CSkeletonData::Format::Current) || back.Remaining()) std::abort();
    platform::ByteWriter second;
    again.Write(second);
    if (second.Buffer() != first.Buffer()) std::abort();

    CXFormNode owner;
    std::vector<CSkeletonNodeInstance*> nodes = CSkeletonNodeInstance::CreateNodes(s, nullptr, owner);
    CXForm turn;
    turn.row[0] = {0, 1, 0};
    turn.row[1] = {-1, 0, 0};
    turn.translation = {1, 2, 3};
    for (size_t b = 0; b < nodes.size(); b += 2) nodes[b]->SetAnimTransform(turn, 1);
    const uint32_t vertices = s.vertexCount < 4096 ? s.vertexCount + 2 : 4096;
    std::vector<CVector3> positions(vertices, CVector3(1, 1, 1)), posed, normals;
    std::vector<uint16_t> normalIndices(vertices, 0xFFFF);
    s.BlendVertexPositions(nodes, positions, posed);
    s.BlendVertexNormals(nodes, normalIndices, normals);
    CSkeletonNodeInstance::DeleteNodes(nodes);
    return 0;
}
