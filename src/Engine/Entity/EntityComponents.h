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
};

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

// A storage of one small record per entity, found by the entity's handle: what the engine's component
// kinds need until their owners give them their own. T is default-constructible.
template <class T>
class RecordComponentStorage : public ComponentStorage {
 public:
  explicit RecordComponentStorage(u32* typeId) : m_typeId(typeId) {}
  ~RecordComponentStorage() override = default;  // the world dropped every record before

  T* Find(const EngineEntity* entity) const {
    for (const Entry& e : m_records)
      if (e.entity == entity) return const_cast<T*>(&e.record);
    return nullptr;
  }
  // The entity's record, made (and its presence bit set) when absent.
  T* Create(EngineEntity* entity) {
    if (T* r = Find(entity)) return r;
    m_records.PushBack(Entry{entity, T{}});
    entity->SetComponentBit(*m_typeId, true);
    return &m_records.Back().record;
  }
  void Remove(EngineEntity* entity) override {
    for (u32 i = 0; i < m_records.Size(); ++i) {
      if (m_records[i].entity != entity) continue;
      entity->SetComponentBit(*m_typeId, false);
      if (i + 1 < m_records.Size()) m_records[i] = std::move(m_records.Back());
      m_records.PopBack();
      return;
    }
  }
  void DropAll() override {
    for (Entry& e : m_records) e.entity->SetComponentBit(*m_typeId, false);
    m_records.Clear();
  }
  bool Has(const EngineEntity* entity) const override { return Find(entity) != nullptr; }
  u32 Size() const { return m_records.Size(); }

 private:
  struct Entry {
    EngineEntity* entity;
    T record;
  };
  u32* m_typeId;
  Vector<Entry> m_records;
};
