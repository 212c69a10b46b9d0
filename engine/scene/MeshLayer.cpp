/*
 * Builds the geometry on which a projected shadow is drawn. An octree query finds the receivers,
 * each receiving instance gets one layer, and the faces collected for it are culled against the
 * eye, clipped to the view volume in the receiver's local frame and stored as polygons. Building a
 * layer appends to it, so a reused layer has to be emptied through Unregister first. Clipping
 * works in one scratch shared by the whole program, so two threads must not clip at once.
 */
#include "engine/scene/MeshLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Color.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/OccluderObject.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/ViewVolume.h"

namespace {

constexpr uint32_t kInOctree = 0x1;
constexpr uint32_t kShadowBlendMode = 512;
constexpr int kReceiverQueryDepth = 20;

// Scratch of the clipper, kept for the whole program so a steady rebuild allocates nothing.
struct ClipScratch {
    std::vector<LayerVertex> vertices;
    std::vector<CVector3> positions;
    std::vector<uint32_t> polygon, output;
};

ClipScratch& Scratch() {
    static ClipScratch scratch;
    return scratch;
}

// u, v and depth of a local point under the layer's projection.
void Project(LayerVertex& v, const CVector3& p, const CMatrix44& projection) {
    // A zero w cannot be divided by, so the raw values are used then. The v axis is flipped: y
    // 0.25 with w 1 gives v 0.75.
    float h[4];
    Matrix44TransformPoint(h, projection, p);
    if (h[3] != 0.0f) {
        v.u = h[0] / h[3];
        v.v = 1.0f - h[1] / h[3];
        v.depth = h[2] / h[3];
    } else {
        v.u = h[0];
        v.v = 1.0f - h[1];
        v.depth = h[2];
    }
}

uint32_t FadeColour(uint32_t colour, uint32_t farColour, float depth) {
    CColor c = CColor::FromArgb(colour);
    return c.Lerp(CColor::FromArgb(farColour), depth).ToArgb();
}

void AddLayerTo(CMeshInstance* instance, CMeshLayer* layer) {
    // Removing first keeps a layer that is already attached from being listed twice.
    instance->RemoveLayer(layer);
    instance->layers.push_back(layer);
}

}  // namespace

CMeshLayer::CMeshLayer() { flags = kInitialFlags; }

// The owner lists its layers by raw pointer, so the layer has to leave that list before it dies.
// The null octree skips the octree removal.
CMeshLayer::~CMeshLayer() { Unregister(nullptr); }

void CMeshLayer::Draw(CRenderer* renderer) {
    if (renderer) frameStamp = renderer->frameCounter;
}

void CMeshLayer::Unregister(COctree* octree) {
    if ((flags & kInOctree) && octree) octree->RemoveObject(this);
    // This has to come before owner is cleared, because GetOwner reads that field.
    if (CMeshInstance* instance = GetOwner()) instance->RemoveLayer(this);
    owner = nullptr;
    texture = nullptr;
    polygons.clear();
    vertices.clear();
}

uint32_t ObjectFadeAlpha(const CMeshLayer& layer) {
    const CMeshInstance* instance = layer.GetOwner();
    // Truncates, so an opacity of 0.5 gives 127; a layer without an owner gives 0.
    return instance ? uint32_t(std::clamp(instance->opacity, 0.0f, 1.0f) * 255.0f) : 0;
}

bool IsStampedThisFrame(const CMeshLayer& layer, uint32_t frame) {
    return !(layer.flags & kInOctree) || layer.frameStamp == frame;
}

