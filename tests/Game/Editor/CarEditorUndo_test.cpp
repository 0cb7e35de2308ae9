// The editor's undo snapshots: which stack a slot uses, and the assets a snapshot holds.
#include "Game/Editor/CarEditorUndo.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Core/Containers/NameTable.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Editor_CarEditorUndo_test {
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

// The stack lists: a key finds its stack or makes one, car and decoration stacks apart; a pushed
// state is the new top, numbered on from the stack's last push and holding its design's assets. The
// lists exist once (a second creation is a broken invariant) and go away whole.
TEST(CarEditorUndo, StacksAreFoundByKeyAndNumberTheirPushedStates) {
  CarEditorUndoHooks().precacheCarDesign = &Collect;
  CarEditorUndoStacks& stacks = CarEditorUndoStacks::Create();
  CarUndoStack& saved = stacks.CarStack(UndoStackKey(BlueprintSlotRef{0, 7}));
  EXPECT_EQ(&stacks.CarStack(7), &saved);
  EXPECT_EQ(stacks.CarStack(1007).Key(), 1007);
  EXPECT_EQ(stacks.CarStackCount(), 2u);
  EXPECT_EQ(stacks.DecorationStackCount(), 0u);
  EXPECT_EQ(stacks.DecorationStack(7).Key(), 7);
  EXPECT_EQ(saved.Top(), nullptr);
  Dict first, second;
  first.SetString(SharedStringKey("name"), StringView("first"));
  second.SetString(SharedStringKey("name"), StringView("second"));
  saved.Push(static_cast<Dict&&>(first));
  const CarUndoSnapshot& top = saved.Push(static_cast<Dict&&>(second));
  ASSERT_EQ(saved.Size(), 2u);
  EXPECT_EQ(saved.Top(), &top);
  EXPECT_EQ(saved.At(0).number, 1u);
  EXPECT_EQ(top.number, 2u);
  EXPECT_STREQ(top.design.GetString(SharedStringKey("name")), "second");
  for (u32 i = 0; i < saved.Size(); ++i) {
    EXPECT_TRUE(saved.At(i).precached) << i;
    EXPECT_TRUE(saved.At(i).holder.HoldsModel(NameTable::Intern(StringView("undo_model.mdl")))) << i;
  }
  EXPECT_EQ(stacks.CarStack(1007).Size(), 0u) << "another slot's stack is its own";
  EXPECT_EXIT(CarEditorUndoStacks::Create(), testing::KilledBySignal(SIGILL), "");
  CarEditorUndoStacks::Destroy();
  EXPECT_FALSE(CarEditorUndoStacks::Exists());
  CarEditorUndoHooks() = CarEditorUndoServices{};
}

}  // namespace
}  // namespace Game_Editor_CarEditorUndo_test
