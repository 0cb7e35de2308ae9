#include "Core/ClassRegistry/ClassRegistry.h"

#include <gtest/gtest.h>

namespace Core_ClassRegistry_RecycledClass_test {
namespace {

struct Shot : RttiBase {
  static ClassDescriptor s_class;
  double payload[6] = {1, 2, 3, 4, 5, 6};
};
DURN_RTTI_CLASS_RECYCLED(Shot, RttiBase, "RecycledClassTestShot");

// A class declared recycled makes its instances through the factory from its own allocator: an
// instance destroyed gives its block to the next one, constructed afresh.
TEST(RecycledClass, ARecycledClassReusesTheBlocksOfDestroyedInstances) {
  ASSERT_NE(Shot::s_class.allocator, nullptr);
  ASSERT_NE(Shot::s_class.allocator, DefaultAllocator::Get());
  auto* first = static_cast<Shot*>(Shot::s_class.Create());
  first->payload[0] = 99;
  Rtti::Destroy(first);
  auto* second = static_cast<Shot*>(Shot::s_class.Create());
  EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  EXPECT_EQ(second->payload[0], 1.0);
  EXPECT_EQ(second->GetClass(), &Shot::s_class);
  Rtti::Destroy(second);
}

}  // namespace
}  // namespace Core_ClassRegistry_RecycledClass_test
