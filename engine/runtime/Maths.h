// The maths value types in one include.
#pragma once

#include "engine/runtime/Barycentric.h"
#include "engine/runtime/BoundingBox.h"
#include "engine/runtime/CameraView.h"
#include "engine/runtime/Color.h"
#include "engine/runtime/Crc32.h"
#include "engine/runtime/Matrix33.h"
#include "engine/runtime/Matrix44.h"
#include "engine/runtime/Quaternion.h"
#include "engine/runtime/Vector3.h"
#include "engine/runtime/XForm.h"
