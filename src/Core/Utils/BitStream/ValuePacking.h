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
// asin(y / length) * 2 / pi (both from [-1, 1], the midpoint code decoding to zero), the length as a
// 14-bit fraction of the power of two 2^k at or above it and the 5-bit k (bits 43-47). Lengths below 1
// take k = 0; a zero or non-finite vector packs as zero length.
u64 PackPolarVec(const Vec3& v);
Vec3 UnpackPolarVec(u64 word);

// d a unit vector; a zero vector packs as "no direction" and unpacks to zero.
u32 PackDirectionSpherical(const Vec3& d);
Vec3 UnpackDirectionSpherical(u32 u);
