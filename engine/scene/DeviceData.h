// What a rasterizer keeps on the device for a mesh instance or a mesh. The instance or mesh owns
// it and deletes it with itself; the rasterizer derives its own records from these.
#pragma once

class CInstanceDeviceData {
public:
    virtual ~CInstanceDeviceData() = default;
};

class CMeshDeviceData {
public:
    virtual ~CMeshDeviceData() = default;
};
