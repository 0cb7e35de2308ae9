// The garage editor's undo snapshots keep the assets of their design loaded, so that undo and redo
// show the design at once; and the key that picks the undo stack of a blueprint slot.
//
// A snapshot is precached once (a second precache, or one over a holder that is not empty, is a broken
// invariant); a release gives the references back and allows a new precache. What a design needs is
// collected by the design's own precache routine, installed by its owner (car designs, decorations);
// without one a snapshot holds nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Dict.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BlueprintSlotRef.h"

struct PreservedAssetSet;

struct CarUndoSnapshot {
  Dict design;
  AssetsHolderComponent holder;
  bool precached = false;
};
struct DecorationUndoSnapshot {
  Dict design;
  AssetsHolderComponent holder;
  bool precached = false;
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
