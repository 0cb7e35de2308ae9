// The contact averages: the 16-step mean, the 4-step mean direction and the decaying accumulator.
#include <gtest/gtest.h>

#include "Engine/Physics/ContactHistory.h"

namespace Engine_Physics_ContactHistory_test {
namespace contacthistory_test {

TEST(ContactHistoryTest, TheMeansFillOverTheirRingsAndTheAccumulatorDecays) {
  ContactHistory h;
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(static_cast<f32>(i), h.sum, 1e-4f) << i;
    h.sample = 16.0f;
    h.vectorSample = btVector3(0, 3, 0);
    h.Advance();
    EXPECT_FLOAT_EQ(0.0f, h.sample);
  }
  EXPECT_NEAR(16.0f, h.sum, 1e-4f);
  // Four unit directions make a unit mean; a zero direction counts as nothing.
  EXPECT_NEAR(1.0f, h.vectorSum.y(), 1e-6f);
  h.Advance();
  EXPECT_NEAR(15.0f, h.sum, 1e-4f);
  EXPECT_NEAR(0.75f, h.vectorSum.y(), 1e-6f);
  h.input = 1.0f;
  h.Advance();
  EXPECT_FLOAT_EQ(0.95f, h.accumulator);
  h.Advance();
  EXPECT_FLOAT_EQ(0.95f * 0.95f, h.accumulator);
}

}  // namespace contacthistory_test
}  // namespace Engine_Physics_ContactHistory_test
