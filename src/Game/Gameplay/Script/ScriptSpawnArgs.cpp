/*
 * Turns script arguments into a spawn transform in stages: types are checked first, then the
 * values are read over their defaults and tested, and the transform is written last. A result
 * other than kOk therefore leaves the caller's transform as it was.
 */
#include "Game/Gameplay/Script/ScriptSpawnArgs.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptSystem.h"

namespace {
constexpr f32 kMinDirLengthSq = 1e-12f;

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

Quat ScriptSpawnArgs::LookRotation(const Vec3& dir) { return Quat::FromMatrix(Matrix4::FromDirection(dir)); }

ScriptSpawnArgs::Result ScriptSpawnArgs::Read(const ScriptArgs& args, i32 first, const char* function, bool unitScale,
                                              Transform& transform, i32* status, i32 scaleAt) {
  const i32 posAt = first, dirAt = first + 1;
  if (scaleAt < 0) scaleAt = first + 2;
  if (!args.CheckOptionalArg(posAt, ScriptValueType::Vec3, status) ||
      !args.CheckOptionalArg(dirAt, ScriptValueType::Vec3, status) ||
      !args.CheckOptionalArg(scaleAt, ScriptValueType::Number, status))
    return kFailed;
  Vec3 pos(0.0f, 0.0f, 0.0f);
  Vec3 dir(0.0f, 0.0f, -1.0f);
  f32 scale = 1.0f;
  if (args.Has(posAt)) pos = args.GetVec3(posAt);
  if (args.Has(dirAt)) {
    dir = args.GetVec3(dirAt);
    dir.w = 0.0f;
    const f32 lengthSq = dir.LengthSq();
    // NaN components fail the comparison too.
    if (!(lengthSq > kMinDirLengthSq) || !std::isfinite(lengthSq)) {
      CORE_LOG(LOG_ERROR, "%s: the direction (%g, %g, %g) has no length to face along; nothing spawned.", function,
               dir.x, dir.y, dir.z);
      return kRefused;
    }
    // For example (0, 3, 4) has a squared length of 25, is scaled by 0.2 and becomes (0, 0.6,
    // 0.8).
    dir = dir * (1.0f / std::sqrt(lengthSq));
  }
  if (args.Has(scaleAt)) scale = args.GetFloat(scaleAt);
  // Written as a negated test so that NaN, which fails any comparison, is turned away here along
  // with zero and negatives.
  if (!(scale > 0.0f)) {
    CORE_LOG(LOG_ERROR, "%s: scale must be greater than zero!", function);
    *status = -1;  // no message: the binding raises the last argument
    return kFailed;
  }
  pos.w = 0.0f;
  // With unitScale the number is dropped below, so its range does not matter: an infinite scale
  // still spawns at (1, 1, 1).
  if (!IsFinite(pos) || (!unitScale && (!std::isfinite(scale) || scale < 1e-6f || scale > 1e6f))) {
    CORE_LOG(LOG_ERROR, "%s: position (%g, %g, %g) or scale %g out of the world's range; nothing spawned.", function,
             pos.x, pos.y, pos.z, scale);
    return kRefused;
  }
  transform.position = pos;
  transform.rotation = LookRotation(dir);
  transform.scale = unitScale ? Vec3(1.0f, 1.0f, 1.0f) : Vec3(scale, scale, scale);
  return kOk;
}
