/*
 * Fixes the exact codes and the tolerated error of the lossy packings for vectors, directions and
 * rotations. They share one idea: the range -1 to 1 maps to an even number of steps, so that zero
 * has a code of its own and decodes exactly. The vector forms store a length or scale apart from
 * the fractions, and the rotation form drops one component and rebuilds it from unit length. The
 * last test combines position, rotation and scale in a stream record and shows which records are
 * refused.
 */
#include "Core/Utils/BitStream/ValuePacking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace Core_Utils_BitStream_ValuePacking_test {
namespace {

// Collects log lines while it is in scope. It registers its own address, so the destructor has to
// unregister it; a test that counts lines opens a new object for each count.
struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

// Zero sits on the middle code, 0x7FFF or 0x3FFF, with equally many steps to either side. The top
// code is therefore 0xFFFE or 0x7FFE, one below all ones, and input beyond -1 to 1 is clamped.
TEST(ValuePacking, Quantisers) {
  using namespace Packing;
  EXPECT_EQ(Q16(0.0f), 0x7FFFu);
  EXPECT_EQ(Q16(-1.0f), 0u);
  EXPECT_EQ(Q16(1.0f), 0xFFFEu);
  EXPECT_EQ(Q16(1.5f), 0xFFFEu);
  EXPECT_EQ(Q16(-2.0f), 0u);
  EXPECT_EQ(Q15(0.0f), 0x3FFFu);
  EXPECT_EQ(Q15(1.0f), 0x7FFEu);
  EXPECT_EQ(D16(0x7FFF), 0.0f);
  EXPECT_EQ(D15(0x3FFF), 0.0f);
  EXPECT_NEAR(D16(0xFFFE), 1.0f, 1e-4f);
  EXPECT_NEAR(D15(0), -1.0f, 1e-6f);
}

TEST(ValuePacking, ShortVec3) {
  // The top 16 bits hold the length, 5 here, and below them come z, y and x as fractions of it. x
  // is 3/5 = 0.6, and 32767 * 1.6 = 52427.2 gives 52427, which decodes to 2.99997.
  u64 w = ShortVec3::Pack(Vec3(3, 4, 0));
  EXPECT_EQ(w >> 48, 5u);
  EXPECT_EQ(w & 0xFFFF, 52427u);
  EXPECT_EQ((w >> 16) & 0xFFFF, 58981u);
  EXPECT_EQ((w >> 32) & 0xFFFF, 32767u);
  BitStream s;
  s.Write64(w);
  Vec3 v = s.ReadNormalizedVec();
  EXPECT_NEAR(v.x, 2.99997f, 1e-4f);
  EXPECT_NEAR(v.y, 4.00006f, 1e-4f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.w, 0.0f);

  EXPECT_EQ(ShortVec3::Pack(Vec3()), 0x00007FFF7FFF7FFFull);
  Vec3 zero = ShortVec3::Unpack(ShortVec3::Pack(Vec3()));
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);

  Capture c;
  // The fatal line is logged and packing still returns a word, with the length held at 32767.
  u64 big = ShortVec3::Pack(Vec3(40000, 0, 0));
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0].first, u32(LOG_FATAL));
  EXPECT_EQ(c.lines[0].second, "ShortVec3 (40000.000000, 0.000000, 0.000000) > 32768.000000");
  EXPECT_EQ(big >> 48, 32767u);
}

// Bits 45 to 47 pick a scale of 2^(2e+1), from 2 up to 32768, and the smallest one that holds the
// vector is taken: 3 is over 2 and gets 8, while 8 itself still fits there.
TEST(ValuePacking, ShortVec3ex) {
  struct Case {
    Vec3 v;
    u32 e;
  };
  for (Case c : {Case{Vec3(0, 0, 0), 0}, Case{Vec3(1, 0, 0), 0}, Case{Vec3(0, 3, 0), 1}, Case{Vec3(0, 0, -8), 1},
                 Case{Vec3(20, 0, 0), 2}, Case{Vec3(30000, 0, 0), 7}}) {
    u64 w = ShortVec3ex::Pack(c.v);
    EXPECT_EQ(w >> 45, c.e) << c.v.x << " " << c.v.y << " " << c.v.z;
    BitStream s;
    s.Write48(w);
    Vec3 r = s.ReadShortVec3ex();
    // One code step is scale / 16383, so the tolerance is just over a step.
    f32 tol = f32(1u << (2 * c.e + 1)) / 16000.0f;
    EXPECT_NEAR(r.x, c.v.x, tol);
    EXPECT_NEAR(r.y, c.v.y, tol);
    EXPECT_NEAR(r.z, c.v.z, tol);
  }
}