// Clips one triangle against each plane in turn, the output polygon of one plane being the input
// for the next. The surviving polygon is appended to the layer, and a face that is clipped away
// adds nothing.
void ClipFaceIntoLayer(CMeshLayer& layer, uint32_t face, const LayerVertex corners[3],
                       const std::vector<LayerClipPlane>& planes, const CMatrix44& projection, uint32_t colour,
                       uint32_t farColour) {
    const CMeshInstance* instance = layer.GetOwner();
    if (!instance || !instance->mesh) return;
    const ShadedMesh& mesh = *instance->mesh;
    const CVector3 p0 = mesh.GetFaceCornerPosition(face, 0), p1 = mesh.GetFaceCornerPosition(face, 1),
                   p2 = mesh.GetFaceCornerPosition(face, 2);
    ClipScratch& s = Scratch();
    s.vertices.clear();
    s.positions.clear();
    s.polygon.clear();
    s.output.clear();
    for (uint32_t c = 0; c < 3; ++c) {
        s.vertices.push_back(corners[c]);
        // Positions are rebuilt from the weights a and b, so the corners passed in must have these
        // set.
        s.positions.push_back(p0 + (p1 - p0) * corners[c].a + (p2 - p0) * corners[c].b);
        s.polygon.push_back(c);
    }
    for (const LayerClipPlane& plane : planes) {
        // Fewer than three points enclose no area, so the remaining planes are skipped.
        if (s.polygon.size() <= 2) {
            s.polygon.clear();
            break;
        }
        s.output.clear();
        // Starting from the last point makes the closing edge the first one tested.
        uint32_t previous = s.polygon.back();
        for (uint32_t current : s.polygon) {
            const float sd = plane.normal.Dot(s.positions[previous]) + plane.d;
            const float ed = plane.normal.Dot(s.positions[current]) + plane.d;
            // A point on the plane counts as outside.
            const bool previousInside = sd < 0.0f, currentInside = ed < 0.0f;
            if (previousInside != currentInside) {
                // The crossing's share of the edge: distances -1 and 3 give -1 / -4 = 0.25. One
                // distance is negative and the other is not, so the divisor cannot be zero.
                const float t = sd / (sd - ed);
                // These references point into the vector that grows below, so x must be finished
                // before the push.
                const LayerVertex& from = s.vertices[previous];
                const LayerVertex& to = s.vertices[current];
                LayerVertex x;
                x.a = from.a + (to.a - from.a) * t;
                x.b = from.b + (to.b - from.b) * t;
                const CVector3 position = s.positions[previous] + (s.positions[current] - s.positions[previous]) * t;
                // The weights are linear along the edge, but u, v and depth are not after the
                // perspective divide, so they are projected afresh.
                Project(x, position, projection);
                x.colour = FadeColour(colour, farColour, x.depth);
                s.output.push_back(uint32_t(s.vertices.size()));
                s.vertices.push_back(x);
                s.positions.push_back(position);
            }
            // Adding the crossing before the current point keeps the polygon's winding.
            if (currentInside) s.output.push_back(current);
            previous = current;
        }
        s.polygon.swap(s.output);
    }
    if (s.polygon.size() < 3) return;
    for (uint32_t i : s.polygon) layer.vertices.push_back(s.vertices[i]);
    const uint32_t end = uint32_t(layer.vertices.size());
    // The polygon is a range in the layer's vertex list: 4 points added to 10 give first 10 and
    // end 14.
    layer.polygons.push_back({face, end - uint32_t(s.polygon.size()), end});
}

