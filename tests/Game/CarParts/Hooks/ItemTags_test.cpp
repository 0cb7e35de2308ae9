// The item tag registry: bits by registration order, wrapping after 64; the fallback bit for a name
// that is no tag sits just past the registered ones and vanishes once every bit is taken.
#include <gtest/gtest.h>

#include <string>

#include "Game/CarParts/Hooks/ItemTags.h"

namespace Game_CarParts_Hooks_ItemTags_test {
namespace {

TEST(ItemTags, BitsFollowRegistrationAndWrapAfterSixtyFour) {
  ItemTags::Clear();
  EXPECT_EQ(ItemTags::GetBit(""), 0u);
  EXPECT_EQ(ItemTags::GetTagMask("armor"), 1u) << "an empty registry: the first bit is past every tag";
  EXPECT_EQ(ItemTags::Register("armor"), 1u);
  EXPECT_EQ(ItemTags::Register("gun"), 2u);
  EXPECT_EQ(ItemTags::Register("armor"), 1u);
  EXPECT_EQ(ItemTags::GetTagMask("cabin"), 4u);
  EXPECT_EQ(ItemTags::GetBit("cabin"), 0u);
  for (int i = 2; i < 64; ++i) ItemTags::Register(("tag" + std::to_string(i)).c_str());
  EXPECT_EQ(ItemTags::Count(), 64u);
  EXPECT_EQ(ItemTags::GetBit("tag63"), u64{1} << 63);
  EXPECT_EQ(ItemTags::GetTagMask("cabin"), 0u) << "no free bit is left for the fallback";
  EXPECT_EQ(ItemTags::Register("tag64"), 1u) << "the 65th tag shares the first one's bit";
  ItemTags::Clear();
  EXPECT_EQ(ItemTags::GetBit("armor"), 0u);
}

}  // namespace
}  // namespace Game_CarParts_Hooks_ItemTags_test
