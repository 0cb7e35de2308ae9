// The garage editor's record of one part on screen, with the fields the car parts' marks read and
// write (the editor fills the rest as it grows). The editor owns the records in four groups, visited in
// this order: the cabin record (the car itself), the second cabin record (a cabin placed while the first
// is there), the part records (index = part index) and the decoration records (a hangar decoration's
// parts in decorating mode).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

struct EditorPartRecord {
  static constexpr u32 kNoHandle = 0xFFFFFFFFu;

  EntityHandle handle = kNoHandle;  // the part's entity
  // 2: available in the inventory; 1: owned at least as many times as the design uses up to this part;
  // 0: not enough owned.
  u32 ownershipState = 0;
  u8 dyeMissing = 0;
  u8 coverMissing = 0;
  u8 coverExtraMissing = 0;
  u8 forbidden = 0;
  u8 tonnageBelowBest = 0;
  i32 power = 0;          // "power": what the part supplies
  i32 powerRequire = 0;   // "power_require", then the requirement after penalties
  i32 expRewardBonus = 0; // "exp_reward_bonus"
  u32 bladeGroup = kNoHandle;  // the cutting weapon whose blade touches the part, or none
  // What the marks read of the part's definition and item (filled with the record).
  u32 item = 0;          // the item name id (0: none)
  i32 itemSubtype = -1;  // the item's subtype index
  i32 itemPowerRequire = 0;  // the item's "power_require", before any penalty
  u32 movementType = 10; // the definition's "type" (CarPartMovementType, 10 none)
  f32 tonnage = 0.0f;
  // The part's dye, its cover's item and the cover's second item (name ids, 0: none).
  u32 dye = 0;
  u32 coverItem = 0;
  u32 coverExtraItem = 0;
};

struct EditorPartRecords {
  EditorPartRecord cabin;
  EditorPartRecord secondCabin;
  Vector<EditorPartRecord> parts;
  Vector<EditorPartRecord> decorations;
};
