/*
 * Checks a block that packs values of different types into one buffer, together with any copy and
 * destroy functions given for them. One placement sequence runs first on a measuring allocator,
 * which totals bytes and function counts, and then on a block reserved from those totals, so both
 * passes must arrive at the same offsets. Most of the tests then copy, append, swap or destroy
 * blocks filled this way. Destroyed values report their text to a vector reached through a static
 * pointer, which the fixture sets before a test and clears after it.
 */
#include "Game/WorldEntities/ValueBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"

namespace Game_WorldEntities_ValueBlock_test {
namespace {

// A value that owns heap memory, so a missed copy or destroy shows as a leak, a double free or a
// wrong count; every destruction is recorded in order.
struct Tracked {
  static std::vector<std::string>* destroyed;
  std::string* text;
  explicit Tracked(const char* t) : text(new std::string(t)) {}
  // The added apostrophe tells a copy-constructed value from the original: "first" becomes
  // "first'", while a raw byte copy would still read "first".
  Tracked(const Tracked& o) : text(new std::string(*o.text + "'")) {}
  ~Tracked() {
    if (destroyed) destroyed->push_back(*text);
    delete text;
  }
};
std::vector<std::string>* Tracked::destroyed = nullptr;

using TrackedFns = ValueFunctions<Tracked>;

struct Layout {
  u32 plainOffset = 0;
  u32 firstOffset = 0;
  u32 secondOffset = 0;
};

// One layout pass run through either allocator: a u32, a Tracked, a byte and a second Tracked.
Layout Place(ValueBlockAllocator& a, u8* base) {
  Layout l;
  void* plain = a.Allocate(4, 4, nullptr, nullptr);
  void* first = a.Allocate(sizeof(Tracked), alignof(Tracked), TrackedFns::Copy, TrackedFns::Destroy);
  // The single byte leaves the next offset unaligned, so the second Tracked needs padding. With
  // 8-byte pointers the byte sits at 16, and 17 rounds up to 24.
  a.Allocate(1, 1, nullptr, nullptr);
  void* second = a.Allocate(sizeof(Tracked), alignof(Tracked), TrackedFns::Copy, TrackedFns::Destroy);
  // The measuring pass gives a null base: nothing is constructed and the offsets stay 0.
  if (base) {
    *static_cast<u32*>(plain) = 0xCAFEF00Du;
    // Allocate only hands out storage and registers the functions, so both values must be
    // constructed before the block is copied or destroyed.
    new (first) Tracked("first");
    new (second) Tracked("second");
    l.plainOffset = u32(static_cast<u8*>(plain) - base);
    l.firstOffset = u32(static_cast<u8*>(first) - base);
    l.secondOffset = u32(static_cast<u8*>(second) - base);
  }
  return l;
}

class ValueBlockTest : public testing::Test {
 protected:
  void SetUp() override { Tracked::destroyed = &destroyed; }
  // The vector dies with the fixture, so the static pointer must not outlive it.
  void TearDown() override { Tracked::destroyed = nullptr; }

  // Measures, reserves and fills `block`.
  Layout Build(ValueBlock& block) {
    ValueBlockMeasure measure;
    Place(measure, nullptr);
    // The ASSERT macros return void, so a helper that returns a Layout has to use EXPECT.
    EXPECT_TRUE(block.Reserve(measure));
    Layout l = Place(block, block.Data());
    EXPECT_EQ(block.UsedBytes(), measure.Size());
    EXPECT_EQ(l.secondOffset, measure.LastOffset());
    return l;
  }
  // The offset must be one where Place constructed a Tracked; the cast checks nothing.
  static const Tracked& At(const ValueBlock& b, u32 offset) {
    return *reinterpret_cast<const Tracked*>(b.Data() + offset);
  }

  std::vector<std::string> destroyed;
};

TEST_F(ValueBlockTest, MeasureCountsWhatTheBlockThenHolds) {
  ValueBlockMeasure measure;
  Place(measure, nullptr);
  EXPECT_EQ(measure.DestructorCount(), 2u);
  EXPECT_EQ(measure.CopyCount(), 2u);
  // 4 bytes, pad to 8, Tracked, 1 byte, pad to 8, Tracked.
  const u32 t = u32(sizeof(Tracked));
  EXPECT_EQ(measure.Size(), 8 + t + 8 + t);

  ValueBlock block;
  const Layout l = Build(block);
  EXPECT_EQ(block.CapacityBytes(), measure.Size());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % ValueBlock::kBufferAlignment, 0u);
  EXPECT_EQ(l.plainOffset, 0u);
  EXPECT_EQ(l.firstOffset % alignof(Tracked), 0u);
  EXPECT_EQ(block.DestructorCount(), 2u);
  EXPECT_EQ(block.CopyCount(), 2u);
}

TEST_F(ValueBlockTest, CopyRunsCopyFunctionsAndKeepsPlainBytes) {
  ValueBlock source;
  const Layout l = Build(source);
  ValueBlock copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.UsedBytes(), source.UsedBytes());
  EXPECT_EQ(copy.CapacityBytes(), source.UsedBytes());
  u32 plain = 0;
  std::memcpy(&plain, copy.Data() + l.plainOffset, 4);
  EXPECT_EQ(plain, 0xCAFEF00Du);
  // Each copy owns its own string: the copy constructor ran on the copy's value.
  EXPECT_EQ(*At(copy, l.firstOffset).text, "first'");
  EXPECT_EQ(*At(copy, l.secondOffset).text, "second'");
  EXPECT_NE(At(copy, l.firstOffset).text, At(source, l.firstOffset).text);

