/*
 * Implements Ed25519 signing and verification and X25519 key agreement on one set of field, curve
 * and scalar routines. A seed is hashed into a clamped scalar, ScalarMultBase turns scalars into
 * points, and Encode packs a point into 32 bytes; verification decodes the public key and
 * recomputes R from it. Point additions and doublings leave a GeCompleted, which has to pass
 * through ToProjective or ToExtended before the next operation. Secret scalars go through
 * ScalarMultBase or the X25519 ladder, whose steps do not depend on the bits, while
 * DoubleScalarMultVartime branches on its digits and must get public data only. No mutable state
 * is shared between calls.
 */
#include "Core/Utils/Crypto/Curve25519.h"

#include <cstring>

#include "Core/Utils/Crypto/Sha.h"

// Field elements mod p = 2^255 - 19 are five unsigned 64-bit limbs in radix 2^51; products go through
// 128-bit integers with the top folded back by 19. "Tight" elements (outputs of Mul, Sq, Sub and
// Carry) have limbs below 2^51 + 2^18; Add of two tight elements gives limbs below 2^53, which every
// multiplication accepts. Add never feeds another Add before a multiplication or Sub.

namespace {

using u128 = unsigned __int128;
constexpr u64 kMask51 = (u64(1) << 51) - 1;

// The value is v[0] + v[1]*2^51 + ... + v[4]*2^204. One element has several limb patterns, so
// compare elements or read their parity only through FeToBytes.
struct Fe {
  u64 v[5];
};

struct GeProjective {  // x = X/Z, y = Y/Z
  Fe X, Y, Z;
};
struct GeExtended {  // additionally xy = T/Z
  Fe X, Y, Z, T;
};
struct GeCompleted {  // result of an addition: x = X/Z, y = Y/T
  Fe X, Y, Z, T;
};
// Second operand of Add and Sub, with the sums and the T product worked out once so that a point
// added repeatedly costs less. Exchanging YplusX with YminusX and negating T2d negates the point.
struct GeCached {
  Fe YplusX, YminusX, Z, T2d;
};
struct GePrecomp {  // affine: y+x, y-x, 2dxy
  Fe yplusx, yminusx, xy2d;
};

#include "Core/Utils/Crypto/Curve25519Tables.inc"

// ---- Field arithmetic ----

inline u64 Load64Le(const u8* p) {
  u64 r = 0;
  for (int i = 7; i >= 0; --i) r = (r << 8) | p[i];
  return r;
}
inline void Store64Le(u8* p, u64 v) {
  for (int i = 0; i < 8; ++i) p[i] = u8(v >> (8 * i));
}

inline void FeZero(Fe& h) { h = Fe{{0, 0, 0, 0, 0}}; }
inline void FeOne(Fe& h) { h = Fe{{1, 0, 0, 0, 0}}; }

// One pass from limb 0 to limb 4. The carry out of limb 4 has weight 2^255, which equals 19 mod p,
// so it returns to limb 0 times 19. That carry is below 2^13, so limb 0 ends below 2^51 + 2^18
// without a second pass.
inline void FeCarry(Fe& h) {
  u64 c;
  c = h.v[0] >> 51;
  h.v[0] &= kMask51;
  h.v[1] += c;
  c = h.v[1] >> 51;
  h.v[1] &= kMask51;
  h.v[2] += c;
  c = h.v[2] >> 51;
  h.v[2] &= kMask51;
  h.v[3] += c;
  c = h.v[3] >> 51;
  h.v[3] &= kMask51;
  h.v[4] += c;
  c = h.v[4] >> 51;
  h.v[4] &= kMask51;
  h.v[0] += 19 * c;
}

inline void FeAdd(Fe& h, const Fe& f, const Fe& g) {
  for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
}

// f - g for g limbs below 2^55: 16p is added first so that nothing goes negative.
inline void FeSub(Fe& h, const Fe& f, const Fe& g) {
  h.v[0] = (f.v[0] + 0x7FFFFFFFFFFED0ull) - g.v[0];
  for (int i = 1; i < 5; ++i) h.v[i] = (f.v[i] + 0x7FFFFFFFFFFFF0ull) - g.v[i];
  FeCarry(h);
}

inline void FeNeg(Fe& h, const Fe& f) {
  Fe zero;
  FeZero(zero);
  FeSub(h, zero, f);
}

// Each r shifted right by 51 has to fit 64 bits, so the inputs must stay below 2^115. Factors with
// limbs below 2^53 give at most 77 * 2^106, about 2^112.3. The last step carries only from h0 into
// h1, which leaves h1 slightly above 2^51 but still tight.
inline void FeReduceWide(Fe& h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  r1 += u64(r0 >> 51);
  u64 h0 = u64(r0) & kMask51;
  r2 += u64(r1 >> 51);
  u64 h1 = u64(r1) & kMask51;
  r3 += u64(r2 >> 51);
  u64 h2 = u64(r2) & kMask51;
  r4 += u64(r3 >> 51);
  u64 h3 = u64(r3) & kMask51;
  u64 c = u64(r4 >> 51);
  u64 h4 = u64(r4) & kMask51;
  h0 += c * 19;
  h1 += h0 >> 51;
  h0 &= kMask51;
  h.v[0] = h0;
  h.v[1] = h1;
  h.v[2] = h2;
  h.v[3] = h3;
  h.v[4] = h4;
}

// Schoolbook product in which limb pairs with i + j >= 5 wrap round times 19: f1*g4 has weight
// 2^255 and so lands in r0 as 19*f1*g4. The limbs are copied first, so h may be the same object as
// f or g.
inline void FeMul(Fe& h, const Fe& f, const Fe& g) {
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
  const u64 g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
  u128 r0 = u128(f0) * g0 + u128(f1) * g4_19 + u128(f2) * g3_19 + u128(f3) * g2_19 + u128(f4) * g1_19;
  u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4_19 + u128(f3) * g3_19 + u128(f4) * g2_19;
  u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4_19 + u128(f4) * g3_19;
  u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4_19;
  u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
  FeReduceWide(h, r0, r1, r2, r3, r4);
}

// FeMul with equal factors: each mirrored pair such as f0*f1 and f1*f0 is computed once and
// doubled, which takes 15 wide products instead of 25.
inline void FeSq(Fe& h, const Fe& f) {
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 f0_2 = 2 * f0, f1_2 = 2 * f1, f2_2 = 2 * f2, f3_2 = 2 * f3;
  const u64 f3_19 = 19 * f3, f4_19 = 19 * f4;
  u128 r0 = u128(f0) * f0 + u128(f1_2) * f4_19 + u128(f2_2) * f3_19;
  u128 r1 = u128(f0_2) * f1 + u128(f2_2) * f4_19 + u128(f3) * f3_19;
  u128 r2 = u128(f0_2) * f2 + u128(f1) * f1 + u128(f3_2) * f4_19;
  u128 r3 = u128(f0_2) * f3 + u128(f1_2) * f2 + u128(f4) * f4_19;
  u128 r4 = u128(f0_2) * f4 + u128(f1_2) * f3 + u128(f2) * f2;
  FeReduceWide(h, r0, r1, r2, r3, r4);
}

// Gives f^(2^n). The first squaring is unconditional, so n must be at least 1.
inline void FeSqN(Fe& h, const Fe& f, int n) {
  FeSq(h, f);
  for (int i = 1; i < n; ++i) FeSq(h, h);
}

inline void FeMulSmall(Fe& h, const Fe& f, u64 k) {
  FeReduceWide(h, u128(f.v[0]) * k, u128(f.v[1]) * k, u128(f.v[2]) * k, u128(f.v[3]) * k, u128(f.v[4]) * k);
}

// Constant-time: h = g when flag is 1, unchanged when 0.
inline void FeCmov(Fe& h, const Fe& g, u64 flag) {
  // flag must be exactly 0 or 1: 0 - 1 wraps to all ones and selects g, 0 keeps h. Any other value
  // would mix bits of both.
  const u64 mask = 0 - flag;
  for (int i = 0; i < 5; ++i) h.v[i] ^= mask & (h.v[i] ^ g.v[i]);
}

inline void FeCswap(Fe& f, Fe& g, u64 flag) {
  const u64 mask = 0 - flag;
  for (int i = 0; i < 5; ++i) {
    u64 x = mask & (f.v[i] ^ g.v[i]);
    f.v[i] ^= x;
    g.v[i] ^= x;
  }
}

// Bit 255 is ignored; values of p and above are accepted (and reduced by later arithmetic).
void FeFromBytes(Fe& h, const u8 s[32]) {
  // Limb i starts at bit 51*i: bit 51 is byte 6 bit 3, bit 102 is byte 12 bit 6, bit 153 is byte
  // 19 bit 1. Limb 4 at bit 204 is read from byte 24 with a shift of 12, so the load ends at byte
  // 31.
  h.v[0] = Load64Le(s) & kMask51;
  h.v[1] = (Load64Le(s + 6) >> 3) & kMask51;
  h.v[2] = (Load64Le(s + 12) >> 6) & kMask51;
  h.v[3] = (Load64Le(s + 19) >> 1) & kMask51;
  h.v[4] = (Load64Le(s + 24) >> 12) & kMask51;
}

// Canonical encoding: the unique value below p.
void FeToBytes(u8 s[32], const Fe& f) {
  Fe h = f;
  FeCarry(h);
  FeCarry(h);
  // Now h < 2^255 + 19 < 2p: pack into 256 bits and subtract p once when it fits.
  u128 acc = u128(h.v[0]) + (u128(h.v[1]) << 51);
  u64 w[4];
  w[0] = u64(acc);
  // Limb 2 starts at bit 102, which is bit 38 of the second word; likewise 153 - 128 = 25 and 204
  // - 192 = 12 for the next two.
  acc = (acc >> 64) + (u128(h.v[2]) << 38);
  w[1] = u64(acc);
  acc = (acc >> 64) + (u128(h.v[3]) << 25);
  w[2] = u64(acc);
  acc = (acc >> 64) + (u128(h.v[4]) << 12);
  w[3] = u64(acc);
  static constexpr u64 kP[4] = {0xFFFFFFFFFFFFFFEDull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                0x7FFFFFFFFFFFFFFFull};
  u64 d[4];
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 t = u128(w[i]) - kP[i] - borrow;
    d[i] = u64(t);
    // A negative difference wraps the 128-bit value, so its upper half is all ones and the low bit
    // of that half is the borrow.
    borrow = u64(t >> 64) & 1;
  }
  const u64 takeDiff = borrow - 1;  // all ones when w >= p
  for (int i = 0; i < 4; ++i) Store64Le(s + 8 * i, (d[i] & takeDiff) | (w[i] & ~takeDiff));
}

