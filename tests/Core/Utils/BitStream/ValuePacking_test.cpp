#include "Core/Utils/BitStream/ValuePacking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace Core_Utils_BitStream_ValuePacking_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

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
  u64 big = ShortVec3::Pack(Vec3(40000, 0, 0));
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0].first, u32(LOG_FATAL));
  EXPECT_EQ(c.lines[0].second, "ShortVec3 (40000.000000, 0.000000, 0.000000) > 32768.000000");
  EXPECT_EQ(big >> 48, 32767u);
}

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
    f32 tol = f32(1u << (2 * c.e + 1)) / 16000.0f;
    EXPECT_NEAR(r.x, c.v.x, tol);
    EXPECT_NEAR(r.y, c.v.y, tol);
    EXPECT_NEAR(r.z, c.v.z, tol);
  }
}

// Exact words and decodings: the zero vector, the unit and 3-4-5 cases, the far end of the largest
// scale, and a vector too long for it (shortened in its direction, not saturated per component).
TEST(ValuePacking, ShortVec3exWords) {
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
    for (u64 q = 0; q <= 32766; q += 1) {
      const Vec3 r = ShortVec3ex::Unpack((k << 45) | q);
      ASSERT_GE(r.x, -scale);
      ASSERT_LE(r.x, scale);
    }
  }
}

TEST(ValuePacking, Quaternion32) {
  u32 id = PackQuaternion32(Quat(0, 0, 0, 1));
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
    ASSERT_EQ(w, PackQuaternion32(Quat(-r.x, -r.y, -r.z, -r.w)));
    Quat u = UnpackQuaternion32(w);
    // Same rotation: |dot| close to 1.
    f32 dot = std::fabs(u.x * r.x + u.y * r.y + u.z * r.z + u.w * r.w);
    ASSERT_GT(dot, 0.9999f) << i;
  }
}

TEST(ValuePacking, DirectionSpherical) {
  u32 up = PackDirectionSpherical(Vec3(0, 1, 0));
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
    ASSERT_GT(r.x * d.x + r.y * d.y + r.z * d.z, floor) << i;
  }
}

TEST(ValuePacking, TransformRecord) {
  BitStream s;
  f32 h = std::sqrt(0.5f);
  s.WriteTransform(Vec3(10, -20, 30), Quat(0, h, 0, h), Vec3(1, 2, 0.5f));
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
