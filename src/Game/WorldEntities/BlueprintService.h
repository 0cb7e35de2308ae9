// The user blueprint service: how the garage, the blueprint windows and the user blueprint cache
// reach the logged-in user's blueprints. It keeps no state: each accessor reads the current user's
// blueprints and user records at the time of the call. Registered in the game services table
// (context 0) at start-up. Without the records the accessors answer as for a user who has nothing:
// no active slot, empty containers, no list, no deck, the slot counts of the settings alone, and a
// save fails with SO_NOT_FOUND. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Futures/Future.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"

class BlueprintService {
 public:
  // A leviathan slot of this container type never counts as the active blueprint.
  static constexpr i32 kUnsharedContainerType = 4;

  BlueprintSlotRef GetActiveBlueprint() const;
  BlueprintSlotRef GetActiveLeviathan() const;
  bool IsActiveLeviathanActiveBlueprint() const;
  // 1 + the settings' base extra slots + a slot for each threshold the progress reaches + the
  // bought slots.
  i32 GetMainSlotCount() const;
  // 1 + base extra slots + both threshold slots + the settings' extra slots.
  i32 GetMaxMainSlotCount() const;
  u32 GetBoughtSlotCount() const;
  const BlueprintContainer& GetTempBlueprints() const;
  // The list entry of that key; null without the list or such an entry.
  const BlueprintListEntry* FindBlueprintEntry(u32 key) const;
  const BlueprintContainer& GetTestDriveBlueprints() const;
  // Created when missing; null without a user record.
  KepDeck* GetDeck(i32 deckType) const;
  struct UnlockedView {
    const u64* first = nullptr;
    u32 count = 0;
  };
  UnlockedView GetUnlockedBlueprints() const;
  ResultFuture SaveUserBlueprint(const BlueprintSlotRef& slot, StringView name, const CarDesign& design) const;
  // Already complete with CHEATS_DISABLED.
  ResultFuture CheatDisabled() const;
};