// Sign in the encoding's sense: the parity of the canonical value. The reduction is essential,
// because p is odd and x and x + p differ in parity.
inline u64 FeIsNegative(const Fe& f) {
  u8 s[32];
  FeToBytes(s, f);
  return s[0] & 1;
}

inline u64 FeIsNonZero(const Fe& f) {
  u8 s[32];
  FeToBytes(s, f);
  u8 acc = 0;
  for (int i = 0; i < 32; ++i) acc |= s[i];
  // Maps 0 to 0 and 1..255 to 1 without a branch: 1 + 255 = 256 shifts to 1, 255 + 255 = 510 also
  // shifts to 1.
  return (u64(acc) + 0xFF) >> 8;
}

// z^(2^250 - 1), with z^11 on the side; shared by inversion and the square root.
void FePow2_250_1(Fe& out, Fe& z11, const Fe& z) {
  Fe z2, z9, t, a, b;
  FeSq(z2, z);
  FeSqN(t, z2, 2);
  FeMul(z9, t, z);
  FeMul(z11, z9, z2);
  // z^22 times z^9 is z^31, the first exponent of the form 2^n - 1.
  FeSq(t, z11);
  FeMul(a, t, z9);  // 2^5 - 1
  // Squaring n times and multiplying by the starting value turns 2^n - 1 into 2^(2n) - 1: 31 * 32
  // + 31 = 1023 = 2^10 - 1. The later steps join unequal lengths the same way, as 40 + 10 = 50.
  FeSqN(t, a, 5);
  FeMul(a, t, a);  // 2^10 - 1
  FeSqN(t, a, 10);
  FeMul(b, t, a);  // 2^20 - 1
  FeSqN(t, b, 20);
  FeMul(t, t, b);  // 2^40 - 1
  FeSqN(t, t, 10);
  FeMul(a, t, a);  // 2^50 - 1
  FeSqN(t, a, 50);
  FeMul(b, t, a);  // 2^100 - 1
  FeSqN(t, b, 100);
  FeMul(t, t, b);  // 2^200 - 1
  FeSqN(t, t, 50);
  FeMul(out, t, a);  // 2^250 - 1
}

