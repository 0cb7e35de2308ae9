/*
 * Checks curve point arithmetic: loading and saving points, addition and doubling, precomputed
 * tables, and scalar multiplication with one or two bases. Points are flat arrays of N limbs, and
 * a table is a run of such points. A table has to be allocated, built, used and freed with one and
 * the same width. Scalar multiplication is held against fixed vectors, repeated addition and a
 * plain double-and-add, so a mistake shared by the table-driven paths would still show. Results
 * are compared with SamePoint or by their saved encoding, since one point has many coordinate
 * representations.
 */
#include "Net/RelNet/Secure/CurveMath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Net/RelNet/Secure/SecureTestUtil.h"

namespace Net_RelNet_Secure_CurveMath_test {
using namespace RelNet;
using namespace SecureTest;

namespace {

// Also the stride of a table: entry i starts at t + i * N.
constexpr u32 N = CurveMath::kPointLimbs;

// Affine multiples of G from an independent big-integer model (affine Edwards formulas).
struct Vector {
  const char* scalar;  // little-endian hex of k
  const char* point;   // 64-byte encoding of k*G
};

// Reverses the bytes into little-endian order and pads with zeros. "3039" becomes the bytes 39 30,
// so k[0] = 0x3039 = 12345. The hex may hold at most 32 bytes, the size of le.
void ScalarFromBigEndianHex(const char* hex, u64 k[4]) {
  std::vector<u8> be = FromHex(hex);
  u8 le[32] = {};
  for (size_t i = 0; i < be.size(); ++i) le[i] = be[be.size() - 1 - i];
  BigNum::Load(le, 32, k, 4);
}

// Besides small values, the scalars include one below the order (the one ending in F4) and 2^256 -
// 1, which is above it, so multiplication must cope with scalars that were not reduced.
const Vector kVectors[] = {
    {"02",
     "DB09A430FD9B82874ABB6A5436B89C7A9AE761C4A9061CC2BA4C57A6C134874D03B1E620E45541726C599575E0D77B8CCCB1ABC9F4062C6ED"
     "AA88F41AB80B9AA"},
    {"03",
     "3F95B1716DCFA6DA3883743705A37CC176848C0D4210D687AB3E289604B9ED61F174EB803CAAF9C2EF4892B96F2EC21B8F4DF814BA890A26A"
     "DEDD71125CA28B6"},
    {"3039",
     "2CD62CD6F996A6B73CBC61B883C977579399C7B54995F515376B119A523F77F7446B00C9105BD69BF43E373FA477771DA05A90A9FAE6DE947"
     "B3478ABB2435229"},
    {"400000000000000000000000000000006C326BBBB4D25DA85F0808F0B37183F4",
     "86519BA9EAF696CBE4C98FE47DBD2B31FD3616626DCA8C7462F47380AA2F371559A69206D2347FB9509B66368C70A5851C4F9B573917084D2"
     "47E38D02CCC2C7A"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "3B3E328A86390C2A4C81323931DCCBDC7CB5DDD910F58FC575BD050B458FA2F9B952C3555F7D7393F6A4CBED09ECFAE7F1F60CCFAA503A52D"
     "464DC87478CF660"},
    {"0123456789ABCDEF0FEDCBA987654321DEADBEEFCAFEBABE1122334455667788",
     "C7AC9AB8BADD9F5281F8CDD5539A8D65B0F76E23133A91D8D4FAE3C1811D337EFF18583D5CCEC080BE4A3C281EFE0D30F0173BB4269D85156"
     "B271A6D0FB8320D"},
};

// GoogleTest creates a new fixture for each test, so every test starts with the same random
// sequence whatever ran before it.
class CurveTest : public ::testing::Test {
 protected:
  CurveMath m;
  TestRng rng{21};

