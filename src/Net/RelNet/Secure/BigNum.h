// Multi-limb integer arithmetic of the transport's curve: generic limb operations (unsigned 64-bit
// limbs, least significant first, at most 8 limbs), arithmetic modulo the pseudo-Mersenne prime
// p = 2^(64n) - c (reduced by folding with the small constant c) and the scalar helpers modulo the
// group order.
//
// Field elements are kept below 2^(64n) but not necessarily below p; ReduceModP gives the canonical
// value. Field and scalar routines take no branch and no memory index from the values they work on
// (only from the public constants c and the limb count); Divide, Less-based searches and the generic
// MultiplyMod are for public values or where the Part's algorithm asks for them. Pure functions, no
// allocation; temporaries live on the stack.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Utils/Crypto/SecureMemory.h"

namespace RelNet {
namespace BigNum {

constexpr u32 kMaxLimbs = 8;

// Bytes little-endian into n limbs; a short string is zero-extended, a long one cut.
void Load(const u8* bytes, u32 count, u64* out, u32 n);
// The low `count` bytes of x, little-endian.
void Store(const u64* x, u32 n, u8* out, u32 count);
void Copy(const u64* x, u64* out, u32 n);
void SetWord(u64* out, u64 w, u32 n);

u64 Add(const u64* a, const u64* b, u64* out, u32 n);       // carry out
u64 Subtract(const u64* a, const u64* b, u64* out, u32 n);  // borrow out
bool Less(const u64* a, const u64* b, u32 n);               // a < b, without a data-dependent branch
bool IsZero(const u64* x, u32 n);                           // without a data-dependent branch
u64 ShiftLeftOne(const u64* x, u64* out, u32 n);            // the bit shifted out
u64 ShiftLeft(const u64* x, u32 bits, u64* out, u32 n);     // bits 0..63; the limb shifted out
u64 ShiftRight(const u64* x, u32 bits, u64* out, u32 n);    // bits 0..63; the limb shifted out (high bits)
u64 MultiplyWord(const u64* x, u64 w, u64* out, u32 n);     // n limbs, the high limb returned
u64 MultiplyAddWord(u64* acc, const u64* x, u64 w, u32 n);  // acc += x * w, the high limb returned
// 2n limbs; out must not overlap the inputs.
void MultiplyFull(const u64* x, const u64* y, u64* out, u32 n);
void SquareFull(const u64* x, u64* out, u32 n);
// dividend 2n limbs, divisor n limbs; quotient 2n limbs, remainder n limbs. False for a zero divisor.
bool Divide(const u64* dividend, const u64* divisor, u64* quotient, u64* remainder, u32 n);
// x * y mod m by the full product and Divide. False when m is zero.
bool MultiplyMod(const u64* x, const u64* y, const u64* m, u64* out, u32 n);

// out := mask ? b : a, mask all ones or zero.
void Select(u64* out, const u64* a, const u64* b, u64 mask, u32 n);

}  // namespace BigNum

// Arithmetic modulo p = 2^(64n) - c. The 4-limb case runs straight-line routines.
class FieldMath {
 public:
  FieldMath() = default;
  FieldMath(u32 limbs, u64 c) { Init(limbs, c); }
  void Init(u32 limbs, u64 c);

  u32 Limbs() const { return m_limbs; }
  u64 C() const { return m_c; }
  const u64* P() const { return m_p; }

  void AddModP(const u64* a, const u64* b, u64* out) const;
  void SubModP(const u64* a, const u64* b, u64* out) const;
  void NegateModP(const u64* a, u64* out) const;
  void IncrementModP(const u64* a, u64* out) const;
  void SubtractTwoModP(const u64* a, u64* out) const;
  void DoubleModP(const u64* a, u64* out) const;
  void MultiplyModP(const u64* a, const u64* b, u64* out) const;
  void SquareModP(const u64* a, u64* out) const;
  void MultiplyWordModP(const u64* a, u64 w, u64* out) const;
  void ReduceModP(const u64* a, u64* out) const;  // canonical value below p
  void InvertModP(const u64* a, u64* out) const;  // a^(p-2); 0 for 0
  bool IsZeroModP(const u64* a) const;
  bool EqualModP(const u64* a, const u64* b) const;

 private:
  u32 m_limbs = 0;
  u64 m_c = 0;
  u64 m_p[BigNum::kMaxLimbs] = {};
};

// Scalars modulo an odd group order q below 2^255 (4 limbs), branch-free.
namespace Scalar {
// x reduced by `times` conditional subtractions of q.
void ReduceBySubtraction(const u64 x[4], const u64 q[4], u32 times, u64 out[4]);
// (a + b) mod q for a, b < q.
void AddMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]);
// (a - b) mod q for a, b < q.
void SubMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]);
// a * b mod q for any a, b below 2^256, bit by bit.
void MulMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]);
// Doubling modulo 2^256 that subtracts q when the doubling carried out of 256 bits.
void DoubleWithCarryFold(const u64 a[4], const u64 q[4], u64 out[4]);
}  // namespace Scalar

}  // namespace RelNet
