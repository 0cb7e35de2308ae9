// Component kinds and the component storages of entity worlds.
//
// A component kind is registered once at start-up into the process-wide kind table; its index there is
// the component's type id, the bit it sets in an entity's presence set (below 128) and the position of
// its storage in every world. Each world makes one storage per registered kind through the kind's
// factory when it initialises and destroys them at shutdown; kinds flagged `updatedEachFrame` have
// their storage updated by the game logic once per frame.
//
// Registration runs on the start-up thread before worlds exist; afterwards the table is read-only.
#pragma once
#include <utility>

#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Entity/EngineEntity.h"

class EntityWorld;

// One kind's storage in one world.
class ComponentStorage {
 public:
  virtual ~ComponentStorage() = default;
  // Removes the entity's component (nothing when it has none) and clears its presence bit.
  virtual void Remove(EngineEntity* entity) = 0;
  // Drops every component of the world (world shutdown and level reset).
  // Storages are made with new by their factories and deleted by the world.
  virtual void DropAll() = 0;
  // The per-frame update of kinds that have one.
  virtual void Update(f32 dt) {}
  virtual bool Has(const EngineEntity* entity) const = 0;
  // The number of components held; a storage that keeps no records of its own holds none.
  virtual u32 Count() const { return 0; }
  // Prints the components slot by slot at INFO between the two lines of ComponentStorageDump.
  virtual void Dump() const {}
  // Puts every record's values back to their rest state where the kind has one (else nothing).
  virtual void ResetValues() {}
};

// The lines every storage dump begins and ends with (INFO, no source place).
namespace ComponentStorageDump {
void Header(const char* typeName, u32 typeId);
void Footer(const char* typeName, u32 count, u32 pageCount);
// "Slot %d; entity %s;" for storages whose records have no fixed place.
void Slot(u32 slot, const EngineEntity* entity);
// "Slot %d; addr 0x%p; deltaAddr %d; entity %s;" for records with a place in a pool; `delta` in
// records from the previous slot's.
void PlacedSlot(u32 slot, const void* address, i64 delta, const EngineEntity* entity);
// The registered name of a type id ("" for none).
const char* TypeName(u32 typeId);
}  // namespace ComponentStorageDump

using ComponentStorageFactory = ComponentStorage* (*)(IAllocator* allocator, EntityWorld* world);

struct ComponentKind {
  static constexpr u32 kUnregistered = 0xFFFFFFFFu;

  u32 index = kUnregistered;  // position in the kind table
  u32 nameId = 0;             // interned name
  bool updatedEachFrame = false;
  bool inSecondList = false;
  ComponentStorageFactory factory = nullptr;
  u32* globalId = nullptr;  // the component's own type id variable, set at registration
  const char* name = nullptr;
};

namespace ComponentKinds {
// Interns the name, appends the kind and copies its index into its global id. Registering a kind
// twice changes nothing; more than 128 kinds is a broken invariant.
void Register(ComponentKind* kind);
u32 Count();
ComponentKind* At(u32 index);
// Empties the table (tests; the kinds' records become unregistered).
void ResetForTest();
}  // namespace ComponentKinds

// The storages of one world, in kind-table order, with the two flagged subsets.
struct EntityWorldComponentStorages {
  struct Entry {
    ComponentKind* kind;
    ComponentStorage* storage;
  };
  bool initialised = false;
  EntityWorld* world = nullptr;
  Vector<Entry> all;
  Vector<Entry> second;
  Vector<Entry> perFrame;

  ComponentStorage* At(u32 kindIndex) const { return kindIndex < all.Size() ? all[kindIndex].storage : nullptr; }
};

// Where a storage takes its records from: a named object pool of `blockBytes` pages (records then
// have fixed places, which the dump reports), or the heap when no name is given.
struct ComponentPoolSpec {
  const char* name = nullptr;
  u64 blockBytes = 0;
  u64 alignment = 16;
};

// A storage of one record per entity, found by the entity's handle and kept in a dense order of slots
// (removal moves the last record into the freed slot). Records are allocated one by one, so a pointer
// to one stays valid until its entity's component is removed. T is default-constructible. A
// replicated kind asks for a network update when a live, non-replica, networked entity gets the
// component. A pooled storage must be emptied before it is destroyed.
template <class T>
class RecordComponentStorage : public ComponentStorage {
 public:
  explicit RecordComponentStorage(u32* typeId, bool replicated = false, const ComponentPoolSpec& pool = {})
      : m_typeId(typeId), m_replicated(replicated) {
    if (pool.name) {
      static_assert(alignof(T) <= 16);
      const u64 size = sizeof(T) < 16 ? 16 : sizeof(T);
      m_pool = new ObjectPool();
      m_pool->Init(pool.name, size, pool.blockBytes, 0xFFFF, pool.alignment < alignof(T) ? alignof(T) : pool.alignment,
                   nullptr);
      m_index.Reserve(64);
    }
  }
  ~RecordComponentStorage() override {
    if (m_pool) {
      CORE_CHECK(m_dense.Empty());
      delete m_pool;
      return;
    }
    for (T* record : m_dense) delete record;
  }

