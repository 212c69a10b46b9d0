/*
 * Returns process-wide physics state to its starting values through each owner's own reset and the
 * marker word.
 */
#include "engine/physics/PhysicsState.h"

#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"

void ResetPhysicsState() {
    CActiveCollisionObject::ResetMoveState();
    TerrainTriangleTree::ResetCache();
    CheckerMarkerWord = "checker";
}
