// Closest features of two convex polyhedra. Starting from a pair of features, each feature is
// tested against the Voronoi planes of the other and one of them moves to a neighbour until both
// lie in each other's regions (the polyhedra are apart) or the polyhedra are found touching or
// interpenetrating. Comparisons are exact; a caller that keeps the final pair and starts from it
// next time usually needs a few steps only.
#pragma once

#include <cstdint>

#include "engine/physics/FrameTransform.h"
#include "engine/physics/Polyhedron.h"

// One polyhedron's current feature in the other polyhedron's frame.
struct FeatureCache {
    const Feature* feature = nullptr;
    CVector3 point;
    CVector3 tail, head;
    CVector3 delta;
};

// Handler calls after which a search is cut off.
constexpr uint32_t kVClipStepLimit = 5000;

// The distance when apart (> 0), with closest1 in poly1's frame and closest2 in poly2's; <= 0
// when touching or interpenetrating, the closest points then locating the contact. X12 carries
// poly1's coordinates into poly2's frame, X21 the reverse. feature1 belongs to poly1, feature2 to
// poly2 (not face-face); they hold the final pair on return.
// A search cut off at the step limit, or started from an invalid pair, has no result: it sets
// *failed (when given) and returns the last distance written when positive, else FLT_MAX, so
// that it never reads as contact. The cut-off is also appended to the dump file.
float VClip(const Polyhedron* poly1, const Polyhedron* poly2, const FrameTransform& X12, const FrameTransform& X21,
            const Feature*& feature1, const Feature*& feature2, CVector3& closest1, CVector3& closest2,
            bool* failed = nullptr);

// Handler calls of the last search (for tests and measurements).
uint32_t GetVClipLastCallCount();

// The names the cycle dump prints for the two polyhedra being compared (null: nothing).
void SetVClipDumpNames(const char* first, const char* second);
// The cycle dump goes to "vclipCrash" in the working directory, appended to only while the file
// holds less than this many bytes.
constexpr long kVClipDumpLimit = 64 * 1024;
