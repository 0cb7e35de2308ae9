/*
 * Mixes quantised transforms and asset ids into one 32-bit value by multiply and shift steps. Each
 * body and each prop gets its own finished hash; these fold into one value per kind, and the two
 * values are mixed again.
 */
#include "Game/AI/Navigation/NavCollisionHash.h"

#include <cmath>

void NavHashState::Combine(u32 v) {
  u32 k = v * kM;
  k ^= k >> 24;
  k *= kM;
  // A state of 0 counts as not yet begun and is replaced by the seed.
  h = ((h != 0 ? h : (kSeed ^ 4u)) * kM) ^ k;
}

void NavHashState::CombineFloat(f32 x) {
  const f64 v = std::floor(static_cast<f64>(x) * 100.0 + 0.5);
  // 1.234 gives 123 and -1.234 gives -123. The range is tested before the cast, which is undefined
  // outside it; NaN fails the test too.
  const i32 q = (v >= -2147483648.0 && v <= 2147483647.0) ? static_cast<i32>(v) : INT32_MIN;
  Combine(static_cast<u32>(q));
}

void NavHashState::CombineMatrix(const f32* m16) {
  for (u32 i = 0; i < 16; ++i) CombineFloat(m16[i]);
}

// Changes the state, so it is called once, after the last Combine.
u32 NavHashState::Finalize() {
  h ^= h >> 13;
  h *= kM;
  h ^= h >> 15;
  return h;
}

void NavHashMatrix(const Quat& rotation, const Vec3& position, f32* m) {
  const Quat q = rotation.Normalized();
  const f32 x = q.x, y = q.y, z = q.z, w = q.w;
  const f32 rows[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                        2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                        2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
                        position.x, position.y, position.z, 1};
  for (u32 i = 0; i < 16; ++i) m[i] = rows[i];
}

u32 NavBodyHash(const NavHashBody& body) {
  NavHashState s;
  f32 m[16];
  NavHashMatrix(body.rotation, body.position, m);
  s.CombineMatrix(m);
  if (body.hasAsset) s.Combine(body.assetId);
  return s.Finalize();
}

u32 NavPropHash(const NavHashProp& prop) {
  NavHashState s;
  for (u32 i = 0; i < prop.parts.Size(); ++i) {
    f32 m[16];
    NavHashMatrix(prop.parts[i].rotation, prop.parts[i].position, m);
    s.CombineMatrix(m);
    if (prop.hasAsset) s.Combine(prop.assetId);
    // The part number makes the order of parts count. A prop without parts hashes to 0 and leaves
    // the fold unchanged.
    s.Combine(i + 1);
  }
  return s.Finalize();
}

u32 ComputeWorldCollisionHash(const NavHashBody* bodies, u32 bodyCount, const NavHashProp* props, u32 propCount) {
  // Separate folds keep a body and a prop with equal hashes from cancelling.
  u32 hb = 0, hp = 0;
  for (u32 i = 0; i < bodyCount; ++i) hb ^= NavBodyHash(bodies[i]);
  for (u32 i = 0; i < propCount; ++i) hp ^= NavPropHash(props[i]);
  NavHashState s;
  s.Combine(NavHashState::kSeed ^ hb);
  s.Combine(NavHashState::kSeed ^ hp);
  return s.Finalize();
}
