// The garage editor's undo snapshots keep the assets of their design loaded, so that undo and redo
// show the design at once; the key that picks the undo stack of a blueprint slot; and the two lists of
// undo stacks (car designs, decoration designs) that live with the level's game systems.
//
// A snapshot is precached once (a second precache, or one over a holder that is not empty, is a broken
// invariant); a release gives the references back and allows a new precache. What a design needs is
// collected by the design's own precache routine, installed by its owner (car designs, decorations);
// without one a snapshot holds nothing. Main thread only.
#pragma once
#include <memory>
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Types/Dict.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BlueprintSlotRef.h"

struct PreservedAssetSet;

struct CarUndoSnapshot {
  Dict design;
  AssetsHolderComponent holder;
  bool precached = false;
  u32 number = 0;  // its stack's count of pushed states when it was pushed (0: never pushed)
};
struct DecorationUndoSnapshot {
  Dict design;
  AssetsHolderComponent holder;
  bool precached = false;
  u32 number = 0;
};

struct CarEditorUndoServices {
  // Every asset of a car design (its chassis, parts, decals) into the set.
  void (*precacheCarDesign)(const Dict& design, PreservedAssetSet& out) = nullptr;
  // The same for a decoration design.
  void (*precacheDecorationDesign)(const Dict& design, PreservedAssetSet& out) = nullptr;
};
CarEditorUndoServices& CarEditorUndoHooks();

void PrecacheUndoSnapshot(CarUndoSnapshot& snapshot);
void PrecacheUndoSnapshot(DecorationUndoSnapshot& snapshot);
void ReleaseUndoSnapshot(CarUndoSnapshot& snapshot);
void ReleaseUndoSnapshot(DecorationUndoSnapshot& snapshot);

// The undo stack of a slot: saved blueprints by index, main ones 1000 on, every editable slot shares
// 2000, any other container 0.
i32 UndoStackKey(const BlueprintSlotRef& slot);

// One blueprint slot's undo stack: its snapshots, oldest first. A pushed state becomes the new top,
// takes the next number (from 1) and holds its design's assets from then on. Moving back and forth
// over the snapshots (undo, redo) is the editor's.
template <typename Snapshot>
class CarEditorUndoStack {
 public:
  explicit CarEditorUndoStack(i32 key) : m_key(key) {}
  i32 Key() const { return m_key; }
  Snapshot& Push(Dict&& design) {
    m_snapshots.push_back(std::make_unique<Snapshot>());
    Snapshot& top = *m_snapshots.back();
    top.design = static_cast<Dict&&>(design);
    top.number = ++m_pushed;
    if (!top.precached) PrecacheUndoSnapshot(top);
    return top;
  }
  u32 Size() const { return static_cast<u32>(m_snapshots.size()); }
  const Snapshot* Top() const { return m_snapshots.empty() ? nullptr : m_snapshots.back().get(); }
  const Snapshot& At(u32 index) const { return *m_snapshots[index]; }

 private:
  i32 m_key;
  u32 m_pushed = 0;
  std::vector<std::unique_ptr<Snapshot>> m_snapshots;
};
using CarUndoStack = CarEditorUndoStack<CarUndoSnapshot>;
using DecorationUndoStack = CarEditorUndoStack<DecorationUndoSnapshot>;

// The editor's stack lists, "CarEditor/Car/Undo" and "CarEditor/Decoration/Undo": made with the
// level's game systems (a second creation is a broken invariant) and destroyed with them, every stack
// first (its snapshots give their assets back), then the lists' storage.
class CarEditorUndoStacks : public GlobalSystem<CarEditorUndoStacks> {
 public:
  static constexpr const char* kCarListName = "CarEditor/Car/Undo";
  static constexpr const char* kDecorationListName = "CarEditor/Decoration/Undo";
  ~CarEditorUndoStacks();
  // The stack of that key, made when there is none.
  CarUndoStack& CarStack(i32 key);
  DecorationUndoStack& DecorationStack(i32 key);
  u32 CarStackCount() const { return static_cast<u32>(m_car.size()); }
  u32 DecorationStackCount() const { return static_cast<u32>(m_decoration.size()); }

 private:
  std::vector<std::unique_ptr<CarUndoStack>> m_car;
  std::vector<std::unique_ptr<DecorationUndoStack>> m_decoration;
};
