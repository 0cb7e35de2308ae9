/*
 * Checks field arithmetic modulo p, multi-limb integer routines, scalar arithmetic modulo q and
 * SecureEqual. Expected values mostly come from Model, a slow big-number implementation on 32-bit
 * digits that shares no arithmetic with the code under test. Inputs are drawn from a seeded
 * TestRng, turned into Models, run through both sides and compared as limbs with memcmp. Field
 * results pass through ExpectCongruent, which reduces both sides first, because an operation may
 * return a representative that is not below p. The scalar routines are instead compared with
 * BigNum::MultiplyMod, after the division test has checked Divide against Model.
 */
#include "Net/RelNet/Secure/BigNum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Net/RelNet/Secure/SecureTestUtil.h"

namespace Net_RelNet_Secure_BigNum_test {
using namespace RelNet;
using namespace SecureTest;

namespace {

// A deliberately simple big-number model: 32-bit digits, schoolbook product, bitwise remainder.
struct Model {
  // Kept without leading zero digits: Compare decides by length first, and Bits applies clz to the
  // top digit, which is undefined for zero. Zero is the empty vector.
  std::vector<u32> d;  // little-endian

  static Model FromLimbs(const u64* x, u32 n) {
    Model m;
    for (u32 i = 0; i < n; ++i) {
      m.d.push_back(static_cast<u32>(x[i]));
      m.d.push_back(static_cast<u32>(x[i] >> 32));
    }
    m.Trim();
    return m;
  }
  void ToLimbs(u64* x, u32 n) const {
    for (u32 i = 0; i < n; ++i) {
      const u64 lo = 2 * i < d.size() ? d[2 * i] : 0;
      const u64 hi = 2 * i + 1 < d.size() ? d[2 * i + 1] : 0;
      x[i] = lo | (hi << 32);
    }
    // A value too large for n limbs fails the test here instead of being cut off silently.
    EXPECT_LE(d.size(), 2 * n);
  }
  void Trim() {
    while (!d.empty() && d.back() == 0) d.pop_back();
  }
  // Example: d = {0, 1} is 2^32, giving 32 * 1 + (32 - 31) = 33 bits.
  u32 Bits() const { return d.empty() ? 0 : 32 * (static_cast<u32>(d.size()) - 1) + (32 - __builtin_clz(d.back())); }
  bool Bit(u32 i) const { return i / 32 < d.size() && ((d[i / 32] >> (i % 32)) & 1); }
  static int Compare(const Model& a, const Model& b) {
    if (a.d.size() != b.d.size()) return a.d.size() < b.d.size() ? -1 : 1;
    for (size_t i = a.d.size(); i-- > 0;)
      if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    return 0;
  }
  static Model Mul(const Model& a, const Model& b) {
    Model r;
    r.d.assign(a.d.size() + b.d.size() + 1, 0);
    for (size_t i = 0; i < a.d.size(); ++i) {
      u64 carry = 0;
      for (size_t j = 0; j < b.d.size(); ++j) {
        // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
        const u64 t = static_cast<u64>(a.d[i]) * b.d[j] + r.d[i + j] + carry;
        r.d[i + j] = static_cast<u32>(t);
        carry = t >> 32;
      }
      // Earlier rows reached at most index i - 1 + b.d.size(), so this digit is still zero and the
      // addition cannot carry.
      r.d[i + b.d.size()] += static_cast<u32>(carry);
    }
    r.Trim();
    return r;
  }
  static Model Add(const Model& a, const Model& b) {
    Model r;
    u64 carry = 0;
    // The extra carry condition runs one more round when the top digits overflow, so the sum may
    // be one digit longer than both inputs.
    for (size_t i = 0; i < std::max(a.d.size(), b.d.size()) || carry; ++i) {
      const u64 t = carry + (i < a.d.size() ? a.d[i] : 0) + (i < b.d.size() ? b.d[i] : 0);
      r.d.push_back(static_cast<u32>(t));
      carry = t >> 32;
    }
    r.Trim();
    return r;
  }
  // Requires a >= b, since Model has no sign: a borrow left after the last digit would be dropped.
  static Model Sub(const Model& a, const Model& b) {  // a >= b
    Model r = a;
    i64 borrow = 0;
    for (size_t i = 0; i < r.d.size(); ++i) {
      i64 t = static_cast<i64>(r.d[i]) - (i < b.d.size() ? b.d[i] : 0) - borrow;
      borrow = t < 0;
      r.d[i] = static_cast<u32>(t + (borrow ? (1ll << 32) : 0));
    }
    r.Trim();
    return r;
  }
  // Long division one bit at a time from the top. With r < m before a step, 2r + 1 is below 2m, so
  // one subtraction restores r < m. Example 13 mod 5, bits 1101: r goes 1, 3, 6 - 5 = 1, 3. The
  // modulus must not be zero.
  static Model Mod(const Model& a, const Model& m) {
    Model r;
    for (u32 i = a.Bits(); i-- > 0;) {
      r = Add(r, r);
      if (a.Bit(i)) r = Add(r, Model{{1}});
      if (Compare(r, m) >= 0) r = Sub(r, m);
    }
    return r;
  }
  // Same walk as Mod, with q doubled at each bit and raised by one whenever m is subtracted. For
  // 13 / 5 the subtraction happens at the third bit, so q goes 0, 0, 1, 2 and the remainder is 3.
  static Model Div(const Model& a, const Model& m, Model* rem) {
    Model q, r;
    for (u32 i = a.Bits(); i-- > 0;) {
      r = Add(r, r);
      q = Add(q, q);
      if (a.Bit(i)) r = Add(r, Model{{1}});
      if (Compare(r, m) >= 0) {
        r = Sub(r, m);
        q = Add(q, Model{{1}});
      }
    }
    *rem = r;
    return q;
  }
};

constexpr u64 kC = 435;
// Little-endian limbs of 2^256 - 435; the unsigned wrap of 0 - kC gives the low limb 2^64 - 435.
const u64 kP[4] = {0 - kC, ~0ull, ~0ull, ~0ull};
// Slightly above 2^254, so 4q exceeds 2^256. The subtraction count of 3 used with
// ReduceBySubtraction depends on this.
const u64 kQ[4] = {0x5F0808F0B37183F5ull, 0x6C326BBBB4D25DA8ull, 0, 0x4000000000000000ull};

// Random values, with a share of the awkward ones: near 2^256, between p and 2^256, small.
void RandomLimbs(TestRng& rng, u64* x, u32 n) {
  const u64 kind = rng.Next() % 6;
  for (u32 i = 0; i < n; ++i) x[i] = rng.Next();
  // Needs n >= 4, because limbs 1 to 3 are written whatever n is. Offsets 0 to 434 give values
  // from p upwards, offsets 435 to 499 values just below p.
  if (kind == 0) x[0] = ~0ull - (rng.Next() % 500), x[1] = x[2] = x[3] = ~0ull;  // p .. 2^256 - 1 and below
  if (kind == 1) x[1] = x[2] = x[3] = 0;
  if (kind == 2) x[n - 1] = ~0ull;
}

Model ModP(const Model& a) { return Model::Mod(a, Model::FromLimbs(kP, 4)); }

// Compares residues, not limbs: got may be any representative that ReduceModP accepts. A wrong
// ReduceModP would therefore show up under every label.
void ExpectCongruent(const FieldMath& f, const u64* got, const Model& want, const char* what) {
  u64 r[4];
  f.ReduceModP(got, r);
  u64 w[4];
  ModP(want).ToLimbs(w, 4);
  EXPECT_EQ(std::memcmp(r, w, 32), 0) << what;
}

}  // namespace

TEST(FieldMath, OperationsAgreeWithBigNumberModel) {
  FieldMath f(4, kC);
  EXPECT_EQ(std::memcmp(f.P(), kP, 32), 0);
  TestRng rng(11);
  const Model P = Model::FromLimbs(kP, 4);
  for (int iter = 0; iter < 150; ++iter) {
    u64 a[4], b[4], out[4];
    RandomLimbs(rng, a, 4);
    RandomLimbs(rng, b, 4);
    const Model A = Model::FromLimbs(a, 4), B = Model::FromLimbs(b, 4);
    f.MultiplyModP(a, b, out);
    ExpectCongruent(f, out, Model::Mul(A, B), "mul");
    f.SquareModP(a, out);
    ExpectCongruent(f, out, Model::Mul(A, A), "square");
    f.AddModP(a, b, out);
    ExpectCongruent(f, out, Model::Add(A, B), "add");
    f.SubModP(a, b, out);
    // Model cannot go negative, so 4p is added before subtracting. It vanishes modulo p and leaves
    // the expected residue unchanged.
    ExpectCongruent(f, out, Model::Sub(Model::Add(Model::Mul(P, Model{{4}}), ModP(A)), ModP(B)), "sub");
    f.NegateModP(a, out);
    ExpectCongruent(f, out, Model::Sub(Model::Mul(P, Model{{2}}), ModP(A)), "negate");
    f.DoubleModP(a, out);
    ExpectCongruent(f, out, Model::Add(A, A), "double");
    for (u64 w : {31720ull, 63440ull, ~0ull}) {
      f.MultiplyWordModP(a, w, out);
      ExpectCongruent(f, out, Model::Mul(A, Model::FromLimbs(&w, 1)), "word");
    }
    f.ReduceModP(a, out);
    // Congruence alone would accept an unreduced value; this checks that ReduceModP gives the
    // representative below p.
    EXPECT_TRUE(BigNum::Less(out, kP, 4));
  }
}

TEST(FieldMath, EdgeValuesReduceAndInvert) {
  FieldMath f(4, kC);
  u64 pm1[4], out[4], zero[4] = {}, one[4] = {1};
  BigNum::Copy(kP, pm1, 4);
  // No borrow is needed, as the low limb of p is 2^64 - 435.
  pm1[0] -= 1;
  f.IncrementModP(pm1, out);  // p - 1 + 1
  EXPECT_TRUE(f.IsZeroModP(out));
  f.ReduceModP(out, out);
  EXPECT_TRUE(BigNum::IsZero(out, 4));
  f.SubModP(zero, one, out);  // 0 - 1
  f.ReduceModP(out, out);
  EXPECT_EQ(std::memcmp(out, pm1, 32), 0);
  // 1 - 2 wraps to p - 1, and two increments must lead back to 1 across the modulus.
  f.SubtractTwoModP(one, out);
  f.IncrementModP(out, out);
  f.IncrementModP(out, out);
  EXPECT_TRUE(f.EqualModP(out, one));
  // p itself and 2^256 - 1 reduce to 0 and c - 1.
  f.ReduceModP(kP, out);
  EXPECT_TRUE(BigNum::IsZero(out, 4));
  const u64 all[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  f.ReduceModP(all, out);
  // 2^256 - 1 equals p + 434, so the low limb of the residue is 434.
  EXPECT_EQ(out[0], kC - 1);

  TestRng rng(12);
  std::vector<std::vector<u64>> values = {{1, 0, 0, 0}, {2, 0, 0, 0}, {pm1[0], pm1[1], pm1[2], pm1[3]}};
  for (int i = 0; i < 20; ++i) {
    u64 x[4];
    RandomLimbs(rng, x, 4);
    // Multiples of p are skipped because they have no inverse, and the product check below could
    // not hold for them.
    if (!f.IsZeroModP(x)) values.push_back({x[0], x[1], x[2], x[3]});
  }
  for (const auto& v : values) {
    u64 inv[4], prod[4];
    f.InvertModP(v.data(), inv);
    f.MultiplyModP(v.data(), inv, prod);
    EXPECT_TRUE(f.EqualModP(prod, one)) << v[0];
  }
  // Zero has no inverse; the expected answer is a result congruent to zero.
  f.InvertModP(zero, out);
  EXPECT_TRUE(f.IsZeroModP(out));
}

TEST(BigNum, ProductsAgreeWithModelForEveryLimbCount) {
  TestRng rng(13);
  for (u32 n : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (int iter = 0; iter < 40; ++iter) {
      u64 x[8], y[8], out[16], expect[16];
      // In every fifth round y is all ones, which pushes long carries through the product.
      for (u32 i = 0; i < n; ++i) x[i] = rng.Next(), y[i] = iter % 5 == 0 ? ~0ull : rng.Next();
      const Model X = Model::FromLimbs(x, n), Y = Model::FromLimbs(y, n);
      BigNum::MultiplyFull(x, y, out, n);
      Model::Mul(X, Y).ToLimbs(expect, 2 * n);
      EXPECT_EQ(std::memcmp(out, expect, 16 * n), 0) << n;
      BigNum::SquareFull(x, out, n);
      Model::Mul(X, X).ToLimbs(expect, 2 * n);
      EXPECT_EQ(std::memcmp(out, expect, 16 * n), 0) << n;
    }
  }
}

TEST(BigNum, DivideRecombinesExactly) {
  TestRng rng(14);
  const Model Q = Model::FromLimbs(kQ, 4);
  for (int iter = 0; iter < 200; ++iter) {
    u64 wide[8], quot[8], rem[4];
    for (u64& w : wide) w = rng.Next();
    if (iter % 7 == 0) wide[7] = ~0ull;
    ASSERT_TRUE(BigNum::Divide(wide, kQ, quot, rem, 4));
    const Model W = Model::FromLimbs(wide, 8);
    Model R;
    const Model Qt = Model::Div(W, Q, &R);
    u64 wantQ[8], wantR[4];
    Qt.ToLimbs(wantQ, 8);
    R.ToLimbs(wantR, 4);
    EXPECT_EQ(std::memcmp(quot, wantQ, 64), 0);
    EXPECT_EQ(std::memcmp(rem, wantR, 32), 0);
    // Divisors of every length, including ones whose top limb has its top bit set.
    u64 divisor[4] = {};
    // Length cycles with period 4 and the forced top bit with period 3, so every pairing comes up
    // within 12 rounds.
    const u32 len = 1 + iter % 4;
    for (u32 i = 0; i < len; ++i) divisor[i] = rng.Next();
    if (iter % 3 == 0) divisor[len - 1] |= 1ull << 63;
    // A zero top limb would make the divisor shorter than len, or zero for len 1, which Divide
    // refuses.
    if (divisor[len - 1] == 0) divisor[len - 1] = 1;
    ASSERT_TRUE(BigNum::Divide(wide, divisor, quot, rem, 4));
    const Model D = Model::FromLimbs(divisor, 4);
    Model::Div(W, D, &R).ToLimbs(wantQ, 8);
    R.ToLimbs(wantR, 4);
    EXPECT_EQ(std::memcmp(quot, wantQ, 64), 0) << len;
    EXPECT_EQ(std::memcmp(rem, wantR, 32), 0) << len;
  }
  // A small dividend comes back as the remainder; a zero divisor is refused.
  u64 small[8] = {5}, quot[8], rem[4];
  ASSERT_TRUE(BigNum::Divide(small, kQ, quot, rem, 4));
  EXPECT_EQ(rem[0], 5u);
  EXPECT_TRUE(BigNum::IsZero(quot, 8));
  const u64 zero[4] = {};
  EXPECT_FALSE(BigNum::Divide(small, zero, quot, rem, 4));
  EXPECT_FALSE(BigNum::MultiplyMod(small, small, zero, rem, 4));
}

TEST(BigNum, ScalarRoutinesAgreeWithDivision) {
  TestRng rng(15);
  for (int iter = 0; iter < 100; ++iter) {
    u64 a[4], b[4], viaDivide[4], viaBits[4];
    for (int i = 0; i < 4; ++i) a[i] = rng.Next(), b[i] = rng.Next();
    ASSERT_TRUE(BigNum::MultiplyMod(a, b, kQ, viaDivide, 4));
    Scalar::MulMod(a, b, kQ, viaBits);
    EXPECT_EQ(std::memcmp(viaDivide, viaBits, 32), 0);
    // Any 256-bit value is below 4q: three subtractions reduce it.
    u64 reduced[4], one[4] = {1}, viaMod[4];
    Scalar::ReduceBySubtraction(a, kQ, 3, reduced);
    // Multiplying by one turns MultiplyMod into a plain reduction modulo q.
    ASSERT_TRUE(BigNum::MultiplyMod(a, one, kQ, viaMod, 4));
    EXPECT_EQ(std::memcmp(reduced, viaMod, 32), 0);
    u64 ra[4], rb[4], sum[4], diff[4], back[4];
    Scalar::ReduceBySubtraction(a, kQ, 3, ra);
    Scalar::ReduceBySubtraction(b, kQ, 3, rb);
    Scalar::AddMod(ra, rb, kQ, sum);
    EXPECT_TRUE(BigNum::Less(sum, kQ, 4));
    Scalar::SubMod(sum, rb, kQ, back);
    EXPECT_EQ(std::memcmp(back, ra, 32), 0);
    // When ra < rb the difference has to wrap through q; adding rb back must undo that.
    Scalar::SubMod(ra, rb, kQ, diff);
    Scalar::AddMod(diff, rb, kQ, back);
    EXPECT_EQ(std::memcmp(back, ra, 32), 0);
    // 4a through two doublings stays congruent to 4a modulo q.
    u64 four[4] = {4}, u[4], want[4], got[4];
    Scalar::DoubleWithCarryFold(ra, kQ, u);
    Scalar::DoubleWithCarryFold(u, kQ, u);
    ASSERT_TRUE(BigNum::MultiplyMod(ra, four, kQ, want, 4));
    // u is only expected to be congruent to 4a, not below q, so both sides are reduced before the
    // comparison.
    ASSERT_TRUE(BigNum::MultiplyMod(u, one, kQ, got, 4));
    EXPECT_EQ(std::memcmp(got, want, 32), 0);
  }
}

TEST(BigNum, LimbHelpers) {
  const u64 x[2] = {0x8000000000000001ull, 0x8000000000000000ull};
  u64 out[2];
  // The return value is the bit pushed out of the top limb, while bit 63 of the low limb moves
  // into out[1].
  EXPECT_EQ(BigNum::ShiftLeftOne(x, out, 2), 1u);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(BigNum::ShiftLeft(x, 4, out, 2), 8u);
  EXPECT_EQ(out[1], 8u);
  // The bits shifted out at the bottom come back at the top of the returned limb: the low four
  // bits 0001 become 1 << 60.
  EXPECT_EQ(BigNum::ShiftRight(x, 4, out, 2), 1ull << 60);
  EXPECT_EQ(out[0], 0x0800000000000000ull);
  EXPECT_EQ(out[1], 0x0800000000000000ull);
  EXPECT_TRUE(BigNum::Less(out, x, 2));
  EXPECT_FALSE(BigNum::Less(x, x, 2));
  const u8 bytes[3] = {1, 2, 3};
  u64 loaded[2];
  BigNum::Load(bytes, 3, loaded, 2);
  EXPECT_EQ(loaded[0], 0x030201u);
  EXPECT_EQ(loaded[1], 0u);
  u8 stored[20];
  // Two limbs fill 16 bytes, lowest byte first; the other four must be written as zero.
  BigNum::Store(x, 2, stored, 20);
  EXPECT_EQ(stored[0], 1);
  EXPECT_EQ(stored[15], 0x80);
  EXPECT_EQ(stored[19], 0);
}

TEST(SecureEqual, EqualAndSingleByteDifferences) {
  TestRng rng(16);
  for (size_t len : {0u, 1u, 3u, 4u, 7u, 8u, 31u, 32u, 33u, 64u}) {
    // The spare byte lies past the compared length and also keeps data() usable when len is 0.
    std::vector<u8> a(len + 1), b;
    rng.Fill(a.data(), len);
    b = a;
    EXPECT_TRUE(SecureEqual(a.data(), b.data(), len)) << len;
    for (size_t i = 0; i < len; ++i) {
      for (u8 flip : {0x01, 0x80, 0xFF}) {
        b[i] ^= flip;
        EXPECT_FALSE(SecureEqual(a.data(), b.data(), len)) << len << " at " << i;
        // A second XOR with the same mask restores the byte, so each comparison sees a single
        // difference.
        b[i] ^= flip;
      }
    }
    b[len] ^= 1;  // beyond the length: not compared
    EXPECT_TRUE(SecureEqual(a.data(), b.data(), len));
  }
}
}  // namespace Net_RelNet_Secure_BigNum_test