  std::string Encode(const u64* point) {
    u8 out[64];
    m.SavePoint(point, out);
    return ToHex(out, 64);
  }
  // Variable-time double-and-add from the top bit: the plain reference.
  void DoubleAndAdd(const u64* p, const u64 k[4], u64* out) {
    u64 acc[N];
    CurveMath::SetIdentity(acc);
    // Example k = 5, bits 101: leading zeros keep acc neutral, then it becomes P, 2P, and finally
    // 4P + P = 5P. DoublePoint and AddPoints are used in place here, so both must allow the output
    // to be an input.
    for (int bit = 255; bit >= 0; --bit) {
      m.DoublePoint(acc, acc);
      ASSERT_TRUE(m.IsOnCurve(acc, true));
      if ((k[bit / 64] >> (bit % 64)) & 1) {
        m.AddPoints(acc, p, acc);
        ASSERT_TRUE(m.IsOnCurve(acc, true));
      }
    }
    // Working in acc and copying at the end lets out be the same array as p. A failed ASSERT_TRUE
    // above returns from this helper only and skips the copy.
    std::memcpy(out, acc, sizeof(acc));
  }
  void RandomScalar(u64 k[4]) {
    for (int i = 0; i < 4; ++i) k[i] = rng.Next();
  }
};

}  // namespace

TEST_F(CurveTest, GeneratorLoadsAndEveryBitFlipOfYFails) {
  ASSERT_TRUE(m.IsValid());
  u64 p[N];
  ASSERT_TRUE(m.LoadPoint(CurveParams::kGenerator, p));
  // A loaded point is unpacked before it goes into SamePoint or DoublePoint; keep this order.
  m.UnpackPoint(p);
  EXPECT_TRUE(m.SamePoint(p, m.Generator()));
  EXPECT_TRUE(m.IsOnCurve(m.Generator(), true));
  u8 enc[64];
  for (int bit = 0; bit < 256; ++bit) {
    std::memcpy(enc, CurveParams::kGenerator, 64);
    // Bytes 32 to 63 hold Y. For a fixed X the curve equation allows just Y and -Y, so these
    // altered encodings have to be rejected.
    enc[32 + bit / 8] ^= static_cast<u8>(1u << (bit % 8));
    EXPECT_FALSE(m.LoadPoint(enc, p)) << bit;
  }
  // (0, -1) has order 2 and satisfies the equation; only its X = 0 gives it away.
  u8 order2[64] = {};
  u64 minusOne[4], one[4] = {1};
  m.Field().NegateModP(one, minusOne);
  // The negation may not be fully reduced, and the encoding needs the representative below p.
  m.Field().ReduceModP(minusOne, minusOne);
  BigNum::Store(minusOne, 4, order2 + 32, 32);
  // LoadPoint accepts this point, so passing it does not prove that a point lies in the subgroup
  // of G.
  ASSERT_TRUE(m.LoadPoint(order2, p));
  m.UnpackPoint(p);
  u64 twice[N];
  m.DoublePoint(p, twice);
  EXPECT_TRUE(m.IsIdentity(twice));
  EXPECT_FALSE(m.IsIdentity(p));
}

TEST_F(CurveTest, CurveConstantsAreSound) {
  // d is not a square (Euler's criterion) and p = 1 mod 4, so the unified formulas are complete.
  const FieldMath& f = m.Field();
  u64 pm1Half[4];
  BigNum::Copy(f.P(), pm1Half, 4);
  // p is odd, so p - 1 is even and the shift below yields (p - 1) / 2 without losing a bit.
  pm1Half[0] -= 1;
  BigNum::ShiftRight(pm1Half, 1, pm1Half, 4);
  // Square-and-multiply from the top bit leaves d^((p - 1) / 2) in result. That is 1 for a nonzero
  // square and -1 for a non-square.
  u64 result[4] = {1}, base[4] = {CurveParams::kD};
  for (int bit = 255; bit >= 0; --bit) {
    f.SquareModP(result, result);
    if ((pm1Half[bit / 64] >> (bit % 64)) & 1) f.MultiplyModP(result, base, result);
  }
  u64 one[4] = {1}, minusOne[4];
  f.NegateModP(one, minusOne);
  EXPECT_TRUE(f.EqualModP(result, minusOne));
  EXPECT_EQ(f.P()[0] & 3, 1u);
}

TEST_F(CurveTest, KnownMultiplesForBothWidthsAndMultiply) {
  u64* t6 = CurveMath::AllocTable(6);
  u64* t8 = CurveMath::AllocTable(8);
  ASSERT_TRUE(t6 && t8);
  m.BuildTable(m.Generator(), 6, t6);
  m.BuildTable(m.Generator(), 8, t8);
  for (const Vector& v : kVectors) {
    u64 k[4], out[N];
    ScalarFromBigEndianHex(v.scalar, k);
    m.MultiplyWithTable(t6, 6, k, out);
    EXPECT_TRUE(m.IsOnCurve(out, true));
    // Comparing encodings ties the result to fixed bytes, which also covers SavePoint.
    EXPECT_EQ(Encode(out), v.point) << "w6 " << v.scalar;
    m.MultiplyWithTable(t8, 8, k, out);
    EXPECT_EQ(Encode(out), v.point) << "w8 " << v.scalar;
    m.Multiply(m.Generator(), k, out);
    EXPECT_EQ(Encode(out), v.point) << "Multiply " << v.scalar;
  }
  // q * G is the neutral point, 1 * G is G, 0 * G is the neutral point.
  u64 q[4], one[4] = {1}, zero[4] = {}, out[N];
  // The order itself is passed unreduced, so the neutral point has to come out of the
  // multiplication.
  BigNum::Copy(m.Order(), q, 4);
  for (u64* t : {t6, t8}) {
    const u32 w = t == t6 ? 6 : 8;
    m.MultiplyWithTable(t, w, q, out);
    EXPECT_TRUE(m.IsIdentity(out)) << w;
    m.MultiplyWithTable(t, w, one, out);
    EXPECT_TRUE(m.SamePoint(out, m.Generator())) << w;
    m.MultiplyWithTable(t, w, zero, out);
    EXPECT_TRUE(m.IsIdentity(out)) << w;
  }
  CurveMath::FreeTable(t6, 6);
  CurveMath::FreeTable(t8, 8);
}

TEST_F(CurveTest, TablesHoldOddMultiplesAndTheirNegations) {
  for (u32 w = 2; w <= 8; ++w) {
    u64* t = CurveMath::AllocTable(w);
    m.BuildTable(m.Generator(), w, t);
    // Entry 0 is the neutral point, entries 1 to half hold G, 3G, 5G and so on, and the next half
    // entries hold their negations in the same order. For w = 4, half is 4: entries 1 to 4 are G,
    // 3G, 5G, 7G and entries 5 to 8 are -G to -7G.
    const u32 half = 1u << (w - 2);
    EXPECT_TRUE(m.IsIdentity(t));
    u64 expect[N], twoG[N], neg[N];
    std::memcpy(expect, m.Generator(), sizeof(expect));
    m.DoublePoint(m.Generator(), twoG);
    for (u32 i = 1; i <= half; ++i) {
      const u64* e = t + i * N;
      EXPECT_TRUE(m.IsOnCurve(e, true)) << w << " " << i;
      EXPECT_TRUE(m.SamePoint(e, expect)) << w << " " << i;
      m.NegatePoint(expect, neg);
      EXPECT_TRUE(m.SamePoint(t + (i + half) * N, neg)) << w << " " << i;
      // Adding 2G steps from one odd multiple to the next.
      m.AddPoints(expect, twoG, expect);
    }
    CurveMath::FreeTable(t, w);
  }
}

TEST_F(CurveTest, ScalarMultiplicationAgreesWithRepeatedAdditionAndDoubleAndAdd) {
  // Small scalars against repeated addition, every width.
  u64 sum[N];
  CurveMath::SetIdentity(sum);
  for (u64 k = 0; k <= 40; ++k) {
    const u64 scalar[4] = {k};
    for (u32 w : {2u, 5u, 6u, 8u}) {
      u64* t = CurveMath::AllocTable(w);
      m.BuildTable(m.Generator(), w, t);
      u64 out[N];
      m.MultiplyWithTable(t, w, scalar, out);
      EXPECT_TRUE(m.IsOnCurve(out, true));
      EXPECT_TRUE(m.SamePoint(out, sum)) << k << " w" << w;
      CurveMath::FreeTable(t, w);
    }
    // Must stay after the width loop: during round k, sum has to be k * G.
    m.AddPoints(sum, m.Generator(), sum);
  }
  // Random scalars and a base other than G against double-and-add.
  u64 base[N];
  const u64 seven[4] = {7};
  m.Multiply(m.Generator(), seven, base);
  for (int iter = 0; iter < 6; ++iter) {
    u64 k[4], ref[N], out[N];
    RandomScalar(k);
    // The tables hold odd multiples, so an even scalar is a case of its own; this makes sure one
    // is tried.
    if (iter == 0) k[0] &= ~1ull;  // even
    DoubleAndAdd(base, k, ref);
    m.Multiply(base, k, out);
    EXPECT_TRUE(m.IsOnCurve(out, true));
    EXPECT_TRUE(m.SamePoint(out, ref)) << iter;
  }
}

TEST_F(CurveTest, MultiplyTwoEqualsTheSumOfBothProducts) {
  u64 qPoint[N];
  const u64 k0[4] = {0xABCDEF, 1, 2, 3};
  m.Multiply(m.Generator(), k0, qPoint);
  for (u32 w : {6u, 8u}) {
    u64* tp = CurveMath::AllocTable(w);
    u64* tq = CurveMath::AllocTable(w);
    m.BuildTable(m.Generator(), w, tp);
    m.BuildTable(qPoint, w, tq);
    for (int iter = 0; iter < 6; ++iter) {
      u64 k1[4], k2[4];
      RandomScalar(k1);
      RandomScalar(k2);
      // The special rounds cover a zero scalar beside a random one, two even scalars, and k2 =
      // 2^256 - 1, which exceeds the group order.
      if (iter == 1) std::memset(k1, 0, sizeof(k1));
      if (iter == 2) k2[0] &= ~1ull, k1[0] &= ~1ull;
      if (iter == 3) std::memset(k2, 0xFF, sizeof(k2));
      u64 a[N], b[N], sum[N], both[N];
      m.MultiplyWithTable(tp, w, k1, a);
      m.MultiplyWithTable(tq, w, k2, b);
      m.AddPoints(a, b, sum);
      // Both tables must share the width w, because the call takes a single one.
      m.MultiplyTwo(tp, tq, w, k1, k2, both);
      EXPECT_TRUE(m.IsOnCurve(both, true));
      EXPECT_TRUE(m.SamePoint(both, sum)) << w << " " << iter;
    }
    CurveMath::FreeTable(tp, w);
    CurveMath::FreeTable(tq, w);
  }
}

TEST_F(CurveTest, AdditionDoublingAndAddSubAgree) {
  u64 p[N], q[N], sum[N], diff[N], ref[N], negQ[N];
  const u64 kp[4] = {12345}, kq[4] = {678};
  m.Multiply(m.Generator(), kp, p);
  m.Multiply(m.Generator(), kq, q);
  m.AddSubPoints(p, q, sum, diff);
  m.AddPoints(p, q, ref);
  EXPECT_TRUE(m.SamePoint(sum, ref));
  EXPECT_TRUE(m.IsOnCurve(sum, true));
  m.NegatePoint(q, negQ);
  m.AddPoints(p, negQ, ref);
  EXPECT_TRUE(m.SamePoint(diff, ref));
  EXPECT_TRUE(m.IsOnCurve(diff, true));
  // Variants without T give the same X, Y, Z; doubling equals adding a point to itself.
  u64 noT[N];
  // The result has no T to rely on, so it is compared with SamePoint and not passed to IsOnCurve
  // or a further addition.
  m.AddPointsNoT(p, q, noT);
  EXPECT_TRUE(m.SamePoint(noT, sum));
  m.DoublePoint(p, ref);
  m.AddPoints(p, p, sum);
  EXPECT_TRUE(m.SamePoint(ref, sum));
  m.DoublePointNoT(p, noT);
  EXPECT_TRUE(m.SamePoint(noT, ref));
  // The affine doubling from Z = 1.
  u64 g[N];
  std::memcpy(g, m.Generator(), sizeof(g));
  // Works here because the generator is stored with Z = 1; p, a product of Multiply, need not meet
  // that condition.
  m.DoubleAffinePoint(g, noT);
  m.DoublePoint(g, ref);
  EXPECT_TRUE(m.SamePoint(noT, ref));
  // P + (-P) is the neutral point, P + O is P.
  m.AddPoints(p, negQ, ref);
  // negQ is reused and holds -P from here on.
  m.NegatePoint(p, negQ);
  m.AddPoints(p, negQ, sum);
  EXPECT_TRUE(m.IsIdentity(sum));
  u64 id[N];
  CurveMath::SetIdentity(id);
  m.AddPoints(p, id, sum);
  EXPECT_TRUE(m.SamePoint(sum, p));
}

TEST_F(CurveTest, SavePointIsIndependentOfTheRepresentation) {
  u8 direct[64], scaled[64];
  m.SavePoint(m.Generator(), direct);  // Z = 1: written as stored
  EXPECT_EQ(std::memcmp(direct, CurveParams::kGenerator, 64), 0);
  // The same point with every coordinate times lambda.
  const u64 lambda[4] = {0x1234567, 0x89ABCDEF, 5, 0x77};
  u64 p[N];
  // Scaling all coordinates by lambda leaves X/Z and Y/Z unchanged. T = XY/Z gains the same single
  // factor, so the point stays consistent.
  for (u32 c = 0; c < 4; ++c) m.Field().MultiplyModP(m.Generator() + 4 * c, lambda, p + 4 * c);
  EXPECT_TRUE(m.IsOnCurve(p, true));
  m.SavePoint(p, scaled);
  EXPECT_EQ(std::memcmp(direct, scaled, 64), 0);
  u8 x[32];
  m.SaveX(p, x);
  EXPECT_EQ(std::memcmp(x, direct, 32), 0);
  m.MakeAffine(p);
  // MakeAffine works in place and must bring Z back to 1 without changing the encoded point.
  EXPECT_EQ(p[CurveMath::kZ], 1u);
  EXPECT_TRUE(m.IsOnCurve(p, true));
  m.SavePoint(p, scaled);
  EXPECT_EQ(std::memcmp(direct, scaled, 64), 0);
}

TEST(CurveMathSetup, OtherKeySizesAreRefused) {
  // The other parameters are the regular ones, so the refusal can be traced to the size 384. It is
  // reported through IsValid, which callers have to check after construction.
  CurveMath m(384, CurveParams::kC, CurveParams::kD, CurveParams::kOrder, CurveParams::kGenerator);
  EXPECT_FALSE(m.IsValid());
}
}  // namespace Net_RelNet_Secure_CurveMath_test