// Exact words and decodings: the zero vector, the unit and 3-4-5 cases, the far end of the largest
// scale, and a vector too long for it (shortened in its direction, not saturated per component).
TEST(ValuePacking, ShortVec3exWords) {
  // For (3, 4, 0) the scale is 8, and 3/8 gives 16383 * 1.375 = 22526.6, stored as 22527. The
  // vector of three 20000s has length 34641 and is shortened to 32768, which leaves about 18918
  // per component before quantising.
  struct Case {
    Vec3 v;
    u64 word;
    Vec3 back;
  };
  const u64 k7 = u64(7) << 45;
  const u64 c25841 = 25841;
  for (const Case& c : {Case{Vec3(0, 0, 0), 0xFFFDFFFBFFFull, Vec3(0, 0, 0)},
                        Case{Vec3(1, 0, 0), 0xFFFDFFFDFFFull, Vec3(1.000061f, 0, 0)},
                        Case{Vec3(3, 4, 0), (u64(1) << 45) | (u64(16383) << 30) | (u64(24575) << 15) | 22527,
                             Vec3(3.00018f, 4.00024f, 0)},
                        Case{Vec3(-32768, 0, 0), k7 | (u64(16383) << 30) | (u64(16383) << 15) | 0, Vec3(-32768, 0, 0)},
                        Case{Vec3(20000, 20000, 20000), k7 | (c25841 << 30) | (c25841 << 15) | c25841,
                             Vec3(18917.16f, 18917.16f, 18917.16f)}}) {
    const u64 w = ShortVec3ex::Pack(c.v);
    EXPECT_EQ(w, c.word) << std::hex << w;
    const Vec3 r = ShortVec3ex::Unpack(w);
    const f32 tol = std::fabs(c.back.x) > 1000.0f ? 0.05f : 1e-4f;
    EXPECT_NEAR(r.x, c.back.x, tol);
    EXPECT_NEAR(r.y, c.back.y, tol);
    EXPECT_NEAR(r.z, c.back.z, tol);
    EXPECT_EQ(r.w, 0.0f);
  }
  EXPECT_EQ(ShortVec3ex::Unpack(0xFFFDFFFBFFFull), Vec3(0, 0, 0));
  {
    Capture log;
    ShortVec3ex::Pack(Vec3(-32768, 0, 0));
    EXPECT_TRUE(log.lines.empty());
    ShortVec3ex::Pack(Vec3(20000, 20000, 20000));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, u32(LOG_FATAL));
    EXPECT_NE(log.lines[0].second.find("ShortVec3ex (20000.000000, 20000.000000, 20000.000000) > 32768.000000"),
              std::string::npos);
  }
  // Every code of every scale decodes within the scale.
  for (u64 k = 0; k < 8; ++k) {
    const f32 scale = f32(1u << (2 * k + 1));
    // Code 32767 is left out: the quantiser tops out at 32766, and one more would decode slightly
    // past the scale.
    for (u64 q = 0; q <= 32766; q += 1) {
      const Vec3 r = ShortVec3ex::Unpack((k << 45) | q);
      ASSERT_GE(r.x, -scale);
      ASSERT_LE(r.x, scale);
    }
  }
}

