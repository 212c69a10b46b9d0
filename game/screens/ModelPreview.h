// A catalogue model turning slowly inside a 2D panel. It is drawn inside the frame's 2D pass: the
// back buffer is given up, the model drawn alone through a temporary orthographic view centred
// on a point of the panel after a depth-only clear, and the view put back; the next 2D layer
// locks the buffer again.
#pragma once

#include <cstdint>

class CMeshInstance;
class CRenderer;
class ShadedMesh;
struct CObjectDefinition;
struct CSurfaceDesc;

// The model of a definition from the registry, or null without a definition, without a
// resource, or when the file does not load.
ShadedMesh* GetDefinitionModel(const CObjectDefinition* definition);

class CModelPreview {
public:
    static constexpr float kTurnPerTick = 0.04f;
    static constexpr float kPieceFarPlane = 200.0f;

    CModelPreview() = default;
    ~CModelPreview();
    CModelPreview(const CModelPreview&) = delete;
    CModelPreview& operator=(const CModelPreview&) = delete;

    // A new instance of the model away from the park; null leaves the old one.
    void SetModel(ShadedMesh* model);
    void Turn() { angle += kTurnPerTick; }
    // The model's centre at (x, y) of the back buffer; farPlane > 0 replaces the view's for the
    // drawing.
    void Draw(CRenderer* renderer, CSurfaceDesc*& lock, int x, int y, float farPlane);

    CMeshInstance* instance = nullptr;
    float angle = 0.0f;
};
