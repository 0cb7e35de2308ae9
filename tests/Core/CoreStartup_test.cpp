#include "Core/CoreStartup.h"

#include <gtest/gtest.h>

#include "Core/Memory/TempMemory.h"

// The main thread keeps its first temporary page from scope to scope; the core's end gives it back while
// the global heap still takes it.
namespace Core_CoreStartup_test {
TEST(CoreShutdown, ReturnsTheMainThreadsTemporaryPages) {
  {
    TempMemoryScope scope;
    ASSERT_NE(TempMemoryScope::Allocator()->Allocate(64, 16), nullptr);
  }
  EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);
  CoreShutdown();
  EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 0u);
}
}  // namespace Core_CoreStartup_test
