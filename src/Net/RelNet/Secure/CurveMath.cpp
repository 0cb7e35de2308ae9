/*
 * Does the point arithmetic of the key exchange in one block of 4-limb registers that the
 * constructor allocates and fills with q, d and the generator. Bytes enter through LoadPoint,
 * which checks the curve equation, and UnpackPoint, which adds the T and Z that addition needs.
 * Scalar multiplication recodes the scalar into signed odd digits, reads multiples from a table
 * built by BuildTable and runs doublings and additions over them; SavePoint or SaveX divides Z out
 * again. The point routines share the temporaries at m_t, so one object can't serve two threads,
 * and operands must not lie in those registers.
 */
#include "Net/RelNet/Secure/CurveMath.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Net/RelNet/Secure/Entropy.h"

namespace RelNet {

namespace CurveParams {
const u8 kOrder[32] = {0xF5, 0x83, 0x71, 0xB3, 0xF0, 0x08, 0x08, 0x5F, 0xA8, 0x5D, 0xD2, 0xB4, 0xBB, 0x6B, 0x32, 0x6C,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
const u8 kGenerator[64] = {0xC7, 0xAC, 0x64, 0x56, 0x15, 0x09, 0x69, 0x34, 0x1B, 0x36, 0x70, 0x1B, 0x82,
                           0x42, 0xD4, 0xCE, 0x02, 0xC9, 0xE9, 0x9D, 0x92, 0x35, 0x73, 0x8B, 0x9D, 0x0B,
                           0x8C, 0x7F, 0x55, 0xD0, 0xC8, 0xEA, 0x59, 0xA6, 0x92, 0x06, 0xD2, 0x34, 0x7F,
                           0xB9, 0x50, 0x9B, 0x66, 0x36, 0x8C, 0x70, 0xA5, 0x85, 0x1C, 0x4F, 0x9B, 0x57,
                           0x39, 0x17, 0x08, 0x4D, 0x24, 0x7E, 0x38, 0xD0, 0x2C, 0xCC, 0x2C, 0x7A};
}  // namespace CurveParams

namespace {

// Register assignment of the block (4 limbs each). 153..163 are reserved for the field and scalar
// routines' scratch.
constexpr u32 kRegTemp = 164;  // eight temporaries
constexpr u32 kRegQ = 172;
constexpr u32 kRegG = 173;  // four registers
constexpr u32 kRegTmpPoint = 177;
constexpr u32 kRegD = 181;

constexpr u32 L = CurveMath::kLimbs;

}  // namespace

CurveMath::CurveMath()
    : CurveMath(CurveParams::kKeyBits, CurveParams::kC, CurveParams::kD, CurveParams::kOrder, CurveParams::kGenerator) {
}

// Leaves m_regs null when the key size is not 256 or the allocation fails, which is what IsValid
// reports; the other methods need a valid object. The field must be initialised before
// UnpackPoint, which already multiplies modulo p.
CurveMath::CurveMath(u32 keyBits, u64 c, u64 d, const u8 q[32], const u8 g[64]) {
  if (keyBits != 256) return;
  m_regs = static_cast<u64*>(AlignedAlloc(kRegisterCount * kLimbs * sizeof(u64)));
  if (!m_regs) return;
  std::memset(m_regs, 0, kRegisterCount * kLimbs * sizeof(u64));
  m_field.Init(kLimbs, c);
  m_d = d;
  m_t = Reg(kRegTemp);
  m_q = Reg(kRegQ);
  m_g = Reg(kRegG);
  m_tmpPoint = Reg(kRegTmpPoint);
  BigNum::SetWord(Reg(kRegD), d, kLimbs);
  BigNum::Load(q, 32, m_q, kLimbs);
  BigNum::Load(g, 32, m_g + kX, kLimbs);
  BigNum::Load(g + 32, 32, m_g + kY, kLimbs);
  // Gives the generator its T and Z, so that it can be passed straight to addition and BuildTable.
  UnpackPoint(m_g);
}

CurveMath::~CurveMath() {
  // A constructor that returned early left nothing to wipe or free.
  if (!m_regs) return;
  SecureWipe(m_regs, kRegisterCount * kLimbs * sizeof(u64));
  AlignedFree(m_regs);
  m_regs = nullptr;
}

u64* CurveMath::AllocTable(u32 w) {
  // A table has 2^(w-1) + 1 entries: 33 for w = 6, which at four registers each is the 132
  // registers 21..152 used by Multiply.
  CORE_CHECK(w >= 2 && w <= 8);
  return static_cast<u64*>(AlignedAlloc(TableEntries(w) * kPointLimbs * sizeof(u64)));
}

void CurveMath::FreeTable(u64* table, u32 w) {
  if (!table) return;
  // The wiped length is computed from w, so w must be the width the table was allocated with; a
  // larger one would write past the block.
  SecureWipe(table, TableEntries(w) * kPointLimbs * sizeof(u64));
  AlignedFree(table);
}

// Evaluates the curve equation with both sides moved to the left, so a valid point gives zero
// modulo p. X and Y are written even when the result is false, and a caller must run UnpackPoint
// before using the point in an addition.
bool CurveMath::LoadPoint(const u8 in[64], u64* point) {
  const FieldMath& f = m_field;
  u64* x2 = m_t;
  u64* y2 = m_t + L;
  u64* s = m_t + 2 * L;
  BigNum::Load(in, 32, point + kX, L);
  BigNum::Load(in + 32, 32, point + kY, L);
  // 1 + d x^2 y^2 + x^2 - y^2 = 0 (mod p)
  f.SquareModP(point + kX, x2);
  f.SquareModP(point + kY, y2);
  f.MultiplyModP(x2, y2, s);
  f.MultiplyWordModP(s, m_d, s);
  f.IncrementModP(s, s);
  f.AddModP(s, x2, s);
  f.SubModP(s, y2, s);
  return f.IsZeroModP(s);
}

void CurveMath::UnpackPoint(u64* point) {
  m_field.MultiplyModP(point + kX, point + kY, point + kT);
  BigNum::SetWord(point + kZ, 1, L);
}

// Costs one field inversion. The coordinates are reduced to canonical form because SavePoint and
// SaveX write a point with Z = 1 exactly as stored. The point must have a nonzero Z, since the
// inverse of 0 is returned as 0.
void CurveMath::MakeAffine(u64* point) {
  u64* inv = m_t;
  m_field.InvertModP(point + kZ, inv);
  m_field.MultiplyModP(point + kX, inv, point + kX);
  m_field.MultiplyModP(point + kY, inv, point + kY);
  m_field.ReduceModP(point + kX, point + kX);
  m_field.ReduceModP(point + kY, point + kY);
  UnpackPoint(point);
}

void CurveMath::SavePoint(const u64* point, u8 out[64]) {
  const u64* z = point + kZ;
  // Compares the limbs of Z, not its value modulo p. A Z stored as p + 1, which still fits in four
  // limbs, takes the longer path below and yields the same affine point.
  if (z[0] == 1 && (z[1] | z[2] | z[3]) == 0) {
    BigNum::Store(point + kX, L, out, 32);
    BigNum::Store(point + kY, L, out + 32, 32);
    return;
  }
  // Works in temporaries so that the caller's point keeps its projective form. One inversion
  // serves both coordinates.
  u64* inv = m_t;
  u64* v = m_t + L;
  m_field.InvertModP(z, inv);
  m_field.MultiplyModP(point + kX, inv, v);
  m_field.ReduceModP(v, v);
  BigNum::Store(v, L, out, 32);
  m_field.MultiplyModP(point + kY, inv, v);
  m_field.ReduceModP(v, v);
  BigNum::Store(v, L, out + 32, 32);
}

void CurveMath::SaveX(const u64* point, u8 out[32]) {
  const u64* z = point + kZ;
  if (z[0] == 1 && (z[1] | z[2] | z[3]) == 0) {
    BigNum::Store(point + kX, L, out, 32);
    return;
  }
  u64* inv = m_t;
  u64* v = m_t + L;
  m_field.InvertModP(z, inv);
  m_field.MultiplyModP(point + kX, inv, v);
  m_field.ReduceModP(v, v);
  BigNum::Store(v, L, out, 32);
}

// The neutral element is x = 0, y = 1, so X and T are zero while Y and Z are one.
void CurveMath::SetIdentity(u64* point) {
  std::memset(point, 0, kPointLimbs * sizeof(u64));
  point[kY] = 1;
  point[kZ] = 1;
}

// The negative of (x, y) on this curve is (-x, y). T stands for XY/Z and therefore changes sign
// together with X.
void CurveMath::NegatePoint(const u64* p, u64* out) {
  m_field.NegateModP(p + kX, out + kX);
  BigNum::Copy(p + kY, out + kY, L);
  m_field.NegateModP(p + kT, out + kT);
  BigNum::Copy(p + kZ, out + kZ, L);
}

// Unified addition: the same steps serve for distinct points, equal points and the identity, so
// callers need no case split. Both inputs must have a valid T. With withT false, the T of out is
// left stale; such a result may be doubled, which doesn't read T, but not added.
void CurveMath::Add(const u64* p, const u64* q, u64* out, bool withT) {
  const FieldMath& f = m_field;
  u64 *a = m_t, *b = m_t + L, *k = m_t + 2 * L, *d = m_t + 3 * L;
  u64 *e = m_t + 4 * L, *fv = m_t + 5 * L, *j = m_t + 6 * L, *h = m_t + 7 * L;
  f.SubModP(p + kY, p + kX, e);
  f.SubModP(q + kY, q + kX, fv);
  f.MultiplyModP(e, fv, a);  // A = (Y1 - X1)(Y2 - X2)
  f.AddModP(p + kY, p + kX, e);
  f.AddModP(q + kY, q + kX, fv);
  f.MultiplyModP(e, fv, b);  // B = (Y1 + X1)(Y2 + X2)
  f.MultiplyModP(p + kT, q + kT, k);
  f.MultiplyWordModP(k, 2 * m_d, k);  // K = T1 T2 2d
  f.MultiplyModP(p + kZ, q + kZ, d);
  f.DoubleModP(d, d);  // D = 2 Z1 Z2
  // From here only temporaries are read, which is why out may be the same point as p or q. These
  // four are E = B - A, F = D - K, G = D + K and H = B + A, and the result is (EF, GH, EH, FG) in
  // the order X, Y, T, Z.
  f.SubModP(b, a, e);
  f.SubModP(d, k, fv);
  f.AddModP(d, k, j);
  f.AddModP(b, a, h);
  f.MultiplyModP(e, fv, out + kX);
  f.MultiplyModP(j, h, out + kY);
  if (withT) f.MultiplyModP(e, h, out + kT);
  f.MultiplyModP(fv, j, out + kZ);
}

// Doubling reads X, Y and Z but never T, so its input may come from an addition or doubling that
// skipped T. The affine flag asserts Z = 1 and saves a squaring, because 2 Z^2 is then the
// constant 2.
void CurveMath::Double(const u64* p, u64* out, bool withT, bool affine) {
  const FieldMath& f = m_field;
  u64 *a = m_t, *b = m_t + L, *k = m_t + 2 * L, *dv = m_t + 3 * L;
  u64 *e = m_t + 4 * L, *fv = m_t + 5 * L, *j = m_t + 6 * L, *h = m_t + 7 * L;
  f.SquareModP(p + kX, a);
  f.SquareModP(p + kY, b);
  if (affine) {
    BigNum::SetWord(k, 2, L);
  } else {
    f.SquareModP(p + kZ, k);
    f.DoubleModP(k, k);
  }
  f.NegateModP(a, dv);
  f.AddModP(dv, b, j);
  f.SubModP(j, k, fv);
  // H = -X^2 - Y^2, so adding it to (X + Y)^2 below leaves E = 2XY without a separate product.
  f.SubModP(dv, b, h);
  f.AddModP(p + kX, p + kY, e);
  f.SquareModP(e, e);
  f.AddModP(e, h, e);
  f.MultiplyModP(e, fv, out + kX);
  f.MultiplyModP(j, h, out + kY);
  if (withT) f.MultiplyModP(e, h, out + kT);
  f.MultiplyModP(fv, j, out + kZ);
}

void CurveMath::AddPoints(const u64* p, const u64* q, u64* out) { Add(p, q, out, true); }
void CurveMath::AddPointsNoT(const u64* p, const u64* q, u64* out) { Add(p, q, out, false); }
void CurveMath::DoublePoint(const u64* p, u64* out) { Double(p, out, true, false); }
void CurveMath::DoublePointNoT(const u64* p, u64* out) { Double(p, out, false, false); }
void CurveMath::DoubleAffinePoint(const u64* p, u64* out) { Double(p, out, false, true); }

// Computes p + q and p - q together. Negating q swaps Y2 - X2 with Y2 + X2 and flips the sign of
// K, so both results share K and D, and F and G merely trade places for the difference. Both
// inputs need T, and the four extra temporaries are those of m_tmpPoint.
void CurveMath::AddSubPoints(const u64* p, const u64* q, u64* sum, u64* difference) {
  const FieldMath& f = m_field;
  u64 *a = m_t, *b = m_t + L, *k = m_t + 2 * L, *d = m_t + 3 * L;
  u64 *e = m_t + 4 * L, *fv = m_t + 5 * L, *j = m_t + 6 * L, *h = m_t + 7 * L;
  u64 *a2 = m_tmpPoint, *b2 = m_tmpPoint + L, *s1 = m_tmpPoint + 2 * L, *s2 = m_tmpPoint + 3 * L;
  u64 diff[kPointLimbs];
  f.SubModP(p + kY, p + kX, s1);  // Y1 - X1
  f.AddModP(p + kY, p + kX, s2);  // Y1 + X1
  f.SubModP(q + kY, q + kX, e);   // Y2 - X2
  f.AddModP(q + kY, q + kX, h);   // Y2 + X2
  f.MultiplyModP(s1, e, a);
  f.MultiplyModP(s2, h, b);
  f.MultiplyModP(s1, h, a2);  // A' = (Y1 - X1)(Y2 + X2)
  f.MultiplyModP(s2, e, b2);  // B' = (Y1 + X1)(Y2 - X2)
  f.MultiplyModP(p + kT, q + kT, k);
  f.MultiplyWordModP(k, 2 * m_d, k);
  f.MultiplyModP(p + kZ, q + kZ, d);
  f.DoubleModP(d, d);
  f.SubModP(d, k, fv);
  f.AddModP(d, k, j);
  // Difference first (its E' and H' reuse A' and B'), so that sum may alias an input.
  f.SubModP(b2, a2, s1);  // E'
  f.AddModP(b2, a2, s2);  // H'
  f.MultiplyModP(s1, j, diff + kX);
  f.MultiplyModP(fv, s2, diff + kY);
  f.MultiplyModP(s1, s2, diff + kT);
  f.MultiplyModP(j, fv, diff + kZ);
  f.SubModP(b, a, e);
  f.AddModP(b, a, h);
  f.MultiplyModP(e, fv, sum + kX);
  f.MultiplyModP(j, h, sum + kY);
  f.MultiplyModP(e, h, sum + kT);
  f.MultiplyModP(fv, j, sum + kZ);
  std::memcpy(difference, diff, sizeof(diff));
  SecureWipe(diff, sizeof(diff));
}

void CurveMath::WriteWithNegation(u64* table, u32 index, u32 half, const u64* point) {
  u64* entry = table + index * kPointLimbs;
  // BuildTable often computes an entry in place; the copy is skipped then, as memcpy must not be
  // given overlapping ranges.
  if (entry != point) std::memcpy(entry, point, kPointLimbs * sizeof(u64));
  NegatePoint(entry, table + (index + half) * kPointLimbs);
}

// Entry i holds (2i - 1)P and entry i + half its negative; for w = 6, half is 16, so 3P is entry 2
// and -3P entry 18. The results are left projective, with T valid in each entry because the
// multiplication loops add them directly.
void CurveMath::BuildTable(const u64* p, u32 w, u64* table) {
  CORE_CHECK(w >= 2 && w <= 8);
  const u32 half = 1u << (w - 2);  // odd multiples 1P .. (2^(w-1) - 1)P
  SetIdentity(table);
  WriteWithNegation(table, 1, half, p);
  // For w = 2 the table is just the identity, P and -P, and no doubling is needed.
  if (half == 1) return;
  u64 twoP[kPointLimbs];
  DoublePoint(p, twoP);
  auto entry = [&](u32 i) { return table + i * kPointLimbs; };
  if (w == 6) {
    // 3P .. 11P by steps of 2P, then 22P = 2 * 11P and 22P -/+ (1, 3, 5, 7, 9)P.
    for (u32 i = 2; i <= 6; ++i) {
      AddPoints(entry(i - 1), twoP, entry(i));
      WriteWithNegation(table, i, half, entry(i));
    }
    u64 p22[kPointLimbs];
    DoublePoint(entry(6), p22);
    for (u32 m = 1; m <= 9; m += 2) {
      // An odd multiple nP sits at index (n + 1) / 2. For m = 1 this gives 23P at 12 and 21P at
      // 11; for m = 9 it gives 31P at 16 and 13P at 7, so the five rounds fill entries 7 to 16
      // exactly once.
      const u32 sumIndex = (22 + m + 1) / 2, diffIndex = (22 - m + 1) / 2;
      AddSubPoints(p22, entry((m + 1) / 2), entry(sumIndex), entry(diffIndex));
      WriteWithNegation(table, sumIndex, half, entry(sumIndex));
      WriteWithNegation(table, diffIndex, half, entry(diffIndex));
    }
    SecureWipe(p22, sizeof(p22));
  } else {
    for (u32 i = 2; i <= half; ++i) {
      AddPoints(entry(i - 1), twoP, entry(i));
      WriteWithNegation(table, i, half, entry(i));
    }
  }
  SecureWipe(twoP, sizeof(twoP));
}

u32 CurveMath::Recode(const u64 k[4], u32 w, i8* digits) {
  // Odd k' = k | 1 as odd signed digits of radix 2^(w-1): d = (t mod 2^w) - 2^(w-1), then
  // t := (t >> (w-1)) | 1. Straight-line on the scalar's bits.
  const u32 r = w - 1;
  // Simplifies to 256 / r rounded down, so the digit count depends on w alone: 52 digits for w =
  // 6, and 257, the most, for w = 2.
  const u32 steps = (257 - r + r - 1) / r;
  u64 t[4] = {k[0] | 1, k[1], k[2], k[3]};
  const u64 mask = (1ull << w) - 1;
  for (u32 i = 0; i < steps; ++i) {
    // With w = 6 and t = 77, the low six bits are 13, the digit is 13 - 32 = -19, and t becomes
    // (77 >> 5) | 1 = 3; indeed -19 + 32 * 3 = 77. Since t stays odd, each digit is odd and never
    // zero, and for w = 8 it lies in -127..127, which still fits an i8.
    digits[i] = static_cast<i8>(static_cast<i32>(t[0] & mask) - static_cast<i32>(1u << r));
    BigNum::ShiftRight(t, r, t, 4);
    t[0] |= 1;
  }
  // The top digit is what remains of t, positive and odd, and has no offset subtracted.
  digits[steps] = static_cast<i8>(t[0]);
  SecureWipe(t, sizeof(t));
  return steps + 1;
}

// Only the positive multiples are scanned; the sign is applied afterwards by negating X and T. A
// digit of -19 has magnitude 19 and index 10, so the scan picks 19P and the mask then turns it
// into -19P. The digit must be odd, as Recode makes it.
void CurveMath::SelectDigit(const u64* table, u32 w, i32 digit, u64* out) {
  const u32 half = 1u << (w - 2);
  const u32 sign = static_cast<u32>(digit >> 31);  // all ones when negative
  const u32 magnitude = (static_cast<u32>(digit) ^ sign) - sign;
  const u32 index = (magnitude + 1) >> 1;  // 1 .. half
  std::memset(out, 0, kPointLimbs * sizeof(u64));
  for (u32 i = 1; i <= half; ++i) {
    // When i equals index, the xor is 0 and subtracting 1 sets the top bit, giving an all-ones
    // mask. Another i leaves a small positive number whose top bit is clear, giving zero.
    const u64 hit = 0 - (((static_cast<u64>(i ^ index)) - 1) >> 63);
    const u64* e = table + i * kPointLimbs;
    for (u32 l = 0; l < kPointLimbs; ++l) out[l] |= e[l] & hit;
  }
  u64 neg[L];
  const u64 negMask = 0 - static_cast<u64>(sign & 1);
  // The negation is computed for positive digits too, so the work done doesn't reveal the sign.
  m_field.NegateModP(out + kX, neg);
  BigNum::Select(out + kX, out + kX, neg, negMask, L);
  m_field.NegateModP(out + kT, neg);
  BigNum::Select(out + kT, out + kT, neg, negMask, L);
}

// Runs from the top digit down: acc starts as the top digit's multiple, then each round multiplies
// it by 2^(w-1) and adds the next digit's multiple. The result has a valid T, so it can be used in
// further additions.
void CurveMath::MultiplyWithTable(const u64* table, u32 w, const u64 k[4], u64* out) {
  CORE_CHECK(w >= 2 && w <= 8);
  i8 digits[260];
  const u32 n = Recode(k, w, digits);
  u64 acc[kPointLimbs], sel[kPointLimbs];
  SelectDigit(table, w, digits[n - 1], acc);
  for (u32 i = n - 1; i-- > 0;) {
    // Does w - 2 doublings without T, then one with T for the addition that follows; for w = 6
    // that is 4 + 1 = 5, matching the 5 bits Recode shifts per digit.
    for (u32 j = 0; j + 2 < w; ++j) DoublePointNoT(acc, acc);
    DoublePoint(acc, acc);
    SelectDigit(table, w, digits[i], sel);
    // T is needed only after the last round, where the correction below reads it; the doublings in
    // between ignore it.
    Add(acc, sel, acc, i == 0);
  }
  // An even k was multiplied as k + 1: take P off again, chosen without a branch.
  const u64 even = 0 - ((k[0] & 1) ^ 1);
  // Entry 2^(w-2) + 1 is -P, entry 17 for w = 6. The sum is computed for odd k as well and
  // discarded by the Select. For k = 0 the loop yields P, and P - P gives the identity.
  Add(acc, table + ((1u << (w - 2)) + 1) * kPointLimbs, sel, true);
  BigNum::Select(out, acc, sel, even, kPointLimbs);
  SecureWipe(digits, sizeof(digits));
  SecureWipe(acc, sizeof(acc));
  SecureWipe(sel, sizeof(sel));
}

// Each call overwrites registers 21..152, so p must not lie there, and a table kept there by a
// caller is lost.
void CurveMath::Multiply(const u64* p, const u64 k[4], u64* out) {
  u64* table = Reg(kMultiplyTableRegister);
  BuildTable(p, 6, table);
  MultiplyWithTable(table, 6, k, out);
}

// Both tables must have been built with this w. Equal widths give equal digit counts, so the n
// from k1 also holds for k2 and one chain of doublings serves both.
void CurveMath::MultiplyTwo(const u64* tableP, const u64* tableQ, u32 w, const u64 k1[4], const u64 k2[4], u64* out) {
  CORE_CHECK(w >= 2 && w <= 8);
  i8 d1[260], d2[260];
  const u32 n = Recode(k1, w, d1);
  Recode(k2, w, d2);
  u64 acc[kPointLimbs], sel[kPointLimbs];
  SelectDigit(tableP, w, d1[n - 1], acc);
  SelectDigit(tableQ, w, d2[n - 1], sel);
  // The next operation on acc is a doubling, so T is not computed.
  AddPointsNoT(acc, sel, acc);
  for (u32 i = n - 1; i-- > 0;) {
    for (u32 j = 0; j + 2 < w; ++j) DoublePointNoT(acc, acc);
    DoublePoint(acc, acc);
    SelectDigit(tableP, w, d1[i], sel);
    // This addition must produce T because the one for Q follows directly; that second one needs T
    // only in the last round, ahead of the corrections.
    AddPoints(acc, sel, acc);
    SelectDigit(tableQ, w, d2[i], sel);
    Add(acc, sel, acc, i == 0);
  }
  const u32 negOne = (1u << (w - 2)) + 1;
  const u64 even1 = 0 - ((k1[0] & 1) ^ 1);
  const u64 even2 = 0 - ((k2[0] & 1) ^ 1);
  AddPoints(acc, tableP + negOne * kPointLimbs, sel);
  // Select copies the full 16 limbs, T included, so the correction for Q can add to whichever
  // point was kept here.
  BigNum::Select(acc, acc, sel, even1, kPointLimbs);
  AddPoints(acc, tableQ + negOne * kPointLimbs, sel);
  BigNum::Select(out, acc, sel, even2, kPointLimbs);
  SecureWipe(d1, sizeof(d1));
  SecureWipe(d2, sizeof(d2));
  SecureWipe(acc, sizeof(acc));
  SecureWipe(sel, sizeof(sel));
}

bool CurveMath::IsOnCurve(const u64* point, bool withT) {
  const FieldMath& f = m_field;
  // (-X^2 + Y^2) Z^2 = Z^4 + d X^2 Y^2
  u64 *x2 = m_t, *y2 = m_t + L, *z2 = m_t + 2 * L, *lhs = m_t + 3 * L, *rhs = m_t + 4 * L, *s = m_t + 5 * L;
  f.SquareModP(point + kX, x2);
  f.SquareModP(point + kY, y2);
  f.SquareModP(point + kZ, z2);
  f.SubModP(y2, x2, lhs);
  f.MultiplyModP(lhs, z2, lhs);
  f.SquareModP(z2, rhs);
  f.MultiplyModP(x2, y2, s);
  f.MultiplyWordModP(s, m_d, s);
  f.AddModP(rhs, s, rhs);
  // Z = 0 is refused separately, because all-zero coordinates would satisfy the equation as 0 = 0.
  bool ok = f.EqualModP(lhs, rhs) && !f.IsZeroModP(point + kZ);
  if (withT) {
    f.MultiplyModP(point + kX, point + kY, lhs);
    f.MultiplyModP(point + kT, point + kZ, rhs);
    ok = ok && f.EqualModP(lhs, rhs);
  }
  return ok;
}

// Compares Y with Z instead of with 1, so it works for projective points without an inversion. It
// expects a point with nonzero Z, as IsOnCurve checks.
bool CurveMath::IsIdentity(const u64* point) {
  return m_field.IsZeroModP(point + kX) && m_field.EqualModP(point + kY, point + kZ);
}

// Tests X1 Z2 = X2 Z1 and the same for Y, which compares the affine points without an inversion.
// Both Z must be nonzero, and the early return makes the running time depend on the points.
bool CurveMath::SamePoint(const u64* a, const u64* b) {
  const FieldMath& f = m_field;
  u64 *l = m_t, *r = m_t + L;
  f.MultiplyModP(a + kX, b + kZ, l);
  f.MultiplyModP(b + kX, a + kZ, r);
  if (!f.EqualModP(l, r)) return false;
  f.MultiplyModP(a + kY, b + kZ, l);
  f.MultiplyModP(b + kY, a + kZ, r);
  return f.EqualModP(l, r);
}

}  // namespace RelNet
