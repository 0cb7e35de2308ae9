// `EntityList`: the process-wide map from network id to entity, shared by all entity worlds.
//
// A network id names one replicated entity on the battle server and on every client. The slot of an
// id is id & 0x1FFFFF (128 pages of 16,384 slots, each page made when an id first reaches it and
// kept until shutdown); a lookup succeeds only when the slot holds the whole id. Ids handed out here
// are counter x 2 + list (list 1 for level entities, which both sides load in the same order and so
// number alike); both counters restart at 512 with every level reset, so the first ids are 1024 and
// 1025. 0xFFFFFFFF means none and is never handed out. A dense list of the used slots gives
// iteration; removal swaps the last entry in. The level serial grows by one per reset, so references
// that recorded it can tell an id of an older level.
//
// Main thread only; no locks.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class EngineEntity;

class EntityList {
 public:
  static constexpr u32 kPageSlots = 16384;
  static constexpr u32 kPageCount = 128;
  static constexpr u32 kMaxSlots = 2097152;  // TMaxSlots
  static constexpr u32 kSlotMask = 0x1FFFFF;
  static constexpr u32 kFirstCounter = 512;
  static constexpr u32 kNone = 0xFFFFFFFFu;

  struct Slot {
    EngineEntity* entity;
    u32 denseIndex;
    u32 id;
  };

  // Start-up (EntitySystem::Init): page 0, dense list reserved, counters 512.
  static void Init();
  // Shutdown: every page released.
  static void Shutdown();

  static EngineEntity* GetByNetworkId(u32 id) {
    if (id == kNone) return nullptr;
    const u32 page = (id >> 14) & 0x7F;
    if (page >= s_pageCount) return nullptr;
    const Slot& slot = s_pages[page][id & 0x3FFF];
    return slot.id == id ? slot.entity : nullptr;
  }
  // Registers the entity under `id`, or under a new id of `list` when id is kNone; the entity's
  // network id becomes the result (kNone on failure, which is logged).
  static void AddForceId(EngineEntity* entity, u32 id, u32 list);
  static void Remove(EngineEntity* entity);
  static void EnsurePage(u32 slot);
  static u32 Count() { return s_dense.Size(); }
  static EngineEntity* GetByDenseIndex(u32 i);
  static void DumpNetworkObjects();
  // The level reset: pages zeroed (kept), lists emptied, counters 512, level serial + 1.
  static void Reset();

  static bool Resetting() { return s_resetting; }
  static void SetResetting(bool on) { s_resetting = on; }
  static u32 LevelSerial() { return s_levelSerial; }
  static u32 PageCount() { return s_pageCount; }
  // Ids of removed level entities (server only), sent to joining clients.
  static const Vector<u32>& RemovedLevelIds() { return s_removedLevelIds; }
  static u32 Counter(u32 list) { return s_counters[list]; }
  // Tests: move a counter, to reach high ids and the reserved id quickly.
  static void SetCounterForTest(u32 list, u32 value) { s_counters[list] = value; }

 private:
  static Slot& SlotOf(u32 s) { return s_pages[s >> 14][s & 0x3FFF]; }
  static bool AllocateId(EngineEntity* entity, u32 list);

  static Slot* s_pages[kPageCount];
  static u32 s_pageCount;
  static Vector<u32> s_dense;
  static u32 s_counters[2];
  static Vector<u32> s_removedLevelIds;
  static bool s_resetting;
  static u32 s_levelSerial;
  static f64 s_lastDumpTime;
};