// The exponent is built as (2^250 - 1) * 2^5 + 11 = 2^255 - 21. Zero has no inverse and yields
// zero.
void FeInvert(Fe& out, const Fe& z) {  // z^(p-2) = z^(2^255 - 21)
  Fe t, z11;
  FePow2_250_1(t, z11, z);
  FeSqN(t, t, 5);
  FeMul(out, t, z11);
}

void FePow22523(Fe& out, const Fe& z) {  // z^((p-5)/8) = z^(2^252 - 3)
  Fe t, z11;
  FePow2_250_1(t, z11, z);
  // (2^250 - 1) * 4 + 1 = 2^252 - 3.
  FeSqN(t, t, 2);
  FeMul(out, t, z);
}

// ---- Group arithmetic on the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 ----

inline void ToProjective(GeProjective& r, const GeCompleted& p) {
  FeMul(r.X, p.X, p.T);
  FeMul(r.Y, p.Y, p.Z);
  FeMul(r.Z, p.Z, p.T);
}

// x = X/Z and y = Y/T are brought to the common denominator Z*T. The fourth product supplies the T
// that additions read; ToProjective saves it where only a doubling or Encode follows.
inline void ToExtended(GeExtended& r, const GeCompleted& p) {
  FeMul(r.X, p.X, p.T);
  FeMul(r.Y, p.Y, p.Z);
  FeMul(r.Z, p.Z, p.T);
  FeMul(r.T, p.X, p.Y);
}

inline void ToCached(GeCached& r, const GeExtended& p) {
  FeAdd(r.YplusX, p.Y, p.X);
  FeSub(r.YminusX, p.Y, p.X);
  r.Z = p.Z;
  FeMul(r.T2d, p.T, k2D);
}

