// Decal records: the glow word, the projection trailer bytes, the draw order and flags, and the box
// extents a preset gives.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Renderer/DecalRecords.h"

namespace Engine_Renderer_DecalRecords_test {
namespace {

TEST(DecalRecords, GlowPacksSharedExponent) {
  struct Case {
    const char* what;
    u32 colour;
    f32 ev100;
    u32 packed;
  };
  const Case cases[] = {
      {"opaque red at ev100 3", 0xFFFF0000u, 3.0f, 0x95000083u},
      {"opaque red at ev100 0", 0xFFFF0000u, 0.0f, 0x95000080u},
      {"alpha is not used", 0x00FF0000u, 3.0f, 0x95000083u},
      // The luminance weights of white sum to just above 1, so the mantissas truncate to 254.
      {"white at ev100 3", 0xFFFFFFFFu, 3.0f, 0xFEFEFE80u},
      {"white at ev100 5: exponent 2", 0xFFFFFFFFu, 5.0f, 0xFEFEFE82u},
      {"black packs no glow", 0xFF000000u, 3.0f, 0u},
      {"a luminance beyond a float packs no glow", 0xFFFFFFFFu, 200.0f, 0u},
      {"NaN luminance packs no glow", 0xFFFFFFFFu, NAN, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(PackDecalGlow(c.colour, c.ev100), c.packed) << c.what;
  // A very dim glow: the exponent clamps to the byte and the mantissa to zero instead of wrapping.
  EXPECT_EQ(PackDecalGlow(0xFFFFFFFFu, -290.0f), 0u);
  EXPECT_EQ(PackDecalGlow(0xFFFFFFFFu, -140.0f), 0u);
}

TEST(DecalRecords, ProjectionTrailerBytes) {
  DecalGpuRecord b{};
  PackDecalProjectionTrailer(b, 0.25f, 0.005f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(b.bytes[28], 191u);
  EXPECT_EQ(b.bytes[29], 0u);
  EXPECT_EQ(b.bytes[30], 255u);
  EXPECT_EQ(b.bytes[31], 255u);
  PackDecalProjectionTrailer(b, 1.5f, 0.51f, 0.5f, 0.5f, 4.0f);
  EXPECT_EQ(b.bytes[28], 0u);    // 1 - height below 0 clamps
  EXPECT_EQ(b.bytes[29], 127u);  // (0.51 - 0.01) x 255, truncated
  EXPECT_EQ(b.bytes[30], 63u);   // 0.25 x 255
  EXPECT_EQ(b.bytes[31], 255u);  // 2 clamps to 1
  // The bytes before the trailer belong to the projection row and are left alone.
  b.bytes[27] = 0xAB;
  PackDecalProjectionTrailer(b, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(b.bytes[27], 0xABu);
}

TEST(DecalRecords, DrawOrderAndFlags) {
  struct Order {
    i32 layer, sublayer;
    u16 order;
  };
  const Order orders[] = {{0, 0, 21392}, {-16, -5, 0},   {50, 0, 65535},         {1, 3, 22732},
                          {-16, 7, 7},   {33, 0, 65513}, {0x7FFFFFFF, 0, 65535}, {-0x7FFFFFFF, 0, 0}};
  for (const Order& o : orders) EXPECT_EQ(DecalDrawOrder(o.layer, o.sublayer), o.order) << o.layer << " " << o.sublayer;

  EXPECT_EQ(DecalDrawFlags(false, false, false, false), 0u);
  EXPECT_EQ(DecalDrawFlags(false, false, false, true), 8u);
  EXPECT_EQ(DecalDrawFlags(true, false, true, false), 5u);
  EXPECT_EQ(DecalDrawFlags(true, true, true, true), 15u);
}

TEST(DecalRecords, ExtentsFromPreset) {
  struct Case {
    f32 w, h;
    Vec3 extents;
  };
  const Case cases[] = {
      {256, 128, Vec3(2, 0.5f, 1)},
      {128, 256, Vec3(1, 0.5f, 2)},
      {64, 64, Vec3(2, 0.5f, 2)},
      {0, 0, Vec3(0, 0.5f, 2)},
  };
  for (const Case& c : cases) {
    const Vec3 e = DecalExtentsFromPreset(2.0f, 0.5f, c.w, c.h);
    EXPECT_EQ(e.x, c.extents.x) << c.w << "x" << c.h;
    EXPECT_EQ(e.y, c.extents.y) << c.w << "x" << c.h;
    EXPECT_EQ(e.z, c.extents.z) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace Engine_Renderer_DecalRecords_test
