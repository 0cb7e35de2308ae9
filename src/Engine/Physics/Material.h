// Physics materials: the contact values a shape carries. Game data fills them (`Physics::CreateMaterial`);
// shapes and collision objects point at them and never own them. `DefaultMaterial` stands in wherever
// an object or a definition names none. Records are plain values; they are read by the step's workers
// and by queries at once, so they change only between steps on the main thread.
#pragma once
#include "Core/Base/Types.h"

struct Material {
  f32 m_friction = 0.0f;
  f32 m_staticFriction = 0.0f;
  f32 m_restitution = 0.0f;
  f32 m_rollingFriction = 0.0f;
  i32 m_surfaceType = 0;         // index into the surface type list
  i32 m_gameMaterialIndex = -1;  // the game material this physics material belongs to; -1 for none
};

namespace Physics {

// Friction 0.5, static friction 0.5, every other value zero.
Material* DefaultMaterial();

}  // namespace Physics
