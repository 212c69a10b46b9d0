#include "engine/runtime/GenericCam.h"

#include "engine/scene/CameraView.h"

CGenericCam::CGenericCam() : view(new CCameraView) {}

CGenericCam::~CGenericCam() { delete view; }
