/*
 * Turns a list of pellet offsets in degrees into directions and angles once, then makes shot
 * directions from them. Parse must run first; with no pellets, every shot goes straight along the
 * muzzle's -z axis.
 */
#include "Game/GameEntity/PelletSpread.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"

void FixedPelletSpread::Parse(const ScriptTable* def, u32 n, const char* key, const char* defName, f32 limitDegrees,
                              f32 degToRad) {
  pellets.Clear();
  widestAngle = 0.0f;
  ScriptTable list;
  if (!key || !key[0] || !def || !def->IsTable() || !def->GetTable(key, list)) return;
  pellets.Reserve(n);
  for (u32 i = 0; i < n; ++i) {
    Vec2 v;
    // NaN would pass through the clamp below, so it is refused here.
    if (!list.GetVec2At(static_cast<i32>(i), v) || !std::isfinite(v.x) || !std::isfinite(v.y)) {
      CORE_LOG(LOG_ERROR, "%s: invalid %s[%d].", defName && defName[0] ? defName : "unknown", key,
               static_cast<int>(i + 1));
      pellets.Clear();
      widestAngle = 0.0f;
      return;
    }
    // Offsets of (3, 4) degrees give tangents 0.0524 and 0.0699, length 0.0874, angle 0.0872 and
    // direction (0.6, 0.8).
    const f32 tx = std::tan(std::clamp(v.x, -limitDegrees, limitDegrees) * degToRad);
    const f32 ty = std::tan(std::clamp(v.y, -limitDegrees, limitDegrees) * degToRad);
    const f32 len = std::sqrt(tx * tx + ty * ty);
    FixedPellet p;
    p.angle = std::atan(len);
    // Shorter lengths keep x and y at 0, which avoids dividing by zero and sends the pellet
    // straight ahead.
    if (len >= 0.01f) {
      p.x = tx / len;
      p.y = ty / len;
    }
    pellets.PushBack(p);
    widestAngle = std::max(widestAngle, p.angle);
  }
}

Vec3 FixedPelletSpread::GetShotDirection(u32 i, const Quat& muzzle, f32 a, f32 maxDeviation) const {
  if (i >= pellets.Size()) return muzzle.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  const FixedPellet& p = pellets[i];
  // With a = 2, an angle of 0.8 becomes 1.6 and is held at the default 1.2217, short of where the
  // tangent blows up.
  const f32 b = std::clamp(a * p.angle, -maxDeviation, maxDeviation);
  const f32 t = std::tan(b);
  Vec3 d(t * p.x, t * p.y, -1.0f);
  const f32 sq = d.x * d.x + d.y * d.y + d.z * d.z;
  if (sq < 1e-12f) return Vec3(0.0f, 0.0f, 0.0f);
  const f32 inv = 1.0f / std::sqrt(sq);
  d = Vec3(d.x * inv, d.y * inv, d.z * inv);
  return muzzle.Rotate(d);
}