  T* Find(const EngineEntity* entity) const {
    const u32* slot = const_cast<RobinHoodMap<EntityHandle, u32>&>(m_index).FindValue(entity->Handle());
    return slot ? m_dense[*slot] : nullptr;
  }
  // The entity's record, made (and its presence bit set) when absent.
  T* Create(EngineEntity* entity) {
    if (T* found = Find(entity)) return found;
    T* record = m_pool ? m_pool->New<T>() : new T();
    m_index[entity->Handle()] = m_dense.Size();
    m_dense.PushBack(record);
    m_owners.PushBack(entity->Handle());
    entity->SetComponentBit(*m_typeId, true);
    if (m_replicated && !entity->IsRemoved() && !entity->IsReplica() && entity->NetworkId() != kNoNetworkId)
      entity->RequestNetSync(0xFFFFFFFFu);
    return record;
  }
  void Remove(EngineEntity* entity) override {
    const auto found = m_index.FindSlot(entity->Handle());
    if (!found.entry) return;
    const u32 slot = found.entry->value;
    T* record = m_dense[slot];
    const u32 last = m_dense.Size() - 1;
    if (slot != last) {
      m_dense[slot] = m_dense[last];
      m_owners[slot] = m_owners[last];
      u32* moved = m_index.FindValue(m_owners[slot]);
      CORE_CHECK(moved);
      *moved = slot;
    }
    // The entry found above, still in place: nothing was added or erased since.
    m_index.EraseSlot(found.slot);
    m_dense.PopBack();
    m_owners.PopBack();
    Destroy(record);
    entity->SetComponentBit(*m_typeId, false);
    OnRemoved(entity);
  }
  void DropAll() override {
    for (u32 i = 0; i < m_dense.Size(); ++i) {
      if (EngineEntity* entity = EntityIdTable::Get(m_owners[i])) {
        entity->SetComponentBit(*m_typeId, false);
        OnRemoved(entity);
      }
      Destroy(m_dense[i]);
    }
    m_dense.Clear();
    m_owners.Clear();
    m_index.Clear();
  }
  bool Has(const EngineEntity* entity) const override { return Find(entity) != nullptr; }
  u32 Size() const { return m_dense.Size(); }
  // fn(handle, record) for every record, in slot order; fn must not add or remove records.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (u32 i = 0; i < m_dense.Size(); ++i) fn(m_owners[i], m_dense[i]);
  }
  u32 Count() const override { return m_dense.Size(); }
  // Room for `records` records held at once in the slots and the index, so that a new high up to
  // there takes no block for them (the records themselves come one by one, as before); never less than
  // the room made before.
  void KeepRoom(u32 records) {
    if (m_dense.Capacity() >= records) return;
    m_dense.Reserve(records);
    m_owners.Reserve(records);
    CORE_CHECK(m_index.Reserve(records));
  }
  u32 Room() const { return m_dense.Capacity(); }
  const ObjectPool* Pool() const { return m_pool; }
  // Slot by slot; pooled records with their place and the distance from the previous one in records.
  void Dump() const override {
    const char* name = ComponentStorageDump::TypeName(*m_typeId);
    ComponentStorageDump::Header(name, *m_typeId);
    for (u32 i = 0; i < m_dense.Size(); ++i) {
      const EngineEntity* entity = EntityIdTable::Get(m_owners[i]);
      if (m_pool) {
        const i64 delta =
            i == 0 ? 0
                   : (reinterpret_cast<const char*>(m_dense[i]) - reinterpret_cast<const char*>(m_dense[i - 1])) /
                         static_cast<i64>(m_pool->SlotSize());
        ComponentStorageDump::PlacedSlot(i, m_dense[i], delta, entity);
      } else {
        ComponentStorageDump::Slot(i, entity);
      }
    }
    ComponentStorageDump::Footer(name, m_dense.Size(),
                                 m_pool ? static_cast<u32>(m_pool->BlockCount()) : m_dense.Size());
  }

 private:
  void Destroy(T* record) {
    if (m_pool)
      m_pool->Delete(record);
    else
      delete record;
  }
  // A kind cached in the entity (the physics component) loses the cache with the record.
  static void OnRemoved(EngineEntity* entity) {
    if constexpr (requires { T::kCachedInEntity; }) entity->m_rigidObject = nullptr;
  }
  u32* m_typeId;
  bool m_replicated;
  ObjectPool* m_pool = nullptr;
  RobinHoodMap<EntityHandle, u32> m_index;  // handle -> slot
  Vector<T*> m_dense;
  Vector<EntityHandle> m_owners;
};