// Produces x = 2XY / (Y^2 - X^2) and y = (Y^2 + X^2) / (2Z^2 - (Y^2 - X^2)), taking 2XY as (X +
// Y)^2 - (X^2 + Y^2). The fields of r double as temporaries, so the order of the last four steps
// matters.
inline void Double(GeCompleted& r, const GeProjective& p) {
  Fe t0;
  FeSq(r.X, p.X);
  FeSq(r.Z, p.Y);
  FeSq(r.T, p.Z);
  FeAdd(r.T, r.T, r.T);
  FeAdd(r.Y, p.X, p.Y);
  FeSq(t0, r.Y);
  FeAdd(r.Y, r.Z, r.X);
  FeSub(r.Z, r.Z, r.X);
  FeSub(r.X, t0, r.Y);
  FeSub(r.T, r.T, r.Z);
}

inline void Double(GeCompleted& r, const GeExtended& p) {
  GeProjective q{p.X, p.Y, p.Z};
  Double(r, q);
}

// The formula is complete on this curve: it also holds when p equals q or when either is the
// neutral point, so callers need no special cases.
inline void Add(GeCompleted& r, const GeExtended& p, const GeCached& q) {
  Fe t0;
  FeAdd(r.X, p.Y, p.X);
  FeSub(r.Y, p.Y, p.X);
  FeMul(r.Z, r.X, q.YplusX);
  FeMul(r.Y, r.Y, q.YminusX);
  FeMul(r.T, q.T2d, p.T);
  FeMul(r.X, p.Z, q.Z);
  FeAdd(t0, r.X, r.X);
  FeSub(r.X, r.Z, r.Y);
  FeAdd(r.Y, r.Z, r.Y);
  // t0 is already a sum, so these limbs reach about 3 * 2^51, still under the 2^53 that the
  // following multiplication accepts.
  FeAdd(r.Z, t0, r.T);
  FeSub(r.T, t0, r.T);
}

// Adds -q: the two factors of q trade places, and the T product changes sign, which swaps the
// roles of the last two lines.
inline void Sub(GeCompleted& r, const GeExtended& p, const GeCached& q) {
  Fe t0;
  FeAdd(r.X, p.Y, p.X);
  FeSub(r.Y, p.Y, p.X);
  FeMul(r.Z, r.X, q.YminusX);
  FeMul(r.Y, r.Y, q.YplusX);
  FeMul(r.T, q.T2d, p.T);
  FeMul(r.X, p.Z, q.Z);
  FeAdd(t0, r.X, r.X);
  FeSub(r.X, r.Z, r.Y);
  FeAdd(r.Y, r.Z, r.Y);
  FeSub(r.Z, t0, r.T);
  FeAdd(r.T, t0, r.T);
}

inline void AddPrecomp(GeCompleted& r, const GeExtended& p, const GePrecomp& q) {
  Fe t0;
  FeAdd(r.X, p.Y, p.X);
  FeSub(r.Y, p.Y, p.X);
  FeMul(r.Z, r.X, q.yplusx);
  FeMul(r.Y, r.Y, q.yminusx);
  FeMul(r.T, q.xy2d, p.T);
  // An affine q has Z = 1, so 2 * Z1 * Z2 is just Z1 + Z1 and one multiplication of Add is saved.
  FeAdd(t0, p.Z, p.Z);
  FeSub(r.X, r.Z, r.Y);
  FeAdd(r.Y, r.Z, r.Y);
  FeAdd(r.Z, t0, r.T);
  FeSub(r.T, t0, r.T);
}

inline void SubPrecomp(GeCompleted& r, const GeExtended& p, const GePrecomp& q) {
  Fe t0;
  FeAdd(r.X, p.Y, p.X);
  FeSub(r.Y, p.Y, p.X);
  FeMul(r.Z, r.X, q.yminusx);
  FeMul(r.Y, r.Y, q.yplusx);
  FeMul(r.T, q.xy2d, p.T);
  FeAdd(t0, p.Z, p.Z);
  FeSub(r.X, r.Z, r.Y);
  FeAdd(r.Y, r.Z, r.Y);
  FeSub(r.Z, t0, r.T);
  FeAdd(r.T, t0, r.T);
}

void Encode(u8 s[32], const Fe& X, const Fe& Y, const Fe& Z) {
  Fe recip, x, y;
  FeInvert(recip, Z);
  FeMul(x, X, recip);
  FeMul(y, Y, recip);
  FeToBytes(s, y);
  // The canonical y is below 2^255, so the top bit is still clear and takes the parity of x.
  s[31] ^= u8(FeIsNegative(x) << 7);
}

