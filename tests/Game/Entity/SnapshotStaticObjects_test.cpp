#include "Game/Entity/SnapshotStaticObjects.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Entity_SnapshotStaticObjects_test {
namespace {

struct Dummy final : SnapshotStaticObject {
  void Write(BitStreamDelta&) override {}
  bool Read(const SnapshotContext&, BitStreamDelta&) override { return true; }
};

// Ids are the lowest free ones, so an owner that replaces its object (a level reset) keeps its id;
// the 257th object finds none.
TEST(SnapshotStaticObjects, IdsAreTheLowestFreeOnesAndRunOutAtTheOwnerLimit) {
  SnapshotStaticObjects table;
  std::vector<Dummy> objects(SnapshotStaticObjects::kMaxObjects + 1);
  EXPECT_EQ(table.Register(&objects[0]), 0u);
  EXPECT_EQ(table.Register(&objects[1]), 1u);
  EXPECT_EQ(table.Register(&objects[2]), 2u);
  table.Unregister(&objects[1]);
  EXPECT_EQ(table.Find(1), nullptr);
  EXPECT_EQ(table.IdOf(&objects[1]), SnapshotStaticObjects::kNone);
  EXPECT_EQ(table.Register(&objects[3]), 1u);
  EXPECT_EQ(table.Find(1), &objects[3]);
  table.Unregister(&objects[1]);  // not registered: nothing
  for (u32 i = 4; i <= SnapshotStaticObjects::kMaxObjects; ++i) table.Register(&objects[i]);
  EXPECT_EQ(table.Find(255), &objects[SnapshotStaticObjects::kMaxObjects]);
  EXPECT_EQ(table.Find(256), nullptr);
  TestLog log;
  EXPECT_EQ(table.Register(&objects[1]), SnapshotStaticObjects::kNone);
  EXPECT_TRUE(log.Has(LOG_ERROR, "all 256 ids are taken"));
}

// Marking counts only where this process replicates; there an object never registered traps, since
// its change would reach no client.
TEST(SnapshotStaticObjects, MarkingCountsOnlyWhereThisProcessReplicates) {
  SnapshotStaticObjects table;
  Dummy a, b, stranger;
  table.Register(&a);
  const u32 id = table.Register(&b);
  table.MarkDirty(&b);
  table.MarkDirty(&stranger);
  EXPECT_FALSE(table.IsDirty(id));
  table.SetReplicating(true);
  table.MarkDirty(&b);
  EXPECT_TRUE(table.IsDirty(id));
  EXPECT_FALSE(table.IsDirty(table.IdOf(&a)));
  table.ClearDirty(id);
  EXPECT_FALSE(table.IsDirty(id));
  table.MarkDirty(&b);
  table.Unregister(&b);  // a freed id starts clean for its next object
  EXPECT_FALSE(table.IsDirty(id));
  EXPECT_DEATH(table.MarkDirty(&stranger), "");
}

}  // namespace
}  // namespace Game_Entity_SnapshotStaticObjects_test
