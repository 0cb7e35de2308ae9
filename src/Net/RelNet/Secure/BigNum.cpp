#include "Net/RelNet/Secure/BigNum.h"

#include <cstring>

#include "Core/Base/Assert.h"

namespace RelNet {

using u128 = unsigned __int128;

namespace BigNum {

void Load(const u8* bytes, u32 count, u64* out, u32 n) {
  for (u32 i = 0; i < n; ++i) out[i] = 0;
  const u32 take = count < 8 * n ? count : 8 * n;
  for (u32 i = 0; i < take; ++i) out[i / 8] |= static_cast<u64>(bytes[i]) << (8 * (i % 8));
}

void Store(const u64* x, u32 n, u8* out, u32 count) {
  for (u32 i = 0; i < count; ++i) out[i] = i < 8 * n ? static_cast<u8>(x[i / 8] >> (8 * (i % 8))) : 0;
}

void Copy(const u64* x, u64* out, u32 n) {
  for (u32 i = 0; i < n; ++i) out[i] = x[i];
}

void SetWord(u64* out, u64 w, u32 n) {
  out[0] = w;
  for (u32 i = 1; i < n; ++i) out[i] = 0;
}

u64 Add(const u64* a, const u64* b, u64* out, u32 n) {
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(a[i]) + b[i] + carry;
    out[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return carry;
}

u64 Subtract(const u64* a, const u64* b, u64* out, u32 n) {
  u64 borrow = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    out[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

bool Less(const u64* a, const u64* b, u32 n) {
  u64 borrow = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow != 0;
}

bool IsZero(const u64* x, u32 n) {
  u64 acc = 0;
  for (u32 i = 0; i < n; ++i) acc |= x[i];
  return ((acc | (0 - acc)) >> 63) == 0;
}

u64 ShiftLeftOne(const u64* x, u64* out, u32 n) {
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u64 v = x[i];
    out[i] = (v << 1) | carry;
    carry = v >> 63;
  }
  return carry;
}

u64 ShiftLeft(const u64* x, u32 bits, u64* out, u32 n) {
  CORE_DEBUG_CHECK(bits < 64);
  if (bits == 0) {
    Copy(x, out, n);
    return 0;
  }
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u64 v = x[i];
    out[i] = (v << bits) | carry;
    carry = v >> (64 - bits);
  }
  return carry;
}

u64 ShiftRight(const u64* x, u32 bits, u64* out, u32 n) {
  CORE_DEBUG_CHECK(bits < 64);
  if (bits == 0) {
    Copy(x, out, n);
    return 0;
  }
  u64 carry = 0;
  for (u32 i = n; i-- > 0;) {
    const u64 v = x[i];
    out[i] = (v >> bits) | carry;
    carry = v << (64 - bits);
  }
  return carry;
}

u64 MultiplyWord(const u64* x, u64 w, u64* out, u32 n) {
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 p = static_cast<u128>(x[i]) * w + carry;
    out[i] = static_cast<u64>(p);
    carry = static_cast<u64>(p >> 64);
  }
  return carry;
}

u64 MultiplyAddWord(u64* acc, const u64* x, u64 w, u32 n) {
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 p = static_cast<u128>(x[i]) * w + acc[i] + carry;
    acc[i] = static_cast<u64>(p);
    carry = static_cast<u64>(p >> 64);
  }
  return carry;
}

namespace {

// Schoolbook product with a compile-time limb count, so that the loops unroll.
template <u32 N>
void MultiplyFixed(const u64* x, const u64* y, u64* out) {
  for (u32 i = 0; i < 2 * N; ++i) out[i] = 0;
  for (u32 i = 0; i < N; ++i) {
    u64 carry = 0;
    for (u32 j = 0; j < N; ++j) {
      const u128 p = static_cast<u128>(x[j]) * y[i] + out[i + j] + carry;
      out[i + j] = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    out[i + N] = carry;
  }
}

}  // namespace

void MultiplyFull(const u64* x, const u64* y, u64* out, u32 n) {
  switch (n) {
    case 4: MultiplyFixed<4>(x, y, out); return;
    case 6: MultiplyFixed<6>(x, y, out); return;
    case 8: MultiplyFixed<8>(x, y, out); return;
    default: break;
  }
  for (u32 i = 0; i < 2 * n; ++i) out[i] = 0;
  for (u32 i = 0; i < n; ++i) out[i + n] = MultiplyAddWord(out + i, x, y[i], n);
}

void SquareFull(const u64* x, u64* out, u32 n) {
  for (u32 i = 0; i < 2 * n; ++i) out[i] = 0;
  // Cross products once, then doubled, then the squares of the limbs.
  for (u32 i = 0; i + 1 < n; ++i) out[i + n] = MultiplyAddWord(out + 2 * i + 1, x + i + 1, x[i], n - i - 1);
  ShiftLeftOne(out, out, 2 * n);
  u64 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u128 sq = static_cast<u128>(x[i]) * x[i];
    u128 s = static_cast<u128>(out[2 * i]) + static_cast<u64>(sq) + carry;
    out[2 * i] = static_cast<u64>(s);
    s = static_cast<u128>(out[2 * i + 1]) + static_cast<u64>(sq >> 64) + static_cast<u64>(s >> 64);
    out[2 * i + 1] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
}

bool Divide(const u64* dividend, const u64* divisor, u64* quotient, u64* remainder, u32 n) {
  CORE_CHECK(n >= 1 && n <= kMaxLimbs);
  u32 m = n;
  while (m > 0 && divisor[m - 1] == 0) --m;
  if (m == 0) return false;
  for (u32 i = 0; i < 2 * n; ++i) quotient[i] = 0;
  if (IsZero(dividend + n, n) && Less(dividend, divisor, n)) {
    Copy(dividend, remainder, n);
    return true;
  }
  // Normalise so that the divisor's top limb has its top bit set.
  const u32 shift = static_cast<u32>(__builtin_clzll(divisor[m - 1]));
  u64 v[kMaxLimbs + 1] = {};
  u64 u[2 * kMaxLimbs + 1] = {};
  ShiftLeft(divisor, shift, v, m);
  u[2 * n] = ShiftLeft(dividend, shift, u, 2 * n);
  u64 product[kMaxLimbs + 1];
  for (u32 j = 2 * n - m + 1; j-- > 0;) {
    // Estimate from the top two limbs over the top divisor limb; it is at most two too large.
    const u64 top = u[j + m];
    u64 qhat;
    if (top >= v[m - 1]) {
      qhat = ~0ull;
    } else {
      const u128 num = (static_cast<u128>(top) << 64) | u[j + m - 1];
      qhat = static_cast<u64>(num / v[m - 1]);
    }
    product[m] = MultiplyWord(v, qhat, product, m);
    u64 borrow = Subtract(u + j, product, u + j, m + 1);
    while (borrow) {
      --qhat;
      // Adding the divisor back: the carry out ends the negative partial remainder.
      borrow = Add(u + j, v, u + j, m + 1) ^ 1;
    }
    quotient[j] = qhat;
  }
  for (u32 i = 0; i < n; ++i) remainder[i] = 0;
  // The remainder is below the divisor: m limbs plus what the shift moved into limb m.
  u64 r[kMaxLimbs + 1];
  Copy(u, r, m + 1);
  ShiftRight(r, shift, r, m + 1);
  Copy(r, remainder, m);
  SecureWipe(u, sizeof(u));
  SecureWipe(r, sizeof(r));
  return true;
}

bool MultiplyMod(const u64* x, const u64* y, const u64* m, u64* out, u32 n) {
  u64 product[2 * kMaxLimbs];
  u64 quotient[2 * kMaxLimbs];
  MultiplyFull(x, y, product, n);
  const bool ok = Divide(product, m, quotient, out, n);
  SecureWipe(product, sizeof(product));
  SecureWipe(quotient, sizeof(quotient));
  return ok;
}

void Select(u64* out, const u64* a, const u64* b, u64 mask, u32 n) {
  for (u32 i = 0; i < n; ++i) out[i] = a[i] ^ (mask & (a[i] ^ b[i]));
}

}  // namespace BigNum

using namespace BigNum;

namespace {

// Adds k * c (k = 0 or 1, c < 2^63) into x; returns the carry out of the top limb.
inline u64 AddMasked(u64* x, u64 k, u64 c, u32 n) {
  u64 carry = (0 - k) & c;
  for (u32 i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(x[i]) + carry;
    x[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return carry;
}

inline u64 SubMasked(u64* x, u64 k, u64 c, u32 n) {
  u64 borrow = (0 - k) & c;
  for (u32 i = 0; i < n; ++i) {
    const u128 d = static_cast<u128>(x[i]) - borrow;
    x[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

// L + H * c with H, L of n limbs, folded twice into n limbs below 2^(64n).
template <u32 N>
inline void FoldFixed(const u64* wide, u64 c, u64* out) {
  u64 r[N];
  u64 carry = 0;
  for (u32 i = 0; i < N; ++i) {
    const u128 p = static_cast<u128>(wide[N + i]) * c + wide[i] + carry;
    r[i] = static_cast<u64>(p);
    carry = static_cast<u64>(p >> 64);
  }
  // The top limb (below 2^10 for c < 2^9 and 4 limbs) times c goes back in; a carry from that leaves
  // a value far below 2^64, so one more addition of c ends it.
  const u64 k = AddMasked(r, 1, carry * c, N);
  AddMasked(r, k, c, N);
  for (u32 i = 0; i < N; ++i) out[i] = r[i];
}

void FoldGeneric(const u64* wide, u64 c, u64* out, u32 n) {
  u64 r[kMaxLimbs];
  Copy(wide, r, n);
  const u64 top = MultiplyAddWord(r, wide + n, c, n);
  const u128 tc = static_cast<u128>(top) * c;
  u64 add[kMaxLimbs] = {static_cast<u64>(tc), static_cast<u64>(tc >> 64)};
  const u64 k = Add(r, add, r, n);
  AddMasked(r, k, c, n);
  Copy(r, out, n);
}

}  // namespace

void FieldMath::Init(u32 limbs, u64 c) {
  CORE_CHECK(limbs >= 2 && limbs <= kMaxLimbs && c > 0 && c < (1ull << 16) - 2);
  m_limbs = limbs;
  m_c = c;
  m_p[0] = 0 - c;
  for (u32 i = 1; i < limbs; ++i) m_p[i] = ~0ull;
}

void FieldMath::AddModP(const u64* a, const u64* b, u64* out) const {
  u64 r[kMaxLimbs];
  const u64 k = Add(a, b, r, m_limbs);
  // 2^(64n) = c mod p: a carry out becomes +c; a second carry is possible only once.
  const u64 k2 = AddMasked(r, k, m_c, m_limbs);
  AddMasked(r, k2, m_c, m_limbs);
  Copy(r, out, m_limbs);
}

void FieldMath::SubModP(const u64* a, const u64* b, u64* out) const {
  u64 r[kMaxLimbs];
  const u64 k = Subtract(a, b, r, m_limbs);
  const u64 k2 = SubMasked(r, k, m_c, m_limbs);
  SubMasked(r, k2, m_c, m_limbs);
  Copy(r, out, m_limbs);
}

void FieldMath::NegateModP(const u64* a, u64* out) const {
  // 0 - a with the borrow corrections, right also for partially reduced a above p.
  const u64 zero[kMaxLimbs] = {};
  SubModP(zero, a, out);
}

void FieldMath::IncrementModP(const u64* a, u64* out) const {
  u64 one[kMaxLimbs];
  SetWord(one, 1, m_limbs);
  AddModP(a, one, out);
}

void FieldMath::SubtractTwoModP(const u64* a, u64* out) const {
  u64 two[kMaxLimbs];
  SetWord(two, 2, m_limbs);
  SubModP(a, two, out);
}

void FieldMath::DoubleModP(const u64* a, u64* out) const { AddModP(a, a, out); }

void FieldMath::MultiplyModP(const u64* a, const u64* b, u64* out) const {
  u64 wide[2 * kMaxLimbs];
  MultiplyFull(a, b, wide, m_limbs);
  if (m_limbs == 4)
    FoldFixed<4>(wide, m_c, out);
  else
    FoldGeneric(wide, m_c, out, m_limbs);
}

void FieldMath::SquareModP(const u64* a, u64* out) const {
  u64 wide[2 * kMaxLimbs];
  SquareFull(a, wide, m_limbs);
  if (m_limbs == 4)
    FoldFixed<4>(wide, m_c, out);
  else
    FoldGeneric(wide, m_c, out, m_limbs);
}

void FieldMath::MultiplyWordModP(const u64* a, u64 w, u64* out) const {
  u64 r[kMaxLimbs];
  const u64 top = MultiplyWord(a, w, r, m_limbs);
  const u128 tc = static_cast<u128>(top) * m_c;
  u64 add[kMaxLimbs] = {static_cast<u64>(tc), static_cast<u64>(tc >> 64)};
  const u64 k = Add(r, add, r, m_limbs);
  AddMasked(r, k, m_c, m_limbs);
  Copy(r, out, m_limbs);
}

void FieldMath::ReduceModP(const u64* a, u64* out) const {
  // a >= p exactly when a + c carries out; then the wrapped sum is a - p.
  u64 r[kMaxLimbs];
  Copy(a, r, m_limbs);
  const u64 k = AddMasked(r, 1, m_c, m_limbs);
  Select(out, a, r, 0 - k, m_limbs);
}

void FieldMath::InvertModP(const u64* a, u64* out) const {
  // a^(p-2) by a fixed chain: the exponent is 64n - 16 one bits followed by the 16 bits of
  // 2^16 - c - 2 (c + 2 < 2^16).
  u64 t[kMaxLimbs], r[kMaxLimbs], x[kMaxLimbs];
  Copy(a, x, m_limbs);
  Copy(x, t, m_limbs);
  for (int i = 0; i < 15; ++i) {
    SquareModP(t, t);
    MultiplyModP(t, x, t);
  }
  Copy(t, r, m_limbs);
  const u32 groups = (64 * m_limbs - 32) / 16;
  for (u32 g = 0; g < groups; ++g) {
    for (int i = 0; i < 16; ++i) SquareModP(t, t);
    MultiplyModP(t, r, t);
  }
  const u64 low = (1ull << 16) - m_c - 2;  // public constant
  for (int b = 15; b >= 0; --b) {
    SquareModP(t, t);
    if ((low >> b) & 1) MultiplyModP(t, x, t);
  }
  Copy(t, out, m_limbs);
  SecureWipe(t, sizeof(t));
  SecureWipe(r, sizeof(r));
  SecureWipe(x, sizeof(x));
}

bool FieldMath::IsZeroModP(const u64* a) const {
  u64 r[kMaxLimbs];
  ReduceModP(a, r);
  return IsZero(r, m_limbs);
}

bool FieldMath::EqualModP(const u64* a, const u64* b) const {
  u64 d[kMaxLimbs];
  SubModP(a, b, d);
  return IsZeroModP(d);
}

namespace Scalar {

void ReduceBySubtraction(const u64 x[4], const u64 q[4], u32 times, u64 out[4]) {
  u64 r[4], d[4];
  Copy(x, r, 4);
  for (u32 i = 0; i < times; ++i) {
    const u64 borrow = Subtract(r, q, d, 4);
    Select(r, d, r, 0 - borrow, 4);
  }
  Copy(r, out, 4);
}

void AddMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]) {
  u64 s[4], d[4];
  Add(a, b, s, 4);  // below 2q < 2^256: no carry
  const u64 borrow = Subtract(s, q, d, 4);
  Select(out, d, s, 0 - borrow, 4);
}

void SubMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]) {
  u64 d[4], s[4];
  const u64 borrow = Subtract(a, b, d, 4);
  Add(d, q, s, 4);
  Select(out, d, s, 0 - borrow, 4);
}

void MulMod(const u64 a[4], const u64 b[4], const u64 q[4], u64 out[4]) {
  u64 wide[8];
  MultiplyFull(a, b, wide, 4);
  // Bit by bit from the top: r stays below q < 2^255, so 2r + 1 fits in 256 bits.
  u64 r[4] = {}, d[4];
  for (int bit = 511; bit >= 0; --bit) {
    ShiftLeftOne(r, r, 4);
    r[0] |= (wide[bit / 64] >> (bit % 64)) & 1;
    const u64 borrow = Subtract(r, q, d, 4);
    Select(r, d, r, 0 - borrow, 4);
  }
  Copy(r, out, 4);
  SecureWipe(wide, sizeof(wide));
  SecureWipe(r, sizeof(r));
  SecureWipe(d, sizeof(d));
}

void DoubleWithCarryFold(const u64 a[4], const u64 q[4], u64 out[4]) {
  u64 r[4], d[4];
  const u64 carry = ShiftLeftOne(a, r, 4);
  Subtract(r, q, d, 4);  // wraps modulo 2^256, which the carry makes right
  Select(out, r, d, 0 - carry, 4);
}

}  // namespace Scalar

}  // namespace RelNet