// Wire vectors of the 48-bit polar form: each field's code, worked out from the quantiser's rule.
TEST(ValuePacking, PolarVecWireCodes) {
  // From the low end up, the word holds yaw in 15 bits, pitch in 14, length in 14 and k in 5. 2^k
  // is the smallest power of two, from 1 up, that reaches the length, which is stored as a
  // fraction of it: length 3 takes k = 2, and 8191 * 1.75 = 14334.25 gives 14334. Yaw is measured
  // from -z, so straight ahead has the middle code 16383.
  struct Case {
    const char* name;
    Vec3 v;
    u32 yaw, pitch, length, k;
  } cases[] = {
      // atan2(-0, -0) is -pi: the zero vector's yaw code is 0; its pitch and length are the mid codes.
      {"zero", Vec3(0, 0, 0), 0, 8191, 8191, 0},
      {"ahead, length 3", Vec3(0, 0, -3), 16383, 8191, 14334, 2},
      {"behind, a power of two", Vec3(0, 0, 4), 0, 8191, 16382, 2},
      {"straight up, length 5", Vec3(0, 5, 0), 0, 16382, 13310, 3},
      {"straight down, length 2", Vec3(0, -2, 0), 0, 0, 16382, 1},
      {"short, to the left", Vec3(0.25f, 0, 0), 8192, 8191, 10239, 0},
      {"length 1.5 rounds up to exponent 1", Vec3(0, 0, -1.5f), 16383, 8191, 14334, 1},
      // Below a length of 1e-6 the pitch is 0 whatever the direction.
      {"tiny, up", Vec3(0, 1e-7f, 0), 0, 8191, 8191, 0},
      {"3, -4, 12", Vec3(3, -4, 12), 1278, 6560, 14846, 4},
      {"1, 2, 3", Vec3(1, 2, 3), 1678, 11132, 15853, 2},
      {"-40, 0.5, 7", Vec3(-40, 0.5f, 7), 25478, 8255, 13389, 6},
      {"aim ahead", Vec3(0, 1, -20), 16383, 8452, 13317, 5},
      {"2^31", Vec3(2147483648.0f, 0, 0), 8192, 8191, 16382, 31},
      // A rounding step over 2^31 (what a decoded longest vector comes back as) keeps the top codes.
      {"2^31 and a step", Vec3(2147483904.0f, 0, 0), 8192, 8191, 16382, 31},
  };
  for (const Case& c : cases) {
    const u64 w = PackPolarVec(c.v);
    const u64 expect = u64(c.yaw) | u64(c.pitch) << 15 | u64(c.length) << 29 | u64(c.k) << 43;
    EXPECT_EQ(w, expect) << c.name << ": yaw " << (w & 0x7FFF) << " pitch " << ((w >> 15) & 0x3FFF) << " length "
                         << ((w >> 29) & 0x3FFF) << " k " << ((w >> 43) & 31);
  }
  EXPECT_EQ(PackPolarVec(Vec3()), 0x3FFEFFF8000ull);
  EXPECT_EQ(PackPolarVec(Vec3(3, -4, 12)), 0x273FCCD004FEull);
}

TEST(ValuePacking, PolarVecDecodes) {
  const f32 pi = 3.14159265f;
  struct Case {
    const char* name;
    u32 yaw, pitch, length, k;
    Vec3 expect;
  } cases[] = {
      {"mid codes are exactly zero", 16383, 8191, 8191, 5, Vec3(0, 0, 0)},
      {"any angles with the mid length", 1234, 99, 8191, 31, Vec3(0, 0, 0)},
      {"top length, straight ahead", 16383, 8191, 16382, 2, Vec3(0, 0, -4)},
      // Length codes below the middle are negative fractions: the vector points the other way.
      {"bottom length", 16383, 8191, 0, 2, Vec3(0, 0, 4)},
      {"straight up", 16383, 16382, 16382, 3, Vec3(0, 8, 0)},
      {"quarter turn", 8192, 8191, 12287, 1,
       Vec3(-std::sin((8192.0f / 16383.0f - 1.0f) * pi) * (12287.0f / 8191.0f - 1.0f) * 2.0f, 0,
            -std::cos((8192.0f / 16383.0f - 1.0f) * pi) * (12287.0f / 8191.0f - 1.0f) * 2.0f)},
  };
  for (const Case& c : cases) {
    const Vec3 v = UnpackPolarVec(u64(c.yaw) | u64(c.pitch) << 15 | u64(c.length) << 29 | u64(c.k) << 43);
    EXPECT_NEAR(v.x, c.expect.x, 1e-5f * (1.0f + std::fabs(c.expect.x))) << c.name;
    EXPECT_NEAR(v.y, c.expect.y, 1e-5f * (1.0f + std::fabs(c.expect.y))) << c.name;
    EXPECT_NEAR(v.z, c.expect.z, 1e-5f * (1.0f + std::fabs(c.expect.z))) << c.name;
    if (c.length == 8191) {
      EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) << c.name;
    }
  }
  // Round trips stay within a code step of direction and length.
  const Vec3 trips[] = {Vec3(0, 0, -3), Vec3(1, 2, 3), Vec3(-40, 0.5f, 7), Vec3(0.2f, -0.1f, 0.05f), Vec3(0, 900, 0)};
  for (const Vec3& v : trips) {
    const Vec3 back = UnpackPolarVec(PackPolarVec(v));
    // For length 900, k is 10 and a length step is 1024 / 8191 = 0.125, well inside the allowed
    // 0.36.
    EXPECT_NEAR((back - v).Length(), 0.0f, v.Length() * 4e-4f) << v.x << " " << v.y << " " << v.z;
  }
}