// Strict decoding (RFC 8032 section 5.1.3) straight into -A, the point verification needs.
bool DecodeNegated(GeExtended& r, const u8 s[32]) {
  Fe u, v, v3, vxx, check;
  FeFromBytes(r.Y, s);
  u8 canonical[32];
  FeToBytes(canonical, r.Y);
  u8 masked[32];
  // FeFromBytes drops bit 255, the sign of x, so it is also cleared here before the two encodings
  // are compared.
  std::memcpy(masked, s, 32);
  masked[31] &= 0x7f;
  if (std::memcmp(canonical, masked, 32) != 0) return false;  // y not below p

  FeOne(r.Z);
  FeSq(u, r.Y);
  FeMul(v, u, kD);
  FeSub(u, u, r.Z);  // y^2 - 1
  FeAdd(v, v, r.Z);  // d y^2 + 1

  // Candidate x = u v^3 (u v^7)^((p-5)/8).
  FeSq(v3, v);
  FeMul(v3, v3, v);
  FeSq(r.X, v3);
  FeMul(r.X, r.X, v);
  FeMul(r.X, r.X, u);
  FePow22523(r.X, r.X);
  FeMul(r.X, r.X, v3);
  FeMul(r.X, r.X, u);

  // v*x^2 can come out as u, as -u or as neither. For -u the candidate is off by a square root of
  // -1 and one multiplication corrects it; otherwise u/v is not a square and s is no point.
  FeSq(vxx, r.X);
  FeMul(vxx, vxx, v);
  FeSub(check, vxx, u);
  if (FeIsNonZero(check)) {
    FeAdd(check, vxx, u);
    if (FeIsNonZero(check)) return false;  // no square root
    FeMul(r.X, r.X, kSqrtM1);
  }
  const u64 sign = s[31] >> 7;
  // Zero is its own negative, so x = 0 with the sign bit set would be a second encoding of the
  // same point.
  if (!FeIsNonZero(r.X) && sign) return false;
  // Negated: keep the root whose parity differs from the sign bit.
  if (FeIsNegative(r.X) == sign) FeNeg(r.X, r.X);
  // Z is 1, so T is plainly x*y.
  FeMul(r.T, r.X, r.Y);
  return true;
}

// ---- Fixed-base multiplication a*B, constant time ----

inline u64 EqualU8(u8 a, u8 b) { return (u64(u8(a ^ b)) - 1) >> 63; }

void SelectPrecomp(GePrecomp& t, int row, i8 digit) {
  // neg is 1 for a negative digit. For digit -3, abs = -3 - (-6) = 3; with neg = 0 nothing is
  // subtracted.
  const u8 neg = u8(u8(digit) >> 7);
  const u8 abs = u8(digit - ((-neg & digit) << 1));
  FeOne(t.yplusx);
  FeOne(t.yminusx);
  FeZero(t.xy2d);
  // Every entry of the row is read whatever the digit is, so the memory access pattern does not
  // reveal it. Digit 0 matches none and leaves 1, 1, 0, the neutral point.
  for (int i = 0; i < 8; ++i) {
    const u64 hit = EqualU8(abs, u8(i + 1));
    FeCmov(t.yplusx, kBaseTable[row][i].yplusx, hit);
    FeCmov(t.yminusx, kBaseTable[row][i].yminusx, hit);
    FeCmov(t.xy2d, kBaseTable[row][i].xy2d, hit);
  }
  // The negated point is always computed and then picked by mask, again to avoid a branch on the
  // digit.
  GePrecomp minus;
  minus.yplusx = t.yminusx;
  minus.yminusx = t.yplusx;
  FeNeg(minus.xy2d, t.xy2d);
  FeCmov(t.yplusx, minus.yplusx, neg);
  FeCmov(t.yminusx, minus.yminusx, neg);
  FeCmov(t.xy2d, minus.xy2d, neg);
}

// a[31] must be at most 127 (true for clamped and reduced scalars).
void ScalarMultBase(GeExtended& h, const u8 a[32]) {
  i8 e[64];
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = i8(a[i] & 15);
    e[2 * i + 1] = i8(a[i] >> 4);
  }
  // Recode into signed digits -8..8.
  i8 carry = 0;
  // Digits of 8 and above borrow 16 from the next place: 8 becomes -8 with carry 1, 15 plus an
  // incoming carry becomes 0 with carry 1, and 7 stays 7.
  for (int i = 0; i < 63; ++i) {
    e[i] = i8(e[i] + carry);
    carry = i8((e[i] + 8) >> 4);
    e[i] = i8(e[i] - carry * 16);
  }
  // The top digit is not recoded. With a[31] at most 127 it is at most 7 + 1 = 8, the largest
  // multiple the table covers.
  e[63] = i8(e[63] + carry);

  GeCompleted r;
  GeProjective s;
  GePrecomp t;
  FeZero(h.X);
  FeOne(h.Y);
  FeOne(h.Z);
  FeZero(h.T);
  // Odd digits are summed first, then four doublings multiply that sum by 16, then the even digits
  // are added. Digits 2j and 2j+1 can thus share row j, which has to hold 1 to 8 times 256^j * B.
  for (int i = 1; i < 64; i += 2) {
    SelectPrecomp(t, i / 2, e[i]);
    AddPrecomp(r, h, t);
    ToExtended(h, r);
  }
  Double(r, h);
  ToProjective(s, r);
  Double(r, s);
  ToProjective(s, r);
  Double(r, s);
  ToProjective(s, r);
  Double(r, s);
  // The additions below read T, so the last doubling converts to extended form while the earlier
  // ones skip it.
  ToExtended(h, r);
  for (int i = 0; i < 64; i += 2) {
    SelectPrecomp(t, i / 2, e[i]);
    AddPrecomp(r, h, t);
    ToExtended(h, r);
  }
}

