// The behaviour types the behaviour trees can attach to an entity: three fixed registries of
// records, each telling how to make a controller in the storage the behaviour system hands it,
// which parameters it takes and which entity class it drives. The records are the game's own
// static data, so a full registry or a name given twice is a broken invariant. Main thread, at
// start-up; read-only afterwards.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct ClassDescriptor;
class RttiBase;

// Copies a controller into raw memory (the copy has no script reference of its own), and destroys
// one in place without freeing its memory.
using BehaviorControllerCopyFn = void (*)(void* to, const RttiBase& from);
using BehaviorControllerDestroyFn = void (*)(RttiBase& controller);

// Where the behaviour system keeps its controllers: room of `size` bytes aligned to `alignment`, or
// null when it has none; it keeps the copy and destroy functions for the object made there.
class BehaviorControllerStorage {
 public:
  virtual void* Reserve(u32 size, u32 alignment, BehaviorControllerCopyFn copy,
                        BehaviorControllerDestroyFn destroy) = 0;

 protected:
  ~BehaviorControllerStorage() = default;
};

// One named parameter a behaviour type takes from its tree.
struct BehaviorParameterEntry {
  const char* name = nullptr;
};

// The parameter list of a behaviour type: room for a fixed number of entries given at start-up.
class BehaviorParameterList {
 public:
  explicit BehaviorParameterList(BehaviorParameterEntry* storage, u32 capacity)
      : m_entries(storage), m_capacity(capacity) {}
  BehaviorParameterList(const BehaviorParameterList&) = delete;
  BehaviorParameterList& operator=(const BehaviorParameterList&) = delete;

  // Appending past the room is a broken invariant.
  void Append(const BehaviorParameterEntry& entry);
  u32 Count() const { return m_count; }
  u32 Capacity() const { return m_capacity; }
  const BehaviorParameterEntry& At(u32 index) const;
  const BehaviorParameterEntry* begin() const { return m_entries; }
  const BehaviorParameterEntry* end() const { return m_entries + m_count; }
  const BehaviorParameterEntry* Find(StringView name) const;

 private:
  BehaviorParameterEntry* m_entries;
  u32 m_capacity;
  u32 m_count = 0;
};

struct BehaviorControllerType {
  u16 id = 0;
  const ClassDescriptor* entityClass = nullptr;
};

struct BehaviorControllerRecord {
  const char* name = nullptr;
  const char* description = nullptr;
  // Makes a controller in the storage; null when the storage has no room.
  RttiBase* (*create)(BehaviorControllerStorage& storage) = nullptr;
  BehaviorControllerDestroyFn destroy = nullptr;
  BehaviorParameterList* entries = nullptr;
  BehaviorControllerType type;
  const char* source = nullptr;
  u32 sourceLength = 0;
  u32 line = 0;
};

class BehaviorControllerRegistry {
 public:
  static constexpr u32 kRegistries = 3;
  static constexpr u32 kCapacity = 64;

  // One of the three registries; an index above 2 is a broken invariant.
  static BehaviorControllerRegistry& Get(u32 index);
  // A fresh behaviour type id from the global 16-bit counter (the first is 1); a type draws its id
  // once and keeps it.
  static u16 NextTypeId();

  BehaviorControllerRegistry() = default;
  BehaviorControllerRegistry(const BehaviorControllerRegistry&) = delete;
  BehaviorControllerRegistry& operator=(const BehaviorControllerRegistry&) = delete;

  // Appends the record (kept by value); a full registry, an unnamed record or a name already held
  // is a broken invariant.
  void Add(const BehaviorControllerRecord& record);
  u32 Count() const { return m_count; }
  const BehaviorControllerRecord& At(u32 index) const;
  const BehaviorControllerRecord* Find(StringView name) const;

 private:
  BehaviorControllerRecord m_records[kCapacity];
  u32 m_count = 0;
};