// Vectors outside the form are refused: a trap where debug checks are on, else an error and the zero
// vector (never a made-up saturated one).
TEST(ValuePacking, PolarVecRefusesWhatItCannotHold) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  // NaN fails ordinary range comparisons, 1e10 exceeds 2^31, and 1e30 overflows to infinity when
  // squared in single precision.
  const Vec3 bad[] = {Vec3(std::nanf(""), 0, 0), Vec3(0, inf, 0), Vec3(0, 0, -inf), Vec3(1e10f, 0, 0),
                      Vec3(0, 1e30f, 0)};
  for (const Vec3& v : bad) {
#if CORE_DEBUG_CHECKS
    // The trap ends the process, so the death test runs the call in a child and the loop goes on.
    EXPECT_DEATH(PackPolarVec(v), "") << v.x << " " << v.y << " " << v.z;
#else
    Capture log;
    EXPECT_EQ(PackPolarVec(v), PackPolarVec(Vec3())) << v.x << " " << v.y << " " << v.z;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, u32(LOG_ERROR));
#endif
  }
}

TEST(ValuePacking, Quaternion32) {
  u32 id = PackQuaternion32(Quat(0, 0, 0, 1));
  // The low two bits name the dropped component, 0 for w and 3 for z, and the other three take 10
  // bits each with 511 as zero. For the identity w is dropped and comes back as the root of 1
  // minus the other squares, which is 1.
  EXPECT_EQ(id & 3, 0u);
  EXPECT_EQ((id >> 2) & 0x3FF, 511u);
  EXPECT_EQ((id >> 12) & 0x3FF, 511u);
  EXPECT_EQ((id >> 22) & 0x3FF, 511u);
  Quat q = UnpackQuaternion32(id);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  // |x| = |w|: the earlier one, w, is dropped.
  f32 h = std::sqrt(0.5f);
  EXPECT_EQ(PackQuaternion32(Quat(h, 0, 0, h)) & 3, 0u);
  EXPECT_EQ(PackQuaternion32(Quat(0, 0, -0.8f, 0.6f)) & 3, 3u);

  std::mt19937 rng(7);
  std::normal_distribution<f32> n(0.0f, 1.0f);
  for (int i = 0; i < 2000; ++i) {
    Quat r(n(rng), n(rng), n(rng), n(rng));
    f32 len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    r = Quat(r.x / len, r.y / len, r.z / len, r.w / len);
    u32 w = PackQuaternion32(r);
    // A quaternion and its negation are the same rotation and must share one word. The word has no
    // room for the dropped component's sign, so that sign has to be settled before packing by
    // flipping all four.
    ASSERT_EQ(w, PackQuaternion32(Quat(-r.x, -r.y, -r.z, -r.w)));
    Quat u = UnpackQuaternion32(w);
    // Same rotation: |dot| close to 1.
    f32 dot = std::fabs(u.x * r.x + u.y * r.y + u.z * r.z + u.w * r.w);
    ASSERT_GT(dot, 0.9999f) << i;
  }
}

