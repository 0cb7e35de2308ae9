// What the physics benchmarks share: the module started once per process with every group colliding,
// and a pose at a point.
#pragma once
#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"

namespace physics_bench {

inline void StartPhysics() {
  static bool started = false;
  if (started) return;
  started = true;
  CoreStartup();
  CVarRegistry::Init();
  Physics::Init();
  Physics::GroupMasks().Fill([](u32, u32, void*) { return true; }, nullptr);
}

inline Pose At(f32 x, f32 y, f32 z) { return Pose{Vec3(x, y, z), Quat::Identity()}; }

}  // namespace physics_bench
