/*
 * Serves the per-slot control records and one shared set of hooks; Reset renews the records only,
 * so installed hooks survive it.
 */
#include "Game/Durnvale/Player/PlayerControlRecords.h"

#include "Core/Base/Assert.h"

namespace {
PlayerControlRecord s_records[PlayerControlRecords::kSlots];
}

PlayerControlRecord& PlayerControlRecords::Get(u32 slot) {
  if (slot >= kSlots) CORE_TRAP();
  return s_records[slot];
}

PlayerControlHooks& PlayerControlRecords::Hooks() {
  static PlayerControlHooks hooks;
  return hooks;
}

void PlayerControlRecords::Reset() {
  for (PlayerControlRecord& r : s_records) r = PlayerControlRecord{};
}
