#include "Game/Durnvale/Character/WarmingLook.h"

#include <gtest/gtest.h>

#include "Core/Utils/Misc/PackedFloat.h"

namespace Game_Durnvale_Character_WarmingLook_test {
namespace {

TEST(WarmingLook, HeatIsARedTintScaledByItsExposureAndTheWarming) {
  const WarmingLookData d = ComputeWarmingLook(HeatLook(), 0.5f);
  // Over the largest channel (plus 1e-6, which keeps red just below 1), truncated to 11-11-10 bits.
  EXPECT_EQ(d.colour >> 21, 2046u);
  EXPECT_EQ((d.colour >> 10) & 0x7FFu, 203u);
  EXPECT_EQ(d.colour & 0x3FFu, 7u);
  // m x 2^exposure x 0.125 / luminance x warming.
  const f32 luminance = 0.2126729f * 2.72f + 0.7151522f * 0.27f + 0.072175f * 0.02f;
  EXPECT_NEAR(d.intensity, 2.72f * 0.25f / luminance * 0.5f, 1e-5f);
  EXPECT_EQ(d.shading[0] >> 16, FloatToHalf(3.2f));
  EXPECT_EQ(d.shading[0] & 0xFFFFu, FloatToHalf(0.9f));
  EXPECT_EQ(d.shading[1] >> 16, FloatToHalf(0.5f));
  EXPECT_EQ(d.shading[1] & 0xFFFFu, FloatToHalf(1.0f));
}

TEST(WarmingLook, FrostIsWhiteAndABlackRecordHasNoIntensity) {
  const WarmingLookData frost = ComputeWarmingLook(FrostLook(), 1.0f);
  EXPECT_EQ(frost.colour, 2046u << 21 | 2046u << 10 | 1022u);  // 1 / (1 + 1e-6) truncates one step lower
  EXPECT_NEAR(frost.intensity, 0.25f, 1e-5f);                  // luminance 1, exposure 1 stop
  WarmingLookRecord black = FrostLook();
  black.colour[0] = black.colour[1] = black.colour[2] = 0.0f;
  const WarmingLookData none = ComputeWarmingLook(black, 1.0f);
  EXPECT_EQ(none.intensity, 0.0f);
  EXPECT_EQ(none.colour, 0u);
}

}  // namespace
}  // namespace Game_Durnvale_Character_WarmingLook_test
