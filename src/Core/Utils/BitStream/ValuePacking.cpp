#include "Core/Utils/BitStream/ValuePacking.h"

#include <bit>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace {
// The constants are given as bit patterns so that every compiler rounds them alike.
const f32 kK16 = std::bit_cast<f32>(0x38000100u);
const f32 kK15 = std::bit_cast<f32>(0x38800200u);
const f32 kQuatScale = std::bit_cast<f32>(0x4434AAE3u);  // 722.6701
const f32 kQuatBias = std::bit_cast<f32>(0x43FFC000u);   // 511.5
const f32 kQuatStep = std::bit_cast<f32>(0x3AB55F31u);   // 1.3837573e-3
const f32 kQuatMin = std::bit_cast<f32>(0x3F350481u);    // 0.7071
const f32 kPi = std::bit_cast<f32>(0x40490FDBu);
const f32 kHalfPi = std::bit_cast<f32>(0x3FC90FDBu);
constexpr f32 kMaxShortVecLength = 32768.0f;

u32 Quantise(f32 t, f32 steps, u32 cap) {
  f32 h = (t + 1.0f) / 2.0f;
  if (!(h > 0.0f)) h = 0.0f;  // also catches NaN
  f32 q = h * steps + 0.5f;
  if (!(q < f32(cap))) return cap;
  return u32(q);
}
}  // namespace

namespace Packing {
u32 Q16(f32 t) { return Quantise(t, 65534.0f, 0xFFFE); }
u32 Q15(f32 t) { return Quantise(t, 32766.0f, 0x7FFE); }
f32 D16(u32 q) { return q == 0x7FFF ? 0.0f : f32(q) * kK16 - 1.0f; }
f32 D15(u32 q) { return q == 0x3FFF ? 0.0f : f32(q) * kK15 - 1.0f; }
}  // namespace Packing

using namespace Packing;

u64 ShortVec3::Pack(const Vec3& in) {
  CORE_DEBUG_CHECK(std::isfinite(in.x) && std::isfinite(in.y) && std::isfinite(in.z) && in.w == 0.0f);
  Vec3 v = in;
  f32 len = std::ceil(std::sqrt((v.z * v.z + v.y * v.y) + v.x * v.x));
  if (len > kMaxShortVecLength) {
    CORE_LOG(LOG_FATAL, "ShortVec3 (%f, %f, %f) > %f", double(v.x), double(v.y), double(v.z),
             double(kMaxShortVecLength));
    f32 s = 32767.0f / len;
    v.x *= s;
    v.y *= s;
    v.z *= s;
    len = std::ceil(std::sqrt((v.z * v.z + v.y * v.y) + v.x * v.x));
  }
  // Not finite (a caller error) packs as the zero vector rather than as an undefined conversion.
  u32 l = len >= 0.0f && len <= 65535.0f ? u32(len) : 0;
  f32 k = l > 0 ? 1.0f / f32(l) : 0.0f;
  return u64(Q16(v.x * k)) | (u64(Q16(v.y * k)) << 16) | (u64(Q16(v.z * k)) << 32) | (u64(l) << 48);
}

Vec3 ShortVec3::Unpack(u64 w) {
  f32 l = f32(u32(w >> 48));
  return Vec3(D16(u32(w) & 0xFFFF) * l, D16(u32(w >> 16) & 0xFFFF) * l, D16(u32(w >> 32) & 0xFFFF) * l, 0.0f);
}

