// Per component kind, the address of each entity's record, indexed by the entity's handle index: the
// direct path of a component lookup (one load beside the handle table, then the record's own owner
// test), kept by the storages that worlds make for their kinds.
//
// Every kind has one array of 2^24 addresses (every index a handle can hold), reserved on first use
// and kept to the end of the program. It reads as null where nothing was written, so a lookup needs no
// bounds test; memory is committed 2 MiB at a time, on large pages where the system has them, since it
// is read at random. An entry holds the record's address with the owner's handle generation in bits
// 48-55 and 1 in bits 56-63, so that the entry xor the key made from a handle is the address exactly
// when the entry was made for that handle (and something at or above 2^48 otherwise): the lookup does
// not wait for the record to check it. Entries are written by one storage per world and kind, and only
// for entities of that world, so all worlds share the arrays.
// Before the arrays, the entity itself holds four entries (EngineEntity::m_componentCache), kind k in
// entry k mod 4, taken by the first of its kinds that claims it: most lookups then read the entity and
// the record and nothing between.
// An entity whose entry is taken by another (an earlier owner of the handle index whose record has not
// gone yet) or that has no handle is found by its storage's own map instead. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"

class EntityComponentSlots {
 public:
  static constexpr u32 kIndexBits = 24;

  static constexpr u64 kAddressLimit = u64(1) << 48;

  // The record stored for the handle in the kind's array, null when none was stored for it (kind below
  // kMaxComponentKinds).
  static void* Find(u32 kind, EntityHandle handle) {
    const u64* entries = s_entries[kind];
    if (!entries) return nullptr;
    const u64 address = entries[handle & ((1u << kIndexBits) - 1)] ^ Key(handle);
    return address < kAddressLimit ? reinterpret_cast<void*>(address) : nullptr;
  }
  // The entity's own entry for the kind first (one load from the entity, which the caller reads
  // anyway), then the kind's array.
  template <class T>
  static T* FindOwned(u32 kind, const EngineEntity* entity) {
    const u64 cached = entity->m_componentCache[kind & (kCacheSlots - 1)] ^ CacheKey(kind);
    if (cached < kAddressLimit) return reinterpret_cast<T*>(cached);
    return static_cast<T*>(Find(kind, entity->Handle()));
  }
  // Stores the record for the entity when its entry is free; false when the entity has no handle, the
  // entry is taken (by an earlier owner of the index) or its memory cannot be committed: the caller
  // keeps the entity in its map then.
  static bool Claim(u32 kind, const EngineEntity* entity, void* record);
  // Clears the entity's entry when it names `record`.
  static void Release(u32 kind, const EngineEntity* entity, const void* record);
  // Points the entity's entry at `to` when it names `from` (a record that moved).
  static void Move(u32 kind, const EngineEntity* entity, const void* from, void* to);
  // Bytes committed for all kinds' arrays.
  static u64 CommittedBytes();
  // Reserves the kind's array (address space only; memory is committed as entries are written).
  // A world's storage reserves it when made, so that a kind's first record mid-battle takes no
  // bookkeeping block of its own.
  static void Reserve(u32 kind);
  static bool Reserved(u32 kind) { return kind < kMaxComponentKinds && s_entries[kind] != nullptr; }

 private:
  static constexpr u32 kCacheSlots = 4;
  // An entity's entry holds the record's address xor the kind's key: kinds sharing an entry have
  // different keys, so another kind's record or an empty entry reads as at or above 2^48.
  static u64 CacheKey(u32 kind) { return u64(kind + 1) << 48; }
  static u64 Key(EntityHandle handle) { return (u64(handle >> kIndexBits) << 48) | (u64(1) << 56); }
  static u64* Writable(u32 kind, EntityHandle handle);
  static u64* s_entries[kMaxComponentKinds];
};
