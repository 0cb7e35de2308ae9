// Types of the engine module that the type registry knows by name: the noise settings of the
// volumetric clouds (read from environment settings) and the kinds of IK constraint (the IK component's
// data files name them). Their declarations run before the entry point with the other static types.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

namespace VolumetricClouds {
struct alignas(16) FractionalBrownianMotionSettings {
  u32 baseFrequency = 0;
  u32 octaves = 0;
  f32 lacunarity = 0.0f;
  f32 gain = 0.0f;
};
static_assert(sizeof(FractionalBrownianMotionSettings) == 16);

struct alignas(32) NoiseProperties {
  f32 seed = 0.0f;
  Vec2 range;
  u32 type = 0;
  FractionalBrownianMotionSettings fBm;
};
static_assert(sizeof(NoiseProperties) == 32);
}  // namespace VolumetricClouds

enum class EIKConstraintType : u32 {
  None = 0,
  BallAndSocket = 1,
  Pivot = 2,
  Hinge = 3,
  LookAt = 4,
  AlignOnAxis = 5,
  AlignOnExternalAxis = 6,
  PoleVector = 7,
  Num = 8,
};