u64 ShortVec3ex::Pack(const Vec3& in) {
  CORE_DEBUG_CHECK(std::isfinite(in.x) && std::isfinite(in.y) && std::isfinite(in.z) && in.w == 0.0f);
  Vec3 v = in;
  f32 length = std::sqrt((v.z * v.z + v.y * v.y) + v.x * v.x);
  f32 len = std::ceil(length);
  // Saturating each component at the largest scale would bend the vector; shortening it to 32767
  // keeps its direction.
  if (len > kMaxShortVecLength) {
    CORE_LOG(LOG_FATAL, "ShortVec3ex (%f, %f, %f) > %f", double(v.x), double(v.y), double(v.z),
             double(kMaxShortVecLength));
    const f32 s = 32767.0f / length;
    v.x *= s;
    v.y *= s;
    v.z *= s;
    len = std::ceil(std::sqrt((v.z * v.z + v.y * v.y) + v.x * v.x));
  }
  u32 m = 0;
  while (m < 15 && f32(1u << m) < len) ++m;
  u32 e = m / 2;
  f32 k = 1.0f / f32(1u << (2 * e + 1));
  return u64(Q15(v.x * k)) | (u64(Q15(v.y * k)) << 15) | (u64(Q15(v.z * k)) << 30) | (u64(e) << 45);
}

Vec3 ShortVec3ex::Unpack(u64 w) {
  f32 s = f32(1u << (2 * u32((w >> 45) & 7) + 1));
  return Vec3(D15(u32(w) & 0x7FFF) * s, D15(u32(w >> 15) & 0x7FFF) * s, D15(u32(w >> 30) & 0x7FFF) * s, 0.0f);
}

// The length is the signed fraction w = L / 2^k on the same mid-coded 14-bit scale as the pitch, so
// that code 8191 is exactly zero. (A plain "fraction of 2^k" on 0..16383 would read as a different
// length on every receiver that decodes the mid-coded form.)
namespace {
constexpr f32 kMaxPolarLength = 2147483648.0f;  // 2^31, the largest exponent that 5 bits hold
// Past this the capped length code would misstate the length by more than one code step; up to it
// the cap is the quantiser's own rounding (a decoded longest vector comes back a rounding step over).
constexpr f32 kPolarLengthSlack = kMaxPolarLength + kMaxPolarLength / 8191.0f;
}  // namespace

u64 PackPolarVec(const Vec3& v) {
  const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  // Callers make their vectors packable; a vector outside the form is refused, never sent as another.
  CORE_DEBUG_CHECK(finite && length <= kPolarLengthSlack);
  if (!finite || !(length <= kPolarLengthSlack)) {
    CORE_LOG(LOG_ERROR, "PackPolarVec: (%f, %f, %f) is not finite or longer than 2^31; sent as zero", double(v.x),
             double(v.y), double(v.z));
    return PackPolarVec(Vec3());
  }
  const f32 yaw = std::atan2(-v.x, -v.z) / kPi;
  f32 pitch = 0.0f;
  if (length * length > 1e-12f) {
    f32 s = v.y / length;
    s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    pitch = std::asin(s) / kHalfPi;
  }
  const f32 whole = std::ceil(length);
  u32 k = 0;
  while (k < 31 && f32(1u << k) < whole) ++k;
  const f32 fraction = length / f32(1u << k);
  return u64(Quantise(yaw, 32766.0f, 0x7FFE)) | (u64(Quantise(pitch, 16382.0f, 0x3FFE)) << 15) |
         (u64(Quantise(fraction, 16382.0f, 0x3FFE)) << 29) | (u64(k) << 43);
}

Vec3 UnpackPolarVec(u64 w) {
  const u32 yq = u32(w) & 0x7FFF;
  const u32 pq = u32(w >> 15) & 0x3FFF;
  const u32 lq = u32(w >> 29) & 0x3FFF;
  const f32 yaw = (yq == 0x3FFF ? 0.0f : f32(yq) / 16383.0f - 1.0f) * kPi;
  const f32 pitch = (pq == 0x1FFF ? 0.0f : f32(pq) / 8191.0f - 1.0f) * kHalfPi;
  const f32 length = (lq == 0x1FFF ? 0.0f : f32(lq) / 8191.0f - 1.0f) * f32(1u << u32((w >> 43) & 31));
  const f32 c = std::cos(pitch);
  return Vec3(-std::sin(yaw) * c * length, std::sin(pitch) * length, -std::cos(yaw) * c * length);
}

