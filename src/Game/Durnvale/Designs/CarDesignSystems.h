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
#include "Game/Entity/BlueprintRequestGate.h"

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

// Made when the entity definitions are first loaded and destroyed with the definition caches. Its
// request gate is the one every blueprint request waits on (`BlueprintRequestGate::Get`) while the cache
// lives; tickets still waiting when it goes fail.
class UserBlueprintCache : public GlobalSystem<UserBlueprintCache> {
 public:
  explicit UserBlueprintCache(BlueprintRequestGate::Clock clock = nullptr);
  ~UserBlueprintCache();
  UserBlueprintCache(const UserBlueprintCache&) = delete;
  UserBlueprintCache& operator=(const UserBlueprintCache&) = delete;

  BlueprintRequestGate& Gate() { return m_gate; }
  Vector<u32>& PendingSlots() { return m_pending; }
  void ResetPendingSlots() { m_pending.Clear(); }

 private:
  BlueprintRequestGate m_gate;
  Vector<u32> m_pending;
};
