// The whole math layer in one include: vectors, quaternions, matrices, transforms, boxes, angles and
// the shared pseudo-random generator.
#pragma once
#include "Core/Math/Angles.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
