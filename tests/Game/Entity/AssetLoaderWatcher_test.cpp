// The asset loader watcher with a recording job: ready tasks complete and leave in the frame they are
// seen ready, cancel and shutdown fail with OPERATION_CANCELLED, ids skip −1, Add when not running
// fails at once; and the random direction generator's values and seeding range.
#include "Game/Entity/AssetLoaderWatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace Game_Entity_AssetLoaderWatcher_test {
namespace {
// The watcher makes its jobs through the factory and the tests hold no pointer to them, so the
// controls are static: readiness is looked up by the value given to Add, and SetUp must clear both
// between tests.
struct FakeJob : IAssetLoadJob {
  static inline std::set<i32> ready;  // values whose assets are loaded
  static inline int started = 0;
  void Start(const Vector<String>& assets, i32) override { started += static_cast<int>(assets.Size()); }
  bool IsReady(i32 value) const override { return ready.count(value) != 0; }
};

class Watcher : public testing::Test {
 protected:
  void SetUp() override {
    FakeJob::ready.clear();
    FakeJob::started = 0;
    AssetLoaderWatcher::SetJobFactory([](const char*) -> IAssetLoadJob* { return new FakeJob; });
    AssetLoaderWatcher::Start();
    assets.EmplaceBack().Append(StringView("models/crate.mdl"));
  }
  void TearDown() override {
    // After the shutdown test this is a second Shutdown in a row, so a stopped watcher has to
    // accept the call.
    AssetLoaderWatcher::Shutdown();
    AssetLoaderWatcher::SetJobFactory(nullptr);
  }
  Vector<String> assets;
};

TEST_F(Watcher, ReadyTasksCompleteInTheFrameTheyAreSeenReady) {
  i32 a = 0, b = 0, c = 0;
  Future<i32> fa = AssetLoaderWatcher::Add(assets, 0, 10, &a);
  Future<i32> fb = AssetLoaderWatcher::Add(assets, 0, 20, &b);
  Future<i32> fc = AssetLoaderWatcher::Add(assets, 0, 30, &c);
  EXPECT_EQ(FakeJob::started, 3);
  EXPECT_TRUE(b == a + 1 && c == b + 1);
  AssetLoaderWatcher::Update();
  EXPECT_FALSE(fa.IsReady() || fb.IsReady() || fc.IsReady());
  // If the pass dropped 10 by moving the last entry into its place and then stepped on, 30 would
  // wait one more frame; both must finish in this Update.
  FakeJob::ready = {10, 30};  // the first and the last together
  AssetLoaderWatcher::Update();
  EXPECT_EQ(fa.Code(), ErrorCode::OK);
  EXPECT_EQ(fc.Code(), ErrorCode::OK);
  EXPECT_FALSE(fb.IsReady());
  EXPECT_EQ(AssetLoaderWatcher::PendingCount(), 1u);
  AssetLoaderWatcher::Cancel(12345);  // unknown: nothing
  EXPECT_EQ(AssetLoaderWatcher::PendingCount(), 1u);
  AssetLoaderWatcher::Cancel(b);
  EXPECT_EQ(fb.Code(), ErrorCode::OPERATION_CANCELLED);
  EXPECT_EQ(AssetLoaderWatcher::PendingCount(), 0u);
}

TEST_F(Watcher, ShutdownFailsWhatIsPendingAndAddAfterItFailsAtOnce) {
  i32 id = 0;
  Future<i32> pending = AssetLoaderWatcher::Add(assets, 0, 1, &id);
  AssetLoaderWatcher::Shutdown();
  EXPECT_EQ(pending.Code(), ErrorCode::OPERATION_CANCELLED);
  Future<i32> late = AssetLoaderWatcher::Add(assets, 0, 1, &id);
  EXPECT_EQ(late.Code(), ErrorCode::OPERATION_CANCELLED);
  // A refused Add still writes the id, as -1. NextId steps over that value, so an accepted task
  // cannot be mistaken for a refused one.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(AssetLoaderWatcher::PendingCount(), 0u);
}

TEST_F(Watcher, IdsAreConsecutiveAndNeverMinusOne) {
  i32 first = 0, second = 0;
  AssetLoaderWatcher::Add(assets, 0, 0, &first);
  AssetLoaderWatcher::Add(assets, 0, 0, &second);
  EXPECT_EQ(second, AssetLoaderWatcher::NextId(first));
  // Only -2 skips ahead, to 0 in place of -1. The largest value wraps to the smallest, written as
  // -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const i32 cases[][2] = {{-3, -2}, {-2, 0}, {0, 1}, {2147483646, 2147483647}, {2147483647, -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(AssetLoaderWatcher::NextId(c[0]), c[1]) << c[0];
}

TEST(RandomDirection, ValuesFollowTheGeneratorAndSeedsStayInRange) {
  SeedRandomDirection(1);
  f32 x = 0, y = 0;
  RandomUnitDirection2D(x, y);
  // The first draw after seed 1 is pinned together with the state it leaves, so a change to the
  // generator or to the number of steps per direction shows up here.
  EXPECT_NEAR(x, -0.98938278f, 1e-6f);
  EXPECT_NEAR(y, 0.14533310f, 1e-6f);
  EXPECT_EQ(RandomDirectionState(), 1196210100u);
  for (int i = 0; i < 100; ++i) {
    RandomUnitDirection2D(x, y);
    // y is never negative, so the directions cover only the upper half of the unit circle.
    EXPECT_GE(y, 0.0f);
    EXPECT_NEAR(x * x + y * y, 1.0f, 1e-5f);
  }
  struct Case {
    u64 seed;
    u32 state;
  } cases[] = {{0, 1}, {1, 1}, {4294967290ull, 4294967290u}, {4294967291ull, 1}, {4294967292ull, 1}, {123456789, 123456789}};
  // The state stays within 1 to 4294967290: seeds 0 and 4294967291 would fall outside and both
  // become 1, while 4294967290 is kept as it is.
  for (const Case& c : cases) {
    SeedRandomDirection(c.seed);
    EXPECT_EQ(RandomDirectionState(), c.state) << c.seed;
  }
}
}  // namespace
}  // namespace Game_Entity_AssetLoaderWatcher_test
