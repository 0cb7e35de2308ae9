/*
 * Exercises the callable wrappers, the callback list, the intrusive reference count and a few
 * callback helpers. The wrapper tests watch storage from outside: they read a pool's live count
 * first, then compare later counts with that baseline, so objects already in the pool do not
 * matter. The other tests observe effects through a log string, a shared_ptr use count or a
 * release counter.
 */
#include "Core/Types/Function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Types/Callbacks.h"
#include "Core/Types/RefCounted.h"

namespace Core_Types_Function_test {
namespace {

// Sums the live objects over the pools that match both name and object size. With no matching pool
// the result is 0, so a baseline can be read before the first allocation.
u64 LiveInPool(const char* name, u64 objectSize) {
  struct Query {
    const char* name;
    u64 size;
    u64 live;
  } q{name, objectSize, 0};
  // The callback captures nothing, so the filter and the running sum travel through the user
  // pointer.
  PoolList::ForEach(
      [](ObjectPool& p, void* user) {
        auto* q = static_cast<Query*>(user);
        if (std::string(p.Name()) == q->name && p.ObjectSize() == q->size) q->live += p.LiveCount();
      },
      &q);
  return q.live;
}

int Twice(int x) { return 2 * x; }

TEST(InplaceFunction, SmallCallablesInlineLargeOnesInTheirPool) {
  using Fn = InplaceFunction<int(int)>;
  static_assert(sizeof(Fn) == 64 + 4 * sizeof(void*));

  Fn empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.InvokePointer(), Fn::EmptyInvokePointer());
  EXPECT_EQ(empty(5), 0);  // no-op operations

  Fn plain = &Twice;
  EXPECT_EQ(plain(4), 8);
  // The cast gives the null a function pointer type; a wrapper built from it must count as empty,
  // not hold a call to address zero.
  Fn nullFn = static_cast<int (*)(int)>(nullptr);
  EXPECT_TRUE(nullFn.IsEmpty());

  int base = 10;
  Fn small = [base](int x) { return base + x; };
  EXPECT_EQ(small(1), 11);

  // With a 4-byte int this takes 104 bytes, more than the whole 96-byte wrapper on a 64-bit
  // target, so it has to be boxed.
  struct Big {
    char pad[100];
    int k;
    int operator()(int x) const { return k * x + pad[0]; }
  };
  static_assert(!Fn::kFitsInline<Big>);
  // Value initialization zeroes pad, so pad[0] adds nothing and boxed(5) is 3 * 5 + 0 = 15.
  Big big{};
  big.k = 3;
  const u64 before = LiveInPool("Core/TtlFunction", sizeof(Big));
  {
    Fn boxed = big;
    EXPECT_EQ(LiveInPool("Core/TtlFunction", sizeof(Big)), before + 1);
    EXPECT_EQ(boxed(5), 15);
    Fn copy = boxed;  // a second box
    EXPECT_EQ(LiveInPool("Core/TtlFunction", sizeof(Big)), before + 2);
    Fn moved = std::move(boxed);  // the box pointer moves, nothing new
    EXPECT_TRUE(boxed.IsEmpty());
    EXPECT_EQ(LiveInPool("Core/TtlFunction", sizeof(Big)), before + 2);
    EXPECT_EQ(moved(2) + copy(1), 9);
  }
  EXPECT_EQ(LiveInPool("Core/TtlFunction", sizeof(Big)), before);
}

TEST(InplaceFunction, MoveOnlyCaptureAndDestructionOnce) {
  auto counter = std::make_shared<int>(0);
  {
    // The unique_ptr makes the closure move-only. The wrapper still accepts it and reports at run
    // time that it cannot be copied.
    InplaceFunction<int()> f = [p = std::unique_ptr<int>(new int(7)), counter]() { return *p + *counter; };
    EXPECT_FALSE(f.IsCopyable());
    EXPECT_EQ(counter.use_count(), 2);
    InplaceFunction<int()> g;
    g = std::move(f);
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(g(), 7);
    EXPECT_EQ(counter.use_count(), 2);  // moved, not copied
    g.Reset();
    EXPECT_EQ(counter.use_count(), 1);
  }
  // Copying compiles but must abort when executed. The statement runs in a child process, so the
  // parent carries on.
  EXPECT_DEATH(
      {
        InplaceFunction<void()> f = [p = std::unique_ptr<int>()]() {};
        InplaceFunction<void()> copy(f);
      },
      "");
}

TEST(PooledFunction, InvokeOnceGivesTheSlotBack) {
  struct Capture {
    std::string text;
    int operator()(int x) const { return static_cast<int>(text.size()) + x; }
  };
  const u64 before = LiveInPool("Core/PooledFunction", sizeof(Capture));
  PooledFunction<int(int)> f(Capture{"abcd"});
  EXPECT_EQ(LiveInPool("Core/PooledFunction", sizeof(Capture)), before + 1);
  PooledFunction<int(int)> clone = f.Clone();
  EXPECT_EQ(LiveInPool("Core/PooledFunction", sizeof(Capture)), before + 2);
  PooledFunction<int(int)> moved(std::move(f));
  EXPECT_TRUE(f.IsEmpty());
  EXPECT_EQ(moved(1), 5);
  // Calls with 4 + 2 = 6 and frees the slot taken over from f, which leaves only the clone's slot
  // above the baseline.
  EXPECT_EQ(moved.InvokeAndRelease(2), 6);
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_EQ(LiveInPool("Core/PooledFunction", sizeof(Capture)), before + 1);
  clone.Reset();
  EXPECT_EQ(LiveInPool("Core/PooledFunction", sizeof(Capture)), before);
}

TEST(BoundCallbackList, OrderRemovalAndChangesDuringARun) {
  BoundCallbackList<int> list;
  std::string log;
  int a = 0, b = 0, c = 0;
  // The address of a serves only as the key for Remove and Contains; the int is never read.
  list.Add([&](int v) { log += "a" + std::to_string(v); }, &a);
  list.Add(
      [&](int v) {
        log += "b" + std::to_string(v);
        list.Remove(&c);  // removes a later entry during the run: it is skipped
        // Not called in the run that adds it, hence no "late" in the log. It shares b's key, so
        // Remove(&b) later drops both.
        list.Add([&](int) { log += "late"; }, &b);
      },
      &b);
  list.Add([&](int v) { log += "c" + std::to_string(v); }, &c);
  EXPECT_TRUE(list.Contains(&c));
  EXPECT_FALSE(list.Contains(nullptr));
  list.Invoke(1);
  EXPECT_EQ(log, "a1b1");
  EXPECT_FALSE(list.Contains(&c));
  EXPECT_EQ(list.Count(), 3u);  // a, b and the late one
  log.clear();
  list.Remove(&b);  // every entry of that user
  list.Invoke(2);
  EXPECT_EQ(log, "a2");
  EXPECT_EQ(list.Count(), 1u);
}

// The last release only bumps a counter and deletes nothing, so the test can keep the object on
// the stack and reference it again after the count reaches zero.
class Counted : public RefCounted {
 public:
  explicit Counted(int* released) : m_released(released) {}
  void OnLastRelease() override { ++*m_released; }

