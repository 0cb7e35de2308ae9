// Whether values read from outside (peers, files, scripts) are numbers at all before they are used.
#pragma once

#include <cmath>

#include "Core/Math/Vector.h"

inline bool IsFinite(f32 v) { return std::isfinite(v); }
// The three coordinates; w is not looked at.
inline bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
