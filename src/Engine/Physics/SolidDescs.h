// What an entity is made of: its game material, mass and damping, as the "physics" table of its
// definition states them. Plain values.
#pragma once
#include "Core/Base/Types.h"

namespace Physics {
constexpr f32 DefaultLinearDamping = 0.1f;
constexpr f32 DefaultAngularDamping = 0.1f;
}  // namespace Physics

struct SolidDesc {
  i32 materialIndex = -1;  // into the game material list; -1 its default material
  f32 mass = 10.0f;        // of the whole object
  f32 damping = Physics::DefaultLinearDamping;
  f32 rotDamping = Physics::DefaultAngularDamping;
};
