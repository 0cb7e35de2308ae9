// The editor's undo snapshots: which stack a slot uses, and the assets a snapshot holds.
#include "Game/Editor/CarEditorUndo.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Core/Containers/NameTable.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_CarParts_CarEditorUndo_test {
namespace {

TEST(CarEditorUndo, ASlotPicksItsStack) {
  struct Case {
    i32 kind, index, key;
  };
  const Case cases[] = {{0, 7, 7}, {3, 7, 1007}, {1, 7, 2000}, {1, -1, 2000}, {2, 7, 0}, {4, 7, 0}};
  for (const Case& c : cases) EXPECT_EQ(UndoStackKey(BlueprintSlotRef{c.kind, c.index}), c.key) << c.kind;
}

void Collect(const Dict&, PreservedAssetSet& out) {
  out.effects.push_back(NameTable::Intern(StringView("fx_undo_a")));
  out.models.push_back(NameTable::Intern(StringView("undo_model.mdl")));
}

TEST(CarEditorUndo, ASnapshotHoldsItsDesignsAssetsUntilReleased) {
  CarEditorUndoHooks().precacheCarDesign = &Collect;
  CarUndoSnapshot s;
  PrecacheUndoSnapshot(s);
  EXPECT_TRUE(s.precached);
  EXPECT_TRUE(s.holder.HoldsEffect(NameTable::Intern(StringView("fx_undo_a"))));
  EXPECT_TRUE(s.holder.HoldsModel(NameTable::Intern(StringView("undo_model.mdl"))));
  // A second precache is a broken invariant; after a release it is allowed again.
  EXPECT_EXIT(PrecacheUndoSnapshot(s), testing::KilledBySignal(SIGILL), "");
  ReleaseUndoSnapshot(s);
  EXPECT_FALSE(s.precached);
  EXPECT_TRUE(s.holder.Empty());
  PrecacheUndoSnapshot(s);
  EXPECT_TRUE(s.precached);
  CarEditorUndoHooks() = CarEditorUndoServices{};
  // Without a precache routine a decoration snapshot holds nothing but counts as precached.
  DecorationUndoSnapshot d;
  PrecacheUndoSnapshot(d);
  EXPECT_TRUE(d.precached);
  EXPECT_TRUE(d.holder.Empty());
}

}  // namespace
}  // namespace Game_CarParts_CarEditorUndo_test
