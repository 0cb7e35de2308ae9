// The process-wide entity handle table: every engine entity is found through its `EntityHandle`.
//
// A handle is a slot index (bits 0-23) and the slot's 8-bit generation at issue (bits 24-31);
// 0xFFFFFFFF is "none" and never resolves. A released slot goes to the tail of a first-in, first-out
// free list with its generation raised by one and is handed out again only while more than 10,240
// wait, so a stale handle stays dead for a long time. At most 16,766,976 slots. Slot 0 starts on the
// free list with generation 1, so handle 0 never resolves. All entity worlds share the one table.
//
// Each slot is one 64-bit word: the generation in bits 48-55, the state in bits 56-63 (1 alive, 2
// free) and below them either the entity's address with the slot index folded into its bits 24-47
// (address ^ index << 24) or, while free, the previous (bits 0-23) and next (bits 24-47) free indices
// (0xFFFFFF for none). A handle shifted up by 24 bits, with the alive state put above it, is its index
// at bits 24-47, its generation at 48-55 and state 1 at 56-63, so the word xor that key is the
// entity's address exactly when the slot is alive with the handle's generation, and something at or
// above 2^48 otherwise. The words lie in one address range reserved for all 2^24 indices when the
// program starts and kept to its end, and that range reads as zeros where nothing was written: a zero
// word has state 0 and matches no key, so every handle is looked up without a bounds test, before Init
// and after Shutdown too (a lookup is one load, a shift, an or, an xor and one compare). Slots are
// appended a page of 2,048 at a time; memory is committed 2 MiB at a time, on large pages where the
// system has them, since the table is read at random.
//
// Main thread only; no locks. `Get` is small enough to inline and counts every lookup.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

struct ClassDescriptor;
class EngineEntity;

using EntityHandle = u32;
constexpr EntityHandle kNoEntityHandle = 0xFFFFFFFFu;

inline u32 EntityHandleIndex(EntityHandle h) { return h & 0xFFFFFFu; }
inline u32 EntityHandleGeneration(EntityHandle h) { return h >> 24; }

class EntityIdTable {
 public:
  static constexpr u32 kPageSlots = 2048;
  static constexpr u32 kPageShift = 11;
  static constexpr u32 kMaxSlots = 16766976;     // 2^24 - 10,240
  static constexpr u32 kReuseThreshold = 10240;  // reuse only while more than this many wait
  static constexpr u32 kNoLink = 0xFFFFFFFFu;

  static constexpr u32 kStateAlive = 1;
  static constexpr u32 kStateFree = 2;
  static constexpr u64 kAddressLimit = u64(1) << 48;  // user-space addresses lie below
  static constexpr u64 kAliveKey = u64(kStateAlive) << 56;

  // Appends slot 0 (free, generation 1) as the only free entry. Called once by EntitySystem::Init;
  // a table that already has slots is released first.
  static void Init();
  // Returns every page's memory (game shutdown); the table is empty until the next Init.
  static void Shutdown();

  // A handle for a new entity, kNoEntityHandle when the table is full (logged).
  static EntityHandle Allocate(EngineEntity* entity);
  // Releases a slot; index must be below the slot count.
  static void Free(u32 index);

  static EngineEntity* Get(EntityHandle handle) {
    ++s_lookups;
    // Every index of a handle lies in the reserved range (see above).
    const u64 address = s_slots[handle & 0xFFFFFFu] ^ ((u64(handle) << 24) | kAliveKey);
    return address < kAddressLimit ? reinterpret_cast<EngineEntity*>(address) : nullptr;
  }
  // As Get, and the entity must be of the class or derived from it.
  static EngineEntity* GetAs(EntityHandle handle, const ClassDescriptor& cls);
  template <class T>
  static T* GetAs(EntityHandle handle) {
    return static_cast<T*>(GetAs(handle, T::s_class));
  }

  // The entity of a live slot, null for a free one or an index past the end; not counted as a lookup
  // (the container's passes walk their sets by index with it).
  static EngineEntity* EntityAt(u32 index) {
    if (index >= s_slotCount) return nullptr;
    const u64 word = s_slots[index];
    return (word >> 56) == kStateAlive
               ? reinterpret_cast<EngineEntity*>((word ^ (u64(index) << 24)) & (kAddressLimit - 1))
               : nullptr;
  }
  // The generation a slot has now (the handle a live slot answers to is generation << 24 | index).
  static u8 Generation(u32 index) {
    CORE_DEBUG_CHECK(index < s_slotCount);
    return static_cast<u8>(s_slots[index] >> 48);
  }
  static u32 SlotCount() { return s_slotCount; }
  static u32 FreeCount() { return s_freeCount; }
  static u32 PageCount() { return s_committedPages; }
  // Room, in whole pages, for the slots the table comes to hold while no more entities live than now:
  // a freed slot is handed out again only while more than kReuseThreshold wait, so entities that come
  // and go (shots, effects) append pages until that many wait past the live ones. A list of live
  // entities with this room takes no block while the table fills up to that point, only at a new
  // high of live entities (never less than the slots appended so far).
  static u32 LiveRoom() {
    const u32 live = s_slotCount - s_freeCount;
    const u32 pages = (live + kReuseThreshold + kPageSlots - 1) / kPageSlots + 1;
    return (pages > s_committedPages ? pages : s_committedPages) * kPageSlots;
  }
  static u32 Lookups() { return static_cast<u32>(s_lookups); }
  static void ResetLookups() { s_lookups = 0; }

  // The append limit, kMaxSlots unless a test lowers it to reach the cap without 128 MiB of slots.
  static void SetSlotLimitForTest(u32 limit) { s_slotLimit = limit; }

 private:
  static void SetFreeLinks(u32 index, u32 prev, u32 next);
  static u32 NextFree(u32 index);
  static bool CommitPage();

  static u64* s_slots;
  static u32 s_committedPages;   // pages of kPageSlots appended
  static u32 s_committedChunks;  // 2 MiB chunks of the range made writable
  static u32 s_slotCount;
  static u32 s_freeCount;
  static u32 s_freeHead;
  static u32 s_freeTail;
  // Wrapped to 32 bits when read. Its type is one that neither handles (u32) nor slot words (u64) have,
  // so that a loop of lookups keeps the count in a register instead of storing it each time. Counted
  // per thread: lookups also run on the task graph's workers (the cars' pre-physics updates), where a
  // shared count would be a write they race on; Lookups and ResetLookups see the calling thread's.
  // Constant-initialised (constinit here as where it is defined), so that a caller reaches it at a
  // fixed offset from the thread pointer: a variable that might need a dynamic initialiser is reached
  // through a wrapper call, and a loop calling that on every lookup could keep neither the count nor
  // the table's address in a register.
  static constinit thread_local unsigned long long s_lookups;
  static u32 s_slotLimit;
};
