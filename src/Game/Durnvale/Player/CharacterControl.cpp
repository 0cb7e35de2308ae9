#include "Game/Durnvale/Player/CharacterControl.h"

#include <cmath>

Vec3 CharacterControl::WorldMoveDirection() const {
  f32 f = forward;
  f32 s = strafe;
  const f32 sq = f * f + s * s;
  if (sq > 1.0f) {
    const f32 inv = 1.0f / std::sqrt(sq);
    f *= inv;
    s *= inv;
  }
  // At yaw 0 the view looks along -z with +x on its right.
  const f32 yaw = cameraYaw * 0.017453292f;
  const f32 sn = std::sin(yaw);
  const f32 cs = std::cos(yaw);
  const Vec3 ahead(-sn, 0.0f, -cs);
  const Vec3 right(cs, 0.0f, -sn);
  return ahead * f + right * s;
}

namespace PlayerSlots {
namespace {
bool (*s_isBot)(i32) = nullptr;
}
void SetBotQuery(bool (*isBot)(i32 slot)) { s_isBot = isBot; }
bool IsBot(i32 slot) { return s_isBot && s_isBot(slot); }
}  // namespace PlayerSlots