 private:
  int* m_released;
};

// The word starts at 0xFFFF with no references and drops by one per reference: two give 0xFFFF - 2
// = 0xFFFD.
TEST(RefCounted, CountWordAndLastRelease) {
  int released = 0;
  Counted obj(&released);
  EXPECT_EQ(obj.CountWord(), 0xFFFFu);
  EXPECT_EQ(obj.AddRef(), 0xFFFFu);  // returns the previous word
  obj.AddRef();
  EXPECT_EQ(obj.RefCount(), 2u);
  EXPECT_EQ(obj.CountWord(), 0xFFFDu);
  EXPECT_EQ(obj.Release(), 0xFFFDu);
  EXPECT_EQ(released, 0);
  obj.Release();
  EXPECT_EQ(released, 1);
  EXPECT_EQ(obj.CountWord(), 0xFFFFu);  // no release left in progress
  EXPECT_DEATH(obj.Release(), "");      // no reference to give back

  {
    SharedHandle<Counted> h(&obj);
    SharedHandle<Counted> copy = h;
    EXPECT_EQ(obj.RefCount(), 2u);
    // Leaves the reference held by copy, so released stays 1 until the scope ends.
    h.Reset();
    EXPECT_FALSE(h);
    EXPECT_EQ(released, 1);
  }
  EXPECT_EQ(released, 2);
  SharedHandle<Counted> out;
  Counted** slot = out.ResetForOutput();
  *slot = &obj;
  // Writing through the slot takes no reference, so this one is added by hand to balance the
  // release when out is destroyed.
  obj.AddRef();
  EXPECT_EQ(out.Get(), &obj);
  EXPECT_DEATH(out.ResetForOutput(), "");
}

TEST(Callbacks, TypeIndicesAreStableAndDistinct) {
  const u32 a = TypeIndexOf<int>(), b = TypeIndexOf<float>();
  EXPECT_NE(a, b);
  EXPECT_EQ(TypeIndexOf<int>(), a);
  EXPECT_TRUE(ReturnTrue());
  EXPECT_FALSE(FalseVirtual());
  EXPECT_STREQ(ReturnEmptyString(), "");
}

}  // namespace
}  // namespace Core_Types_Function_test