void BuildLayerFaces(CMeshLayer& layer, const CCameraView& view, uint32_t colour, uint32_t farColour,
                     const std::vector<uint32_t>& faces) {
    CMeshInstance* instance = layer.GetOwner();
    if (!instance || !instance->mesh || !view.viewVolume) return;
    const CXForm& world = instance->GetWorldTransform();
    CMatrix44 worldMatrix;
    world.ToMatrix44(worldMatrix);
    CMatrix44 viewProjection;
    view.GetTextureProjectionMatrix(viewProjection);
    // Takes a local point to world space first and then through the projection.
    const CMatrix44 projection = worldMatrix.Multiply(viewProjection);

    std::vector<LayerClipPlane> planes;
    for (const ViewPlane& p : view.viewVolume->planes) {
        LayerClipPlane local;
        // The planes are moved into the local frame once, which spares transforming each vertex to
        // world space for clipping. The d is chosen so that the plane's own point gives 0.
        local.normal = world.InverseRotateVector(p.normal);
        local.d = -local.normal.Dot(world.InverseTransformPoint(p.point));
        planes.push_back(local);
    }
    const ShadedMesh& mesh = *instance->mesh;
    for (uint32_t face : faces) {
        if (face >= mesh.GetFaceCount()) continue;
        LayerVertex corners[3];
        const float weights[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (uint32_t c = 0; c < 3; ++c) {
            corners[c].a = weights[c][0];
            corners[c].b = weights[c][1];
            Project(corners[c], mesh.GetFaceCornerPosition(face, c), projection);
            corners[c].colour = FadeColour(colour, farColour, corners[c].depth);
        }
        const CVector3 w0 = world.TransformPoint(mesh.GetFaceCornerPosition(face, 0));
        const CVector3 w1 = world.TransformPoint(mesh.GetFaceCornerPosition(face, 1));
        const CVector3 w2 = world.TransformPoint(mesh.GetFaceCornerPosition(face, 2));
        // With corners (0,0,0), (1,0,0), (0,1,0) and the eye at z 5 the product is 5 and the face
        // is skipped; from z -5 it is -5 and the face stays. An edge-on face gives 0 and stays.
        if ((w0 - view.translation).Dot((w2 - w0).Cross(w1 - w0)) > 0.0f) continue;  // turned away
        ClipFaceIntoLayer(layer, face, corners, planes, projection, colour, farColour);
    }
}

void BuildShadowReceiverLayers(CCameraView& view, COctree* octree, uint32_t requiredFlags, CTexture* texture,
                               uint32_t colour, uint32_t farColour, float blendFactor,
                               std::vector<CMeshLayer*>& layers, CMeshInstance* skip) {
    if (!octree || !view.viewVolume) return;
    // The perspective width is taken at the far plane: a half-angle tangent of 0.5 and a distance
    // of 100 give 100.
    const float width =
        view.orthographic ? view.orthographicWidth : 2.0f * view.tanHalfFov * view.farDistance;
    BoundedObjectList found;
    octree->QueryViewVolume(*view.viewVolume, &found, requiredFlags, kReceiverQueryDepth);

    size_t used = 0;
    std::vector<std::pair<CMeshInstance*, std::vector<uint32_t>>> receivers;
    // Finds the instance's entry or makes one. An entry and its layer are added together, so
    // receivers[i] and layers[i] belong to the same instance.
    auto layerOf = [&](CMeshInstance* instance) -> size_t {
        for (size_t i = 0; i < receivers.size(); ++i)
            if (receivers[i].first == instance) return i;
        if (used == layers.size()) layers.push_back(new CMeshLayer);
        CMeshLayer* layer = layers[used++];
        // Frees a reused layer from its former owner and empties it before the new owner is set.
        layer->Unregister(octree);
        layer->owner = instance;
        layer->texture = texture;
        layer->blendFactor = blendFactor;
        layer->projectionWidth = width;
        if (texture) texture->SetBlendMode(kShadowBlendMode, 0, 0, false);
        AddLayerTo(instance, layer);
        receivers.emplace_back(instance, std::vector<uint32_t>());
        return receivers.size() - 1;
    };
    for (CBoundedObject* object : found) {
        auto* instance = static_cast<CMeshInstance*>(object->owner);
        if (!instance || instance->GetLodRoot() == skip) continue;
        std::vector<CMeshInstance*> stack{instance};
        while (!stack.empty()) {
            CMeshInstance* at = stack.back();
            stack.pop_back();
            const size_t k = layerOf(at);
            // This reference holds until the next layerOf call, which may move the receivers in
            // memory.
            std::vector<uint32_t>& faces = receivers[k].second;
            // An object that stands for a single polygon adds just that face; otherwise the whole
            // mesh and its visible attachments are taken.
            if (auto* polygon = dynamic_cast<COccluderObjectInterface*>(object); polygon && at == instance) {
                const int32_t face = polygon->GetOccluderId();
                if (face >= 0 && at->mesh && uint32_t(face) < at->mesh->GetFaceCount()) faces.push_back(uint32_t(face));
            } else if (faces.empty() && at->mesh) {
                // The test for an empty list above keeps a mesh found twice from being added
                // twice.
                for (uint32_t f = 0; f < at->mesh->GetFaceCount(); ++f) faces.push_back(f);
                for (const CMeshInstance::Attached& a : at->attached)
                    if (a.instance && !a.hidden && a.instance->opacity > 0.0f) stack.push_back(a.instance);
            }
        }
    }
    // Building waits until the query results are used up, since several objects may add faces to
    // one receiver.
    for (size_t i = 0; i < receivers.size(); ++i) BuildLayerFaces(*layers[i], view, colour, farColour, receivers[i].second);
    // Layers past used had no receiver this time, and their destructor takes them off their old
    // owners.
    for (size_t i = used; i < layers.size(); ++i) delete layers[i];
    layers.resize(used);
}