TEST(ValuePacking, DirectionSpherical) {
  u32 up = PackDirectionSpherical(Vec3(0, 1, 0));
  // The top bit is set for a real direction and clear for the zero vector. Below it are a 15-bit
  // vertical code and a 16-bit horizontal one, so straight down differs from straight up only in
  // the vertical code, 0 against 0x7FFE.
  EXPECT_EQ(up, 0x80000000u | (0x7FFEu << 16) | 0x7FFFu);
  Vec3 u = UnpackDirectionSpherical(up);
  EXPECT_NEAR(u.x, 0.0f, 1e-4f);
  EXPECT_NEAR(u.y, 1.0f, 1e-6f);
  EXPECT_NEAR(u.z, 0.0f, 1e-4f);
  EXPECT_EQ(PackDirectionSpherical(Vec3(0, -1, 0)), 0x80000000u | 0x7FFFu);
  EXPECT_EQ(PackDirectionSpherical(Vec3()), 0x3FFF7FFFu);
  Vec3 none = UnpackDirectionSpherical(0x3FFF7FFFu);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
  EXPECT_EQ(none.z, 0.0f);

  std::mt19937 rng(3);
  std::normal_distribution<f32> n(0.0f, 1.0f);
  for (int i = 0; i < 2000; ++i) {
    Vec3 d(n(rng), n(rng), n(rng));
    f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = Vec3(d.x / len, d.y / len, d.z / len);
    Vec3 r = UnpackDirectionSpherical(PackDirectionSpherical(d));
    // Within about 0.03 of a pole the direction snaps to straight up or down.
    f32 floor = d.x * d.x + d.z * d.z > 0.001f ? 0.99999f : 0.9994f;
    // At the snapping edge the dot product is the root of 1 - 0.001, about 0.9995, hence the
    // looser floor of 0.9994 there.
    ASSERT_GT(r.x * d.x + r.y * d.y + r.z * d.z, floor) << i;
  }
}

TEST(ValuePacking, TransformRecord) {
  BitStream s;
  f32 h = std::sqrt(0.5f);
  s.WriteTransform(Vec3(10, -20, 30), Quat(0, h, 0, h), Vec3(1, 2, 0.5f));
  // 64 bits of position, 32 of rotation and three 32-bit floats of scale.
  EXPECT_EQ(s.bitsUsed, 192u);
  Transform t;
  ASSERT_TRUE(s.ReadTransform(t));
  EXPECT_NEAR(t.position.x, 10.0f, 0.01f);
  EXPECT_NEAR(t.position.y, -20.0f, 0.01f);
  EXPECT_NEAR(t.position.z, 30.0f, 0.01f);
  EXPECT_NEAR(std::fabs(t.rotation.y * h + t.rotation.w * h), 1.0f, 1e-3f);
  EXPECT_EQ(t.scale.y, 2.0f);

  // Received garbage never stops the program: the record is refused and the transform kept.
  BitStream bad;
  // A refused record is still consumed, so the next call starts at the following one: the first
  // fails on its rotation, the second on its zero scale, and the third finds nothing left.
  bad.Write64(ShortVec3::Pack(Vec3(1, 1, 1)));
  bad.WriteUInt32(0xFFFFFFFCu);  // three stored components of 0.7071: not of unit length
  bad.WriteVec3(Vec3(1, 1, 1));
  bad.Write64(0);
  bad.WriteUInt32(PackQuaternion32(Quat()));
  bad.WriteVec3(Vec3(1, 0.0f, 1));  // a zero scale
  Transform keep;
  keep.position = Vec3(5, 5, 5);
  EXPECT_FALSE(bad.ReadTransform(keep));
  EXPECT_FALSE(bad.ReadTransform(keep));
  EXPECT_EQ(keep.position.x, 5.0f);
  EXPECT_FALSE(bad.ReadTransform(keep));  // truncated
  EXPECT_FALSE(bad.m_allReadOk);
  EXPECT_EQ(keep.position.x, 5.0f);
}

}  // namespace
}  // namespace Core_Utils_BitStream_ValuePacking_test