// ---- Double-scalar multiplication a*A + b*B for verification (public data, variable time) ----

// Width-5 non-adjacent form: odd digits in -15..15, any two non-zero digits at least 5 apart.
void Recode(i8 r[256], const u8 s[32]) {
  auto bit = [s](int i) -> int { return i < 256 ? (s[i >> 3] >> (i & 7)) & 1 : 0; };
  std::memset(r, 0, 256);
  int carry = 0;
  for (int i = 0; i < 256;) {
    // Bit plus carry is 0 or 2 here, so the digit is zero and the carry passes on unchanged.
    if (bit(i) == carry) {
      ++i;
      continue;
    }
    int word = carry;
    for (int b = 0; b < 5; ++b) word += bit(i + b) << b;
    // A window of 16 or more becomes negative and carries 32 upwards: 23 is stored as -9 with
    // carry 1, since 32 - 9 = 23. The window is odd because bit and carry differ.
    carry = (word >> 4) & 1;
    word -= carry << 5;
    r[i] = i8(word);
    i += 5;
  }
  // Scalars here are below 2^253, so no carry is left over.
}

void DoubleScalarMultVartime(GeProjective& r, const u8 a[32], const GeExtended& A, const u8 b[32]) {
  i8 aDigits[256], bDigits[256];
  Recode(aDigits, a);
  Recode(bDigits, b);

  GeCached Ai[8];  // A, 3A, ..., 15A
  GeCompleted t;
  GeExtended u, A2;
  ToCached(Ai[0], A);
  Double(t, A);
  ToExtended(A2, t);
  for (int i = 0; i < 7; ++i) {
    // Adding 2A to each odd multiple gives the next, so Ai[i] holds (2i + 1)A and digit 5 finds 5A
    // at index 5 / 2 = 2.
    Add(t, A2, Ai[i]);
    ToExtended(u, t);
    ToCached(Ai[i + 1], u);
  }

  FeZero(r.X);
  FeOne(r.Y);
  FeOne(r.Z);
  // Leading zero digits would only double the neutral point. If both scalars are zero, i ends at
  // -1 and r stays neutral.
  int i = 255;
  while (i >= 0 && !aDigits[i] && !bDigits[i]) --i;
  for (; i >= 0; --i) {
    // Both scalars share this one doubling per bit. T is computed only when a non-zero digit makes
    // an addition follow.
    Double(t, r);
    if (aDigits[i] > 0) {
      ToExtended(u, t);
      Add(t, u, Ai[aDigits[i] / 2]);
    } else if (aDigits[i] < 0) {
      ToExtended(u, t);
      Sub(t, u, Ai[-aDigits[i] / 2]);
    }
    if (bDigits[i] > 0) {
      ToExtended(u, t);
      AddPrecomp(t, u, kBaseOdd[bDigits[i] / 2]);
    } else if (bDigits[i] < 0) {
      ToExtended(u, t);
      SubPrecomp(t, u, kBaseOdd[-bDigits[i] / 2]);
    }
    ToProjective(r, t);
  }
}

// ---- Scalars mod L = 2^252 + 27742317777372353535851937790883648493 ----

constexpr u64 kL[4] = {0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0, 0x1000000000000000ull};

