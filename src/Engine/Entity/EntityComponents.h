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
};

// The lines every storage dump begins and ends with (INFO, no source place).
namespace ComponentStorageDump {
void Header(const char* typeName, u32 typeId);
void Footer(const char* typeName, u32 count, u32 pageCount);
// "Slot %d; entity %s;" for storages whose records have no fixed place.
void Slot(u32 slot, const EngineEntity* entity);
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

// A storage of one record per entity, found by the entity's handle: what the engine's component kinds
// need until their owners give them their own. Records are allocated one by one, so a pointer to one
// stays valid until its entity's component is removed. T is default-constructible. A replicated kind
// asks for a network update when a live, non-replica, networked entity gets the component.
template <class T>
class RecordComponentStorage : public ComponentStorage {
 public:
  explicit RecordComponentStorage(u32* typeId, bool replicated = false) : m_typeId(typeId), m_replicated(replicated) {}
  ~RecordComponentStorage() override {
    for (auto& e : m_records) delete e.value;
  }

  T* Find(const EngineEntity* entity) const {
    auto* e = const_cast<RobinHoodMap<EntityHandle, T*>&>(m_records).FindValue(entity->Handle());
    return e ? *e : nullptr;
  }
  // The entity's record, made (and its presence bit set) when absent.
  T* Create(EngineEntity* entity) {
    T*& slot = m_records[entity->Handle()];
    if (slot) return slot;
    slot = new T();
    entity->SetComponentBit(*m_typeId, true);
    if (m_replicated && !entity->IsRemoved() && !entity->IsReplica() && entity->NetworkId() != kNoNetworkId)
      entity->RequestNetSync(0xFFFFFFFFu);
    return slot;
  }
  void Remove(EngineEntity* entity) override {
    T* record = Find(entity);
    if (!record) return;
    m_records.Erase(entity->Handle());
    delete record;
    entity->SetComponentBit(*m_typeId, false);
    OnRemoved(entity);
  }
  void DropAll() override {
    for (auto& e : m_records) {
      if (EngineEntity* entity = EntityIdTable::Get(e.key)) {
        entity->SetComponentBit(*m_typeId, false);
        OnRemoved(entity);
      }
      delete e.value;
    }
    m_records.Clear();
  }
  bool Has(const EngineEntity* entity) const override { return Find(entity) != nullptr; }
  u32 Size() const { return m_records.Size(); }
  // fn(handle, record) for every record, in the map's order; fn must not add or remove records.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (auto& e : m_records) fn(e.key, e.value);
  }
  u32 Count() const override { return m_records.Size(); }
  // Records are found by handle, not kept in slots: the map's order, one chunk per record.
  void Dump() const override {
    const char* name = ComponentStorageDump::TypeName(*m_typeId);
    ComponentStorageDump::Header(name, *m_typeId);
    u32 slot = 0;
    for (auto& e : m_records) ComponentStorageDump::Slot(slot++, EntityIdTable::Get(e.key));
    ComponentStorageDump::Footer(name, m_records.Size(), m_records.Size());
  }

 private:
  // A kind cached in the entity (the physics component) loses the cache with the record.
  static void OnRemoved(EngineEntity* entity) {
    if constexpr (requires { T::kCachedInEntity; }) entity->m_rigidObject = nullptr;
  }
  u32* m_typeId;
  bool m_replicated;
  RobinHoodMap<EntityHandle, T*> m_records;
};
