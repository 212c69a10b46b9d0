// What the shadow and light code read of an octree object that stands for one face of a mesh
// instance: the collision world's terrain polygons answer it.
#pragma once

#include <cstdint>

class COccluderObjectInterface {
public:
    // The face adjacency data of the polygon's mesh instance, built on first request.
    virtual const void* GetOccluderGeometry() = 0;
    // The face's index in its instance's mesh; negative without a face.
    virtual int32_t GetOccluderId() = 0;

protected:
    ~COccluderObjectInterface() = default;
};
