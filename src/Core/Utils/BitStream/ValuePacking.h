// Packed positions, directions and rotations for snapshots, entity state and events.
//
// ShortVec3 (64 bits: three 16-bit unit components and a 16-bit length), ShortVec3ex (48 bits: three
// 15-bit components and a 3-bit scale exponent), the 32-bit rotation (three 10-bit components, the
// largest one dropped) and the 32-bit direction (azimuth and elevation). All arithmetic is single
// precision so that every machine gets the same words. Pure functions; any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

namespace Packing {
// t in [-1, 1] to 0..65534 and 0..32766; the midpoint codes decode to exactly zero.
u32 Q16(f32 t);
u32 Q15(f32 t);
f32 D16(u32 q);
f32 D15(u32 q);
}  // namespace Packing

struct ShortVec3 {
  // x, y, z finite and w = 0. Vectors longer than 32768 are logged and shortened to 32767.
  static u64 Pack(const Vec3& v);
  static Vec3 Unpack(u64 word);
};

struct ShortVec3ex {
  // The scale 2^(2e + 1) is the smallest of 2, 8, ..., 32768 that holds the vector's length
  // (rounded up); x, y, z finite and w = 0. Longer vectors are logged and shortened to 32767 in their
  // direction. A code of 16383 decodes to exactly 0.
  static u64 Pack(const Vec3& v);
  static Vec3 Unpack(u64 word);
};

u32 PackQuaternion32(const Quat& q);
Quat UnpackQuaternion32(u32 u);

// A finite vector as 48 bits of a 64-bit word: a 15-bit yaw atan2(-x, -z) / pi, a 14-bit pitch
// asin(y / length) * 2 / pi (0 up to a length of 1e-6), both from [-1, 1], and the length as the
// fraction w = length / 2^k from [-1, 1] on 14 bits, k (bits 43-47) taking the smallest power of two
// at or above the length rounded up (k = 0 up to 1). The codes are int((t + 1) / 2 * steps + 0.5) with
// 32766 and 16382 steps; the mid codes 16383 and 8191 decode to exactly 0, so the zero vector's length
// code is 8191. A non-finite vector, or one longer than 2^31 by more than a length step, is a caller
// error: it traps where debug checks are on and is logged and sent as the zero vector otherwise.
u64 PackPolarVec(const Vec3& v);
Vec3 UnpackPolarVec(u64 word);

// d a unit vector; a zero vector packs as "no direction" and unpacks to zero.
u32 PackDirectionSpherical(const Vec3& d);
Vec3 UnpackDirectionSpherical(u32 u);
