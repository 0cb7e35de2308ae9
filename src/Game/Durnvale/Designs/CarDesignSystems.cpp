/*
 * Keeps each player slot's two groups of asset names behind index checks, and ties the current
 * blueprint request gate to the user blueprint cache's lifetime.
 */
#include "Game/Durnvale/Designs/CarDesignSystems.h"

Vector<SharedString>& CarDesignManager::Group(u32 slot, u32 group) {
  CORE_CHECK(slot < kSlots && group < kGroupsPerSlot);
  return m_groups[slot][group];
}

bool CarDesignManager::SlotHoldsAssets(u32 slot) const {
  CORE_CHECK(slot < kSlots);
  return !m_groups[slot][0].Empty() || !m_groups[slot][1].Empty();
}

void CarDesignManager::ReleaseSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  m_groups[slot][0].Clear();
  m_groups[slot][1].Clear();
}

UserBlueprintCache::UserBlueprintCache(BlueprintRequestGate::Clock clock) : m_gate(clock) {
  BlueprintRequestGate::Set(&m_gate);
}

UserBlueprintCache::~UserBlueprintCache() {
  // A gate that someone else has set since then stays in place.
  if (BlueprintRequestGate::Get() == &m_gate) BlueprintRequestGate::Set(nullptr);
}
