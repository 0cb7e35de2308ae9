/*
 * Keeps the descriptions of flares and beams next to the packed GPU records built from them. A
 * setter resolves a handle to a dense index, fills the arrays at that index, and also updates
 * bounds, flags and the enabled state. The arrays are parallel, so resizing and swapping must
 * treat them all alike.
 */
#include "Engine/Renderer/FlareBeamContainers.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Core/Utils/Misc/PackedFloat.h"

namespace {

// Slots not yet set: all zero with the invalid LOD class, which the first set overwrites.
template <class D>
D FreshDesc() {
  D d;
  // Overwrites whatever the constructor set, so D must not own resources; padding bytes become
  // zero as well.
  std::memset(static_cast<void*>(&d), 0, sizeof(D));
  d.lodClass = kLodClassCount;
  return d;
}

template <class T>
T ZeroRecord() {
  T t;
  std::memset(static_cast<void*>(&t), 0, sizeof(T));
  return t;
}

}  // namespace

// Rounds half away from zero and stores a two's complement byte: 0.5 gives 64 (0x40), 1 is clamped
// from 127.5 to 127 (0x7F), and -1 truncates from -127.5 to -127 (0x81).
u8 PackSignedUnitByte(f32 v) {
  const f32 sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
  // Out-of-range and NaN inputs must not reach an undefined float-to-int conversion.
  f32 scaled = v * 127.0f + 0.5f * sign;
  // Written as a negated comparison because NaN fails every ordering test and so lands in this
  // branch.
  if (!(scaled > -128.0f)) scaled = std::isnan(scaled) ? 0.0f : -128.0f;
  if (scaled > 127.0f) scaled = 127.0f;
  return static_cast<u8>(static_cast<i32>(scaled) & 0xFF);
}

// Packs the rotated +Z axis into the top three bytes and the cosine of the angle into the lowest.
// An unturned flare with angle 0 gives 0x00007F7F.
u32 PackFlareCone(const Quat& rotation, f32 visAngle) {
  Vec3 f = rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f));
  const f32 lenSq = f.x * f.x + f.y * f.y + f.z * f.z;
  f = lenSq <= 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : f * (1.0f / std::sqrt(lenSq));
  return u32(PackSignedUnitByte(f.x)) << 24 | u32(PackSignedUnitByte(f.y)) << 16 | u32(PackSignedUnitByte(f.z)) << 8 |
         u32(PackSignedUnitByte(std::cos(visAngle)));
}

void FlareContainer::SetFlare(SceneItemHandle handle, const FlareDesc& desc) {
  const u32 dense = Resolve(handle);
  m_descs[dense] = desc;
  const u32 sizeHalf = FloatToHalf(desc.size);

  FlarePositionRecord& p = m_positions[dense];
  FlareGpuRecord& g = m_gpu[dense];
  for (u32 i = 0; i < 3; ++i) p.position[i] = g.position[i] = desc.position[i];
  p.sizeHigh = sizeHalf << 16;
  g.color = desc.color;
  // Puts the same half in both 16-bit halves: 0x3C00 becomes 0x3C003C00.
  g.sizeHalves = sizeHalf * 0x10001u;
  g.constantHalves = FloatToHalf(4.0f) | u32(FloatToHalf(0.0f)) << 16;
  g.luminanceNebulosity = FloatToHalf(desc.luminanceEv100) | u32(FloatToHalf(desc.nebulosity)) << 16;
  g.cone = PackFlareCone(desc.rotation, desc.visAngle);

  const Vec3 c(desc.position[0], desc.position[1], desc.position[2]);
  // The size is a full edge length, so a flare of size 2 reaches 1 to each side.
  const f32 h = desc.size * 0.5f;
  SetBounds(dense, c - Vec3(h, h, h), c + Vec3(h, h, h));
  SetEnabled(dense, true);
  SetUserFlags(handle, desc.userFlags);
}

void FlareContainer::OnRelease(u32 dense) {
  m_descs[dense] = FreshDesc<FlareDesc>();
  m_gpu[dense] = ZeroRecord<FlareGpuRecord>();
  m_positions[dense] = ZeroRecord<FlarePositionRecord>();
}

void FlareContainer::OnResize(u32 capacity) {
  GrowSceneArray(m_descs, capacity, FreshDesc<FlareDesc>());
  GrowSceneArray(m_gpu, capacity, ZeroRecord<FlareGpuRecord>());
  GrowSceneArray(m_positions, capacity, ZeroRecord<FlarePositionRecord>());
}

void FlareContainer::OnSwap(u32 a, u32 b) {
  std::swap(m_descs[a], m_descs[b]);
  std::swap(m_gpu[a], m_gpu[b]);
  std::swap(m_positions[a], m_positions[b]);
}

void BeamContainer::SetBeam(SceneItemHandle handle, const BeamDesc& desc) {
  const u32 dense = Resolve(handle);
  m_descs[dense] = desc;
  BeamGpuRecord& g = m_gpu[dense];
  for (u32 i = 0; i < 3; ++i) {
    g.start[i] = desc.start[i];
    g.end[i] = desc.end[i];
  }
  g.widthLuminance = FloatToHalf(desc.width) | u32(FloatToHalf(desc.luminanceEv100)) << 16;
  g.color = desc.color;

  SetLodClass(handle, desc.lodClass);
  SetUserFlags(handle, desc.userFlags);
  const Vec3 s(desc.start[0], desc.start[1], desc.start[2]);
  const Vec3 e(desc.end[0], desc.end[1], desc.end[2]);
  const f32 w = desc.width;
  // The ends may come in either order, so each axis takes its own minimum and maximum. The width
  // is added in full on every side: a beam from x 0 to x 10 with width 1 spans -1 to 11.
  SetBounds(dense, Vec3(std::fmin(s.x, e.x) - w, std::fmin(s.y, e.y) - w, std::fmin(s.z, e.z) - w),
            Vec3(std::fmax(s.x, e.x) + w, std::fmax(s.y, e.y) + w, std::fmax(s.z, e.z) + w));
  SetEnabled(dense, true);
}

void BeamContainer::OnResize(u32 capacity) {
  GrowSceneArray(m_descs, capacity, FreshDesc<BeamDesc>());
  GrowSceneArray(m_gpu, capacity, ZeroRecord<BeamGpuRecord>());
}

void BeamContainer::OnSwap(u32 a, u32 b) {
  std::swap(m_descs[a], m_descs[b]);
  std::swap(m_gpu[a], m_gpu[b]);
}