u32 PackQuaternion32(const Quat& in) {
  f32 c[4] = {in.w, in.x, in.y, in.z};
  u32 drop = 0;
  for (u32 i = 1; i < 4; ++i)
    if (std::fabs(c[i]) > std::fabs(c[drop])) drop = i;
  if (c[drop] < 0.0f)
    for (f32& x : c) x = -x;
  u32 word = drop, shift = 2;
  for (u32 i = 0; i < 4; ++i) {
    if (i == drop) continue;
    f32 q = c[i] * kQuatScale + kQuatBias;
    u32 s = q > 0.0f ? (q < 1022.0f ? u32(q) : 1022u) : 0u;
    word |= s << shift;
    shift += 10;
  }
  return word;
}

Quat UnpackQuaternion32(u32 u) {
  u32 drop = u & 3;
  f32 k[3];
  for (u32 i = 0; i < 3; ++i) k[i] = f32((u >> (2 + 10 * i)) & 0x3FF) * kQuatStep - kQuatMin;
  f32 rest = ((1.0f - k[0] * k[0]) - k[1] * k[1]) - k[2] * k[2];
  f32 dropped = std::sqrt(rest > 0.0f ? rest : 0.0f);
  // Components in the order w, x, y, z; the stored ones fill every slot but the dropped one.
  f32 c[4];
  for (u32 i = 0, j = 0; i < 4; ++i) c[i] = i == drop ? dropped : k[j++];
  return Quat(c[1], c[2], c[3], c[0]);
}

u32 PackDirectionSpherical(const Vec3& d) {
  if (d.x * d.x + d.z * d.z > 0.001f) {
    f32 a = std::atan2(d.z, d.x) / kPi;
    f32 y = d.y < -1.0f ? -1.0f : (d.y > 1.0f ? 1.0f : d.y);
    f32 e = std::asin(y) * 2.0f / kPi;
    return 0x80000000u | (Q15(e) << 16) | Q16(a);
  }
  if (std::fabs(d.y) >= 0.001f) return 0x80000000u | ((d.y >= 0.0f ? 0x7FFEu : 0u) << 16) | 0x7FFFu;
  return 0x3FFF7FFFu;
}

Vec3 UnpackDirectionSpherical(u32 u) {
  if (!(u & 0x80000000u)) return Vec3();
  f32 a = D16(u & 0xFFFF) * kPi;
  f32 e = D15((u >> 16) & 0x7FFF) * kHalfPi;
  f32 ce = std::cos(e);
  return Vec3(ce * std::cos(a), std::sin(e), ce * std::sin(a), 0.0f);
}

// ---- The packed forms on a bit stream.

Vec3 BitStream::ReadNormalizedVec() { return ShortVec3::Unpack(Read64Value()); }

Vec3 BitStream::ReadShortVec3ex() { return ShortVec3ex::Unpack(Read48()); }

void BitStream::WriteTransform(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  CORE_DEBUG_CHECK(position.IsValid() && rotation.IsUnit() && IsValidScale(scale));
  Write64(ShortVec3::Pack(position));
  WriteUInt32(PackQuaternion32(rotation));
  WriteVec3(scale);
}

bool BitStream::ReadTransform(Transform& out) {
  u64 pos = Read64Value();
  bool ok = m_lastReadOK;
  u32 rot = ReadUInt32Value();
  ok = ok && m_lastReadOK;
  Vec3 scale = ReadVec3();
  ok = ok && m_lastReadOK;
  if (!ok) return false;
  // A received record must not stop the program: the setters' checks (which trap) are made here first,
  // and a part that fails them refuses the whole record.
  const Vec3 position = ShortVec3::Unpack(pos);
  const Quat rotation = UnpackQuaternion32(rot);
  if (!position.IsValid() || !rotation.IsUnit() || !IsValidScale(scale)) return false;
  out.Set(position, rotation, scale);
  return true;
}