  copy.Reset();
  // Values are destroyed in allocation order, not in reverse, and the source's own are untouched.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"first'", "second'"}));
  EXPECT_EQ(copy.Data(), nullptr);
  EXPECT_EQ(copy.DestructorCount(), 0u);
  EXPECT_EQ(*At(source, l.firstOffset).text, "first");
}

TEST_F(ValueBlockTest, InitFromPlacesTheLayoutAtTheNext16ByteBoundary) {
  ValueBlock layout;
  const Layout l = Build(layout);
  ValueBlock block;
  // Four slots of each kind cover two layouts with two Tracked values each; the extra 32 bytes
  // cover the 3-byte allocation and the rounding.
  ASSERT_TRUE(block.Reserve(32 + 2 * layout.UsedBytes(), 4, 4));
  block.Allocate(3, 1, nullptr, nullptr);
  block.InitFrom(layout);  // starts at 16
  block.InitFrom(layout);  // starts at 16 + used, rounded up to 16
  // With 8-byte pointers a layout uses 32 bytes, so the second starts at (16 + 32 + 15) & ~15 = 48
  // and ends at 80, within the 96 reserved.
  const u32 second = (16 + layout.UsedBytes() + 15) & ~15u;
  EXPECT_EQ(block.UsedBytes(), second + layout.UsedBytes());
  EXPECT_EQ(*At(block, 16 + l.firstOffset).text, "first'");
  EXPECT_EQ(*At(block, second + l.secondOffset).text, "second'");
  EXPECT_EQ(block.DestructorCount(), 4u);
  EXPECT_EQ(block.CopyCount(), 4u);
  block.Reset();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"first'", "second'", "first'", "second'"}));
}

TEST_F(ValueBlockTest, SwapExchangesEverything) {
  ValueBlock a;
  const Layout l = Build(a);
  ValueBlock b;
  const u8* data = a.Data();
  a.Swap(b);
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.DestructorCount(), 0u);
  // The same address and the unmarked "first" show that the buffer changed owner without copying a
  // value.
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(*At(b, l.firstOffset).text, "first");
  EXPECT_EQ(b.DestructorCount(), 2u);
}

TEST_F(ValueBlockTest, ReserveOfNothingAllocatesNothing) {
  ValueBlock block;
  EXPECT_TRUE(block.Reserve(0, 0, 0));
  EXPECT_EQ(block.Data(), nullptr);
  ValueBlock copy;
  copy.CopyFrom(block);
  EXPECT_EQ(copy.Data(), nullptr);
  EXPECT_EQ(copy.UsedBytes(), 0u);
}

TEST_F(ValueBlockTest, MoreThan16BitOffsetsIsRefused) {
  TestLog log;
  ValueBlock block;
  // An oversized request returns false and logs an error, whereas a second reservation traps.
  EXPECT_FALSE(block.Reserve(ValueBlock::kMaxBytes + 1, 0, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "65536 bytes"));
  EXPECT_EQ(block.Data(), nullptr);
  // Nothing was taken: the block can still be reserved at the limit.
  EXPECT_TRUE(block.Reserve(ValueBlock::kMaxBytes, 0, 0));
  EXPECT_EQ(block.CapacityBytes(), ValueBlock::kMaxBytes);
}

using ValueBlockDeathTest = ValueBlockTest;

TEST_F(ValueBlockDeathTest, BrokenInvariantsTrap) {
  // The statement runs in a child process, and the empty pattern accepts whatever it prints. Here
  // 4 bytes are used, so the next value would span 8 to 16 in an 8-byte block.
  EXPECT_DEATH(
      {
        ValueBlock block;
        block.Reserve(8, 0, 0);
        block.Allocate(4, 4, nullptr, nullptr);
        block.Allocate(8, 8, nullptr, nullptr);  // past what was measured
      },
      "");
  EXPECT_DEATH(
      {
        ValueBlock block;
        block.Reserve(8, 0, 0);
        block.Reserve(8, 0, 0);
      },
      "");
  // A raw copy of such a value would be destroyed twice.
  EXPECT_DEATH(
      {
        ValueBlockMeasure measure;
        measure.Allocate(8, 8, nullptr, TrackedFns::Destroy);
      },
      "");
  // Bytes and the destructor slot suffice here, leaving the missing copy function as the cause of
  // the trap.
  EXPECT_DEATH(
      {
        ValueBlock block;
        block.Reserve(16, 1, 0);
        block.Allocate(8, 8, nullptr, TrackedFns::Destroy);
      },
      "");
}

}  // namespace
}  // namespace Game_WorldEntities_ValueBlock_test
