// The car design systems: the car design manager (made and reset by the world systems) with each
// player slot's two car asset groups (the car's models and its decoration), its preload holder, and
// the preserved assets of the user's own design; and the user blueprint cache (made when the game
// starts): its pending slots, the active slot and the slots whose blueprints it holds in memory (what
// a level load asks of it before the level starts).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/BlueprintRequestGate.h"
#include "Game/Entity/BlueprintSlotRef.h"

class AssetHolder;
class CVar;
struct PreservedAssetSet;

// Non-zero: the user's own active design stays loaded across level changes.
extern CVar cl_keepUserCarDesignModelsLoaded;

class CarDesignManager : public GlobalSystem<CarDesignManager> {
 public:
  static constexpr u32 kSlots = 32;
  static constexpr u32 kGroupsPerSlot = 2;
  CarDesignManager();
  ~CarDesignManager();

  // The holder that keeps a player slot's designs loaded ahead of spawning ("PreloadPlayerCar").
  AssetHolder& PreloadHolder(u32 slot);
  // The holder that keeps the design of the slot's spawned car loaded while the car lives
  // ("SpawnedPlayerCar").
  AssetHolder& SpawnedHolder(u32 slot);
  // The slot's spawned-car holding becomes what `set` names; what it held before is let go.
  void HoldSpawnedPlayerCar(u32 slot, const PreservedAssetSet& set);
  // Every slot's preload holder reports ready for `mask` (a level start waits for mask 133).
  bool PreloadedDesignsReady(u32 mask) const;
  // The assets a group holds loaded (their names).
  Vector<SharedString>& Group(u32 slot, u32 group);
  bool SlotHoldsAssets(u32 slot) const;
  // Both of the slot's groups let their assets go.
  void ReleaseSlot(u32 slot);

  // The assets kept across levels for the user's own active design ("PreservedPlayerDesign"), with the
  // content hash of the design they belong to (0: none kept).
  Vector<SharedString>& PreservedAssets() { return m_preserved; }
  u32 PreservedHash() const { return m_preservedHash; }
  void SetPreservedHash(u32 hash) { m_preservedHash = hash; }
  // Every preserved asset goes and the hash becomes 0.
  void ClearPreserved();

 private:
  Vector<SharedString> m_groups[kSlots][kGroupsPerSlot];
  AssetHolder* m_preload[kSlots] = {};
  AssetHolder* m_spawned[kSlots] = {};
  // Empty, with its lists' room kept: a slot's next car is held here before the slot's current holding
  // goes, and that holding, emptied, becomes the spare. One for all slots, so the room a respawn needs
  // comes from whichever slot changed cars last.
  AssetHolder* m_spawnedSpare = nullptr;
  // The most models, textures and effects a spawned car's set has named: every spawned holder and the
  // spare keep room for that much.
  u32 m_heldMost[3] = {};
  Vector<SharedString> m_preserved;
  u32 m_preservedHash = 0;
};

// Made when the entity definitions are first loaded and destroyed with the definition caches. Its
// request gate is the one every blueprint request waits on (`BlueprintRequestGate::Get`) while the cache
// lives; tickets still waiting when it goes fail.
class UserBlueprintCache : public GlobalSystem<UserBlueprintCache> {
 public:
  explicit UserBlueprintCache(BlueprintRequestGate::Clock clock = nullptr);
  // How the cache reaches the user's blueprints on the back end; the blueprint service installs it.
  // Without one the active slot is the first saved one and a download fails with SO_NOT_FOUND.
  struct Source {
    void* user = nullptr;
    // The active blueprint's slot as the user's record names it (invalid when it names none).
    BlueprintSlotRef (*activeBlueprint)(void* user) = nullptr;
    // The blueprint of one slot, as its Dict form; NO_CAR_DESIGN: the slot is known to be empty.
    ResultFuture (*download)(void* user, const BlueprintSlotRef& slot) = nullptr;
  };
  static void SetSource(const Source& source);
  static const Source& GetSource();

  ~UserBlueprintCache();
  UserBlueprintCache(const UserBlueprintCache&) = delete;
  UserBlueprintCache& operator=(const UserBlueprintCache&) = delete;

  BlueprintRequestGate& Gate() { return m_gate; }
  Vector<u32>& PendingSlots() { return m_pending; }
  void ResetPendingSlots() { m_pending.Clear(); }

  // The start-up step after the log-in has finished (set from creation on).
  bool IsReady() const { return m_ready; }
  void SetReady(bool ready) { m_ready = ready; }

  // The active slot: the cached one, else the one the source names, else the first saved slot; a slot
  // outside its container's range becomes the first saved slot too.
  const BlueprintSlotRef& GetActiveSlotRef();
  // The slot's blueprint is in memory (a slot known to be empty counts).
  bool IsDesignLoaded(const BlueprintSlotRef& slot) const;
  // The blueprint's Dict form of a loaded slot, or null.
  const Dict* FindBlueprint(const BlueprintSlotRef& slot) const;
  // The slot's blueprint: from memory unless `force`; while its download runs, a future that completes
  // with it; otherwise a download starts. A reference outside its container fails with
  // WRONG_BLUEPRINT_IDX or WRONG_USER_BLUEPRINTS_CONTAINER_TYPE; a temporary blueprint is never kept.
  ResultFuture LoadBlueprint(const BlueprintSlotRef& slot, bool force);

 private:
  struct Slot {
    BlueprintSlotRef ref;
    Dict blueprint;
    bool loaded = false;
    bool loading = false;
    Vector<ResultPromise> waiters;
  };
  static constexpr i32 kMainSlots = 3;
  Slot* FindSlot(const BlueprintSlotRef& ref);
  const Slot* FindSlot(const BlueprintSlotRef& ref) const;
  void OnDownloaded(const BlueprintSlotRef& ref, Result<DictValue>& result, ResultPromise& answer);

  BlueprintRequestGate m_gate;
  Vector<u32> m_pending;
  Vector<Slot> m_slots;
  BlueprintSlotRef m_activeRef{USER_BLUEPRINTS_NUM, -1};
  bool m_ready = true;
};
