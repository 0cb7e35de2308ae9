#include "Game/Control/DvCharacterControlState.h"

#include <cmath>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"

Vec3 DvCharacterControlState::GetMoveDirection() const {
  f32 f = forward;
  f32 s = strafe;
  const f32 sq = f * f + s * s;
  if (sq > 1.0f) {
    const f32 inv = 1.0f / std::sqrt(sq);
    f *= inv;
    s *= inv;
  }
  // At yaw 0 the view looks along -z; the view is left-handed, so -x is on its right.
  const f32 yaw = cameraYaw * 0.017453292f;
  const f32 sn = std::sin(yaw);
  const f32 cs = std::cos(yaw);
  const Vec3 ahead(-sn, 0.0f, -cs);
  const Vec3 right(-cs, 0.0f, sn);
  return ahead * f + right * s;
}

namespace {
f32 Clamped(f32 v, f32 lo, f32 hi) { return std::isfinite(v) ? (v < lo ? lo : (v > hi ? hi : v)) : 0.0f; }

// v in [lo, hi] to 0..65535, the inverse of the stream's range reader.
u16 RangeU16(f32 v, f32 lo, f32 hi) {
  const f32 q = (Clamped(v, lo, hi) - lo) / (hi - lo) * 65535.0f + 0.5f;
  return q < 65535.0f ? static_cast<u16>(q) : u16(65535);
}

Vec3 FiniteOrZero(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : Vec3(0.0f, 0.0f, 0.0f);
}
// The 48-bit packer takes finite vectors no longer than 2^31.
Vec3 Packable(const Vec3& v) {
  const Vec3 f = FiniteOrZero(v);
  const f32 len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  constexpr f32 kMax = 2147483648.0f;
  return len > kMax ? f * (kMax / len) : f;
}
}  // namespace

void DvCharacterControlState::Write(BitStreamDelta& stream) const {
  stream.WriteBool(mode == 1);
  stream.WriteUnitFloatU8(Clamped(forward, -1.0f, 1.0f));
  stream.WriteUnitFloatU8(Clamped(strafe, -1.0f, 1.0f));
  stream.WriteU16(RangeU16(cameraYaw, -180.0f, 180.0f));
  stream.WriteU16(RangeU16(cameraPitch, -90.0f, 90.0f));
  stream.WriteDelta64(PackPolarVec(Packable(aimPoint)));
  stream.WriteBool(yawRequest);
  stream.WriteBool(fire);
  stream.WriteBool(aim);
  stream.WriteBool(sprint);
  stream.WriteBool(crouch);
  stream.WriteBool(use);
}

void DvCharacterControlState::Read(BitStreamDelta& stream) {
  mode = stream.ReadBool() ? 1u : 0u;
  // A peer's byte 255 would decode past 1: every value is held to its range.
  forward = Clamped(stream.ReadUnitFloatU8(), -1.0f, 1.0f);
  strafe = Clamped(stream.ReadUnitFloatU8(), -1.0f, 1.0f);
  cameraYaw = Clamped(stream.ReadRangeU16(-180.0f, 180.0f), -180.0f, 180.0f);
  cameraPitch = Clamped(stream.ReadRangeU16(-90.0f, 90.0f), -90.0f, 90.0f);
  aimPoint = FiniteOrZero(UnpackPolarVec(stream.Read64() & ((u64(1) << 48) - 1)));
  yawRequest = stream.ReadBool();
  fire = stream.ReadBool();
  aim = stream.ReadBool();
  sprint = stream.ReadBool();
  crouch = stream.ReadBool();
  use = stream.ReadBool();
}

namespace PlayerSlots {
namespace {
bool (*s_isBot)(i32) = nullptr;
}
void SetBotQuery(bool (*isBot)(i32 slot)) { s_isBot = isBot; }
bool IsBot(i32 slot) { return s_isBot && s_isBot(slot); }
}  // namespace PlayerSlots
