/*
 * Allocates the camera's view on construction and frees it on destruction.
 */
#include "engine/scene/GenericCam.h"

#include "engine/scene/CameraView.h"

CGenericCam::CGenericCam() : view(new CCameraView) {}

CGenericCam::~CGenericCam() { delete view; }
