// The car design systems the world systems make and reset: the car design manager with each player
// slot's two car asset groups (the car's models and its decoration), and the user blueprint cache's
// pending slots.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Types/SharedString.h"

class CarDesignManager : public GlobalSystem<CarDesignManager> {
 public:
  static constexpr u32 kSlots = 32;
  static constexpr u32 kGroupsPerSlot = 2;
  // The assets a group holds loaded (their names).
  Vector<SharedString>& Group(u32 slot, u32 group);
  bool SlotHoldsAssets(u32 slot) const;
  // Both of the slot's groups let their assets go.
  void ReleaseSlot(u32 slot);

 private:
  Vector<SharedString> m_groups[kSlots][kGroupsPerSlot];
};

class UserBlueprintCache : public GlobalSystem<UserBlueprintCache> {
 public:
  Vector<u32>& PendingSlots() { return m_pending; }
  void ResetPendingSlots() { m_pending.Clear(); }

 private:
  Vector<u32> m_pending;
};
