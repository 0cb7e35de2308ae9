/*
 * Checks that the registry finds entries by key, frees the heap blocks handed to it when cleared,
 * can be filled again afterwards, and traps on a duplicate key.
 */
#include "Core/Platform/PlatformObjectRegistry.h"

#include <gtest/gtest.h>

#include "Core/Memory/GlobalHeap.h"

namespace Core_Platform_PlatformObjectRegistry_test {
namespace {

TEST(PlatformObjectRegistry, ClearFreesEveryEntryAndEmptiesTheIndex) {
  PlatformObjectRegistry reg;
  EXPECT_TRUE(reg.IndexIsEmpty());
  for (u64 k = 0; k < 100; ++k) {
    void* block = GlobalHeap::Alloc(32);
    // Every third key, starting with 0, gets no data block, so Clear also meets entries whose data
    // is null and size is 0.
    void* data = k % 3 ? GlobalHeap::Alloc(100 + k) : nullptr;
    // The registry takes over both blocks; the test never frees them itself.
    reg.Add(k * 7919, block, data, data ? 100 + static_cast<u32>(k) : 0);
  }
  EXPECT_EQ(reg.Count(), 100u);
  for (u64 k = 0; k < 100; ++k) {
    PlatformObjectEntry* e = reg.Find(k * 7919);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, k * 7919);
  }
  // All keys added are multiples of 7919, so 5 is a sure miss.
  EXPECT_EQ(reg.Find(5), nullptr);
  EXPECT_FALSE(reg.IndexIsEmpty());

  reg.Clear();  // the sanitizer build reports any block left behind
  EXPECT_EQ(reg.Count(), 0u);
  EXPECT_TRUE(reg.IndexIsEmpty());
  EXPECT_EQ(reg.Find(7919), nullptr);

  // Usable again after clearing.
  reg.Add(1, GlobalHeap::Alloc(16), nullptr, 0);
  EXPECT_NE(reg.Find(1), nullptr);
}

TEST(PlatformObjectRegistryDeathTest, DuplicateKeyTraps) {
  PlatformObjectRegistry reg;
  reg.Add(3, nullptr, nullptr, 0);
  EXPECT_DEATH(reg.Add(3, nullptr, nullptr, 0), "");
}

}  // namespace
}  // namespace Core_Platform_PlatformObjectRegistry_test
