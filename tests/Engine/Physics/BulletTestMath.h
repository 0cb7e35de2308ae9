// Comparing Bullet vectors in tests: x, y and z only, since Bullet's arithmetic does not keep the
// fourth float in step (its operator== compares all four in the SSE build).
#pragma once
#include <LinearMath/btVector3.h>

#include <array>

namespace test {
inline std::array<btScalar, 3> Xyz(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
}  // namespace test
