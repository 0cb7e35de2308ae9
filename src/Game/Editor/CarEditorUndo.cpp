/*
 * Loads and releases the assets behind undo snapshots, and finds or creates the undo stack of a
 * blueprint slot. A slot is turned into a number, which picks a stack from the car or the
 * decoration list. Both kinds share the same templates and differ in the collecting hook they
 * pass.
 */
#include "Game/Editor/CarEditorUndo.h"

#include "Core/Base/Assert.h"
#include "Game/Entity/PrecacheHandlers.h"

CarEditorUndoServices& CarEditorUndoHooks() {
  static CarEditorUndoServices hooks;
  return hooks;
}

namespace {
template <typename Snapshot>
void Precache(Snapshot& snapshot, void (*collect)(const Dict&, PreservedAssetSet&)) {
  CORE_CHECK(!snapshot.precached && snapshot.holder.Empty());
  PreservedAssetSet set;
  // Without a hook the set stays empty, yet the snapshot still counts as precached.
  if (collect) collect(snapshot.design, set);
  snapshot.holder.AddAssets(set);
  snapshot.precached = true;
}
template <typename Snapshot>
void Release(Snapshot& snapshot) {
  // Precache checks both the holder and the flag, so both are reset here.
  snapshot.holder.ReleaseAll();
  snapshot.precached = false;
}
}  // namespace

void PrecacheUndoSnapshot(CarUndoSnapshot& s) { Precache(s, CarEditorUndoHooks().precacheCarDesign); }
void PrecacheUndoSnapshot(DecorationUndoSnapshot& s) { Precache(s, CarEditorUndoHooks().precacheDecorationDesign); }
void ReleaseUndoSnapshot(CarUndoSnapshot& s) { Release(s); }
void ReleaseUndoSnapshot(DecorationUndoSnapshot& s) { Release(s); }

i32 UndoStackKey(const BlueprintSlotRef& slot) {
  switch (slot.containerType) {
    // Index 3 gives 3 here and 1003 for a main slot; the ranges stay apart only while saved
    // indices are below 1000.
    case USER_BLUEPRINTS_SAVED: return slot.index;
    case USER_BLUEPRINTS_MAIN: return slot.index + 1000;
    case USER_BLUEPRINTS_EDITABLE: return 2000;
    default: return 0;
  }
}

namespace {
template <typename Stack>
Stack& FindOrMake(std::vector<std::unique_ptr<Stack>>& list, i32 key) {
  for (const std::unique_ptr<Stack>& stack : list)
    if (stack->Key() == key) return *stack;
  // Stacks are allocated singly, so references handed out earlier stay valid when the list grows.
  list.push_back(std::make_unique<Stack>(key));
  return *list.back();
}
template <typename Stack>
void DestroyList(std::vector<std::unique_ptr<Stack>>& list) {
  for (std::unique_ptr<Stack>& stack : list) stack.reset();
  // Swapping with an empty vector frees the storage, which clear() need not do.
  std::vector<std::unique_ptr<Stack>>().swap(list);
}
}  // namespace

CarEditorUndoStacks::~CarEditorUndoStacks() {
  DestroyList(m_car);
  DestroyList(m_decoration);
}

CarUndoStack& CarEditorUndoStacks::CarStack(i32 key) { return FindOrMake(m_car, key); }
DecorationUndoStack& CarEditorUndoStacks::DecorationStack(i32 key) { return FindOrMake(m_decoration, key); }
