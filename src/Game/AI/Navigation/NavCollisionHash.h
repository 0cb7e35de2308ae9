// The world collision hash: one 32-bit value over the level's static collision bodies and collision
// props that both stored navigation files carry, so that a file made for other collision is noticed.
// Positions count in hundredths; bodies and props fold by exclusive-or, so their order does not
// matter (and two identical ones cancel). Pure; any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct NavHashState {
  static constexpr u32 kSeed = 0x520B08A7u;
  static constexpr u32 kM = 0x5BD1E995u;
  u32 h = 0;
  void Combine(u32 v);
  // floor(x * 100 + 0.5); outside the 32-bit range -2^31.
  void CombineFloat(f32 x);
  void CombineMatrix(const f32* m16);
  u32 Finalize();
};

// Row-vector matrix of a rotation (normalised here) and a position.
void NavHashMatrix(const Quat& rotation, const Vec3& position, f32* m16);

struct NavHashBody {
  Quat rotation;
  Vec3 position;
  bool hasAsset = false;
  u32 assetId = 0;
};

struct NavHashPropPart {
  Quat rotation;
  Vec3 position;
};

struct NavHashProp {
  Vector<NavHashPropPart> parts;
  bool hasAsset = false;
  u32 assetId = 0;
};

u32 NavBodyHash(const NavHashBody& body);
u32 NavPropHash(const NavHashProp& prop);
u32 ComputeWorldCollisionHash(const NavHashBody* bodies, u32 bodyCount, const NavHashProp* props, u32 propCount);
