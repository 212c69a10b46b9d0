// The maths value types in one include.
#pragma once

#include "engine/core/Barycentric.h"
#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/core/Crc32.h"
#include "engine/core/Matrix33.h"
#include "engine/core/Matrix44.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
