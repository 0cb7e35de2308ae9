// A fixed pellet pattern read from a definition: the car weapons' and the on-foot weapons' shotgun
// shapes, each with its own angle limits. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"

class ScriptTable;

// One pellet: a unit direction (x, y) in the muzzle's plane and its deviation from the axis, radians.
struct FixedPellet {
  f32 x = 0.0f, y = 0.0f, angle = 0.0f;
};
struct FixedPelletSpread {
  Vector<FixedPellet> pellets;
  f32 widestAngle = 0.0f;

  // Reads n entries of Vec2 degrees under `key`, each held within `limitDegrees` and turned to radians
  // by `degToRad`; a missing or bad entry logs "%s: invalid %s[%d]." and leaves the spread empty.
  void Parse(const ScriptTable* def, u32 n, const char* key, const char* defName, f32 limitDegrees = 70.0f,
             f32 degToRad = 0.017453292f);
  // The world direction of pellet i (below the count) from the muzzle rotation, its deviation scaled
  // by a and held within `maxDeviation` radians (70 degrees for car weapons).
  Vec3 GetShotDirection(u32 i, const Quat& muzzle, f32 a, f32 maxDeviation = 1.2217306f) const;
};