// out[0..na+nb) = a * b, schoolbook, no data-dependent branches.
void MulWords(u64* out, const u64* a, int na, const u64* b, int nb) {
  // out is cleared before a and b are read, so it must not overlap them.
  for (int i = 0; i < na + nb; ++i) out[i] = 0;
  for (int i = 0; i < na; ++i) {
    u64 carry = 0;
    for (int j = 0; j < nb; ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
      u128 t = u128(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = u64(t);
      carry = u64(t >> 64);
    }
    out[i + nb] = carry;
  }
}

// r -= L when r >= L, in constant time (r has 5 words).
void CondSubL(u64 r[5]) {
  u64 d[5];
  u64 borrow = 0;
  for (int i = 0; i < 5; ++i) {
    u128 t = u128(r[i]) - (i < 4 ? kL[i] : 0) - borrow;
    d[i] = u64(t);
    borrow = u64(t >> 64) & 1;
  }
  const u64 take = borrow - 1;
  for (int i = 0; i < 5; ++i) r[i] = (d[i] & take) | (r[i] & ~take);
}

// Barrett reduction of a 512-bit value (eight little-endian words) into 32 bytes.
void ReduceWords(u8 out[32], const u64 x[8]) {
  u64 q2[10];
  // Estimates the quotient x / L: the top five words of x times kBarrettMu, which has to be
  // floor(2^512 / L), with the low five words of the product dropped. The estimate is never too
  // large and at most 2 too small.
  MulWords(q2, x + 3, 5, kBarrettMu, 5);
  const u64* q3 = q2 + 5;
  u64 r2[10];
  MulWords(r2, q3, 5, kL, 4);
  u64 r[5];
  u64 borrow = 0;
  // Working modulo 2^320 is enough, because the true remainder is below 3L and fits the low words.
  // That bound is also why exactly two conditional subtractions follow.
  for (int i = 0; i < 5; ++i) {
    u128 t = u128(x[i]) - r2[i] - borrow;
    r[i] = u64(t);
    borrow = u64(t >> 64) & 1;
  }
  CondSubL(r);
  CondSubL(r);
  for (int i = 0; i < 4; ++i) Store64Le(out + 8 * i, r[i]);
}

void ScReduce(u8 out[32], const u8 s[64]) {
  u64 x[8];
  for (int i = 0; i < 8; ++i) x[i] = Load64Le(s + 8 * i);
  ReduceWords(out, x);
}

// out = (a * b + c) mod L.
void ScMulAdd(u8 out[32], const u8 a[32], const u8 b[32], const u8 c[32]) {
  u64 aw[4], bw[4], x[8];
  for (int i = 0; i < 4; ++i) {
    aw[i] = Load64Le(a + 8 * i);
    bw[i] = Load64Le(b + 8 * i);
  }
  // The inputs need not be reduced: even (2^256 - 1)^2 + 2^256 - 1 is below 2^512, so the sum fits
  // eight words and the last carry is zero.
  MulWords(x, aw, 4, bw, 4);
  u64 carry = 0;
  for (int i = 0; i < 8; ++i) {
    u128 t = u128(x[i]) + (i < 4 ? Load64Le(c + 8 * i) : 0) + carry;
    x[i] = u64(t);
    carry = u64(t >> 64);
  }
  ReduceWords(out, x);
}

bool ScIsCanonical(const u8 s[32]) {
  // Compares from the top word down; the first word that differs decides.
  for (int i = 3; i >= 0; --i) {
    u64 w = Load64Le(s + 8 * i);
    if (w < kL[i]) return true;
    if (w > kL[i]) return false;
  }
  return false;  // equal to L
}

inline void Wipe(void* p, size_t n) {
  // The volatile writes keep the compiler from dropping a clear of memory that is not read again.
  volatile u8* b = static_cast<volatile u8*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// Makes the scalar a multiple of 8 with bit 254 set and bit 255 clear. k[31] is then 64 to 127,
// within the limit of ScalarMultBase.
void Clamp(u8 k[32]) {
  k[0] &= 248;
  k[31] &= 63;
  k[31] |= 64;
}

// Only the first 32 bytes of the hash are clamped; the other 32 stay untouched as the prefix from
// which SignMessage derives its nonce.
void DeriveScalar(u8 h[64], const u8 seed[32]) {
  Sha512 ctx;
  Sha512::Init(&ctx);
  Sha512::Update(&ctx, seed, 32);
  Sha512::Final(&ctx, h);
  Clamp(h);
  Wipe(&ctx, sizeof(ctx));
}

// Hashes a, then b unless it is null, then msg, and reduces the 64-byte digest mod L.
void HashReduce(u8 out[32], const u8* a, i32 na, const u8* b, i32 nb, const u8* msg, u32 length) {
  Sha512 ctx;
  u8 h[64];
  Sha512::Init(&ctx);
  Sha512::Update(&ctx, a, na);
  if (b) Sha512::Update(&ctx, b, nb);
  // Sha512 takes signed 32-bit lengths; longer messages go in pieces.
  while (length > 0) {
    const u32 piece = length > 0x40000000u ? 0x40000000u : length;
    Sha512::Update(&ctx, msg, i32(piece));
    msg += piece;
    length -= piece;
  }
  Sha512::Final(&ctx, h);
  ScReduce(out, h);
  Wipe(&ctx, sizeof(ctx));
  Wipe(h, sizeof(h));
}

}  // namespace

namespace Ed25519 {

void PublicKeyFromSeed(u8 publicKey[32], const u8 seed[32]) {
  u8 h[64];
  DeriveScalar(h, seed);
  GeExtended A;
  ScalarMultBase(A, h);
  Encode(publicKey, A.X, A.Y, A.Z);
  Wipe(h, sizeof(h));
  Wipe(&A, sizeof(A));
}

// The nonce r depends only on the seed and the message, so signing is deterministic. A non-null
// publicKey must belong to this seed, since it enters the hash k; null has it computed at the cost
// of another base multiplication.
void SignMessage(u8 sig[64], const u8 seed[32], const u8* publicKey, const u8* message, u32 length) {
  u8 h[64];
  DeriveScalar(h, seed);  // h[0..31] = a, h[32..63] = prefix
  u8 r[32];
  HashReduce(r, h + 32, 32, nullptr, 0, message, length);

  GeExtended P;
  if (publicKey) {
    std::memcpy(sig + 32, publicKey, 32);
  } else {
    ScalarMultBase(P, h);
    Encode(sig + 32, P.X, P.Y, P.Z);
  }
  ScalarMultBase(P, r);
  Encode(sig, P.X, P.Y, P.Z);

  u8 k[32];
  // At this point sig holds R followed by the public key, exactly the bytes to hash ahead of the
  // message. Only afterwards does S replace the key half. As sig is written before this second
  // pass over message, the two must not overlap.
  HashReduce(k, sig, 64, nullptr, 0, message, length);
  ScMulAdd(sig + 32, k, h, r);

  Wipe(h, sizeof(h));
  Wipe(r, sizeof(r));
  Wipe(&P, sizeof(P));
}

bool VerifyMessage(const u8 sig[64], const u8 publicKey[32], const u8* message, u32 length) {
  // A scalar below L is under 2^253, so any of the top three bits rules it out before the full
  // comparison.
  if (sig[63] & 0xE0) return false;
  if (!ScIsCanonical(sig + 32)) return false;
  GeExtended negA;
  if (!DecodeNegated(negA, publicKey)) return false;

  u8 k[32];
  HashReduce(k, sig, 32, publicKey, 32, message, length);
  GeProjective R;
  // Computes S*B - k*A, which equals R for a valid signature. R from the signature is not decoded;
  // its bytes are compared with the canonical encoding of this result.
  DoubleScalarMultVartime(R, k, negA, sig + 32);
  u8 check[32];
  Encode(check, R.X, R.Y, R.Z);
  u8 diff = 0;
  for (int i = 0; i < 32; ++i) diff |= u8(check[i] ^ sig[i]);
  return diff == 0;
}

void Sign(u8 signature[64], const u8 seed[32], const u8* publicKey, const u8 message[64]) {
  SignMessage(signature, seed, publicKey, message, kMessageSize);
}

bool Verify(const u8 signature[64], const u8 publicKey[32], const u8 message[64]) {
  return VerifyMessage(signature, publicKey, message, kMessageSize);
}

}  // namespace Ed25519

namespace X25519 {

void SharedSecret(u8 out[32], const u8 privateScalar[32], const u8 peerPublic[32]) {
  u8 k[32];
  std::memcpy(k, privateScalar, 32);
  Clamp(k);
  Fe x1, x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb, t;
  FeFromBytes(x1, peerPublic);
  // The ladder starts with x2:z2 as the point at infinity and x3:z3 as the peer's point. Their
  // difference stays that point throughout, which is why x1 appears in each step.
  FeOne(x2);
  FeZero(z2);
  x3 = x1;
  FeOne(z3);
  u64 swap = 0;
  // Clamping fixes bit 254 at 1 and clears bit 255, so there are 255 identical steps for every
  // key.
  for (int pos = 254; pos >= 0; --pos) {
    const u64 bit = (k[pos >> 3] >> (pos & 7)) & 1;
    // The pairs are exchanged only when the bit differs from the previous one, which merges the
    // swap back with the next swap: bits 1, 1, 0 give swaps 1, 0, 1. The swap after the loop
    // settles the last one.
    swap ^= bit;
    FeCswap(x2, x3, swap);
    FeCswap(z2, z3, swap);
    swap = bit;
    FeAdd(a, x2, z2);
    FeSq(aa, a);
    FeSub(b, x2, z2);
    FeSq(bb, b);
    FeSub(e, aa, bb);
    FeAdd(c, x3, z3);
    FeSub(d, x3, z3);
    FeMul(da, d, a);
    FeMul(cb, c, b);
    FeAdd(t, da, cb);
    FeSq(x3, t);
    FeSub(t, da, cb);
    FeSq(t, t);
    FeMul(z3, x1, t);
    FeMul(x2, aa, bb);
    // 121666 is (486662 + 2) / 4, from the curve coefficient 486662; it goes with bb in the next
    // line, whereas 121665 would go with aa.
    FeMulSmall(t, e, 121666);
    FeAdd(t, bb, t);
    FeMul(z2, e, t);
  }
  FeCswap(x2, x3, swap);
  FeCswap(z2, z3, swap);
  // If the product is the point at infinity, z2 is zero, its inverse is zero and out becomes 32
  // zero bytes.
  FeInvert(z2, z2);
  FeMul(x2, x2, z2);
  FeToBytes(out, x2);
  Wipe(k, sizeof(k));
}

// Multiplies on the Edwards curve with the precomputed table and maps the result over, which gives
// the same bytes as running the ladder on base point u = 9.
void PublicKey(u8 out[32], const u8 privateScalar[32]) {
  u8 k[32];
  std::memcpy(k, privateScalar, 32);
  Clamp(k);
  GeExtended A;
  ScalarMultBase(A, k);
  // Montgomery u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y).
  Fe num, den;
  FeAdd(num, A.Z, A.Y);
  FeSub(den, A.Z, A.Y);
  // den is not zero: a clamped scalar is a multiple of 8 below 2^255, hence below 8L, so it is no
  // multiple of L and A is not the neutral point.
  FeInvert(den, den);
  FeMul(num, num, den);
  FeToBytes(out, num);
  Wipe(k, sizeof(k));
  Wipe(&A, sizeof(A));
}

}  // namespace X25519
