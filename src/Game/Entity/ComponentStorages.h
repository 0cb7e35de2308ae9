// The game's two component storage kinds and the registration of its component types.
//
// A game component type T is a record that begins with its owning entity (`EngineEntity* entity`),
// declares `static u32 s_typeId; static ComponentKind s_kind;` and is registered through
// `ComponentType<T>::Describe`. Its storage is one of:
// - `PooledComponentStorage<T>`: records live in an object pool and never move, so other code may
//   keep pointers to them while they exist; a dense vector of record pointers gives the iteration
//   order and the map finds an entity's slot (a world's storage enters its records in the kind's slot
//   array too, which `ComponentType<T>::Get` reads first).
// - `InlineComponentStorage<T>`: the engine's dense kind (Engine/Entity/DenseComponentStorage.h):
//   records live by value in one array and move on removal and on growth, so pointers to them hold
//   only until the next add or remove of that type.
// Both grow in chunks of K records and follow the rules of the engine's entity-keyed storages (the
// record hooks, no change while a storage walks its records). Main thread only.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Entity/DenseComponentStorage.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"

namespace ComponentStorageDetail {
// Bytes of one pool page for records of `size` bytes: the smallest power of two not below
// min(max(256 x size, 16 KB), 128 KB) that still holds two records after the page header.
u64 PoolPageSize(u64 size);
}  // namespace ComponentStorageDetail

template <class T>
class PooledComponentStorage final : public EntityKeyedComponentStorage<T, PooledComponentStorage<T>> {
  using Base = EntityKeyedComponentStorage<T, PooledComponentStorage<T>>;

 public:
  static constexpr bool kPooled = true;
  PooledComponentStorage(u32 k, bool replicated) : Base(k, replicated) {
    std::snprintf(m_poolName, sizeof(m_poolName), "EntityComponent/%s", ComponentStorageDump::TypeName(T::s_typeId));
    const u64 size = sizeof(T) < 16 ? 16 : sizeof(T);
    // Records of vector types need their own alignment; the rest take 8.
    // A record type may fix its page size (the memory statistics group pools by it).
    u64 page = ComponentStorageDetail::PoolPageSize(size);
    if constexpr (requires { T::kPoolPageBytes; }) page = T::kPoolPageBytes;
    CORE_CHECK(2 * size < page);
    m_pool.Init(m_poolName, size, page, 0xFFFF, alignof(T) > 8 ? alignof(T) : 8, nullptr);
    m_dense.Reserve(k);
  }
  ~PooledComponentStorage() override { CORE_CHECK(m_dense.Empty()); }

  T* Find(const EngineEntity* entity) const {
    if (T* record = this->FindInSlots(entity)) return record;
    const u32* slot = this->SlotOf(entity);
    return slot ? m_dense[*slot] : nullptr;
  }
  // The caller makes sure the entity has none (GetOrAdd does both).
  T* Add(EngineEntity* entity) {
    this->BeginAdd(entity, m_dense);
    void* memory = m_pool.Allocate();
    std::memset(memory, 0, sizeof(T));
    T* record = new (memory) T();
    record->entity = entity;
    m_dense.PushBack(record);
    this->m_map.Set(entity, m_dense.Size() - 1);
    this->ClaimSlot(entity, record);
    this->OnAdded(entity);
    Base::AttachRecord(*record);
    return record;
  }
  void Remove(EngineEntity* entity) override {
    u32 index, entry;
    if (!this->BeginRemove(entity, index, entry)) return;
    T* record = m_dense[index];
    this->ReleaseSlot(entity, record);
    const u32 last = m_dense.Size() - 1;
    EngineEntity* moved = nullptr;
    if (index != last) {
      m_dense[index] = m_dense[last];
      moved = m_dense[index]->entity;
    }
    this->FinishRemove(entry, moved, index);
    m_dense.PopBack();
    entity->SetComponentBit(T::s_typeId, false);
    Base::CleanupRecord(*record);
    record->~T();
    m_pool.Free(record);
  }
  // World shutdown and level reset: every record goes.
  void DropAll() override {
    CORE_CHECK(!this->m_iterating);
    for (T* record : m_dense) {
      this->ReleaseSlot(record->entity, record);
      Base::ClearOwnerBit(record->entity);
      Base::CleanupRecord(*record);
      record->~T();
      m_pool.Free(record);
    }
    m_dense.Clear();
    this->m_map.Clear();
    m_pool.ReleaseAll(true);
    m_room = 0;
  }
  void Update(f32 dt) override {
    if constexpr (requires(T & r) { r.Update(dt); }) {
      this->m_iterating = true;
      for (T* record : m_dense) record->Update(dt);
      this->m_iterating = false;
    }
  }
  u32 Count() const override { return m_dense.Size(); }
  // Room for `records` records held at once: the order list, the map and the pool's pages, so that a
  // new high up to there takes no block; never less than the room made before. The records never
  // move, but the order list does, so it is not done during a walk.
  void KeepRoom(u32 records) {
    if (Room() >= records) return;
    CORE_CHECK(!this->m_iterating);
    m_dense.Reserve(records);
    CORE_CHECK(this->m_map.Reserve(records));
    m_pool.KeepRoom(records);
    m_room = records;
  }
  // The room made (the pool's pages go at DropAll, and the room with them).
  u32 Room() const { return m_dense.Capacity() < m_room ? m_dense.Capacity() : m_room; }
  void Dump() const override {
    const char* name = ComponentStorageDump::TypeName(T::s_typeId);
    ComponentStorageDump::Header(name, T::s_typeId);
    for (u32 i = 0; i < m_dense.Size(); ++i) {
      const T* record = m_dense[i];
      const i64 delta = i == 0 ? 0
                               : (reinterpret_cast<const u8*>(record) - reinterpret_cast<const u8*>(m_dense[i - 1])) /
                                     static_cast<i64>(m_pool.SlotSize());
      StaticString512_t text;
      LogPrint("", 0, LOG_INFO, "Slot %d; addr 0x%p; deltaAddr %d; entity %s;", static_cast<int>(i),
               static_cast<const void*>(record), static_cast<int>(delta), record->entity->Describe(text));
    }
    ComponentStorageDump::Footer(name, m_dense.Size(), static_cast<u32>(m_pool.BlockCount()));
  }

  // The records in iteration order.
  const Vector<T*>& Records() const { return m_dense; }
  EngineEntity* EntityAt(u32 slot) const { return m_dense[slot]->entity; }
  const ObjectPool& Pool() const { return m_pool; }

 private:
  char m_poolName[96];  // before the pool, which keeps a pointer to it
  ObjectPool m_pool;
  Vector<T*> m_dense;
  u32 m_room = 0;
};

// The game's name for the engine's dense kind.
template <class T>
using InlineComponentStorage = DenseComponentStorage<T>;

enum class ComponentStorageKind : u8 { Pooled, Inline };

// A game component type's descriptor and storage factory: one per type, registered once at start-up.
// `Replicated`: removing a record of a live authoritative networked entity asks for its sync.
// `SecondList`: the storage is also entered in the world's second storage list (by default with the
// replicated kinds).
template <class T, ComponentStorageKind Kind, u32 K, bool PerFrame = false, bool Replicated = false,
          bool SecondList = Replicated>
struct ComponentType {
  using Storage =
      std::conditional_t<Kind == ComponentStorageKind::Pooled, PooledComponentStorage<T>, InlineComponentStorage<T>>;

  static ComponentStorage* Create(IAllocator*, EntityWorld* world) {
    Storage* storage = new Storage(K, Replicated);
    if (world) storage->ShareSlots(world);
    return storage;
  }
  static ComponentKind Describe(const char* name) {
    ComponentKind kind;
    kind.name = name;
    kind.updatedEachFrame = PerFrame;
    kind.inSecondList = SecondList;
    kind.factory = &Create;
    kind.globalId = &T::s_typeId;
    return kind;
  }
  static void Register() { ComponentKinds::Register(&T::s_kind); }

  static Storage* StorageOf(const EngineEntity* entity) {
    return entity ? StorageIn(entity->World()) : nullptr;
  }
  static Storage* StorageIn(const EntityWorld* world) {
    if (!world || T::s_typeId == ComponentKind::kUnregistered) return nullptr;
    return static_cast<Storage*>(world->Storage(T::s_typeId));
  }
  // The kind's slot array answers first: one load beside the handle table and the record's owner test.
  static T* Get(const EngineEntity* entity) {
    if (entity && T::s_typeId < kMaxComponentKinds) {
      if (T* record = EntityComponentSlots::FindOwned<T>(T::s_typeId, entity)) return record;
    }
    Storage* s = StorageOf(entity);
    return s ? s->Find(entity) : nullptr;
  }
  static T* GetOrAdd(EngineEntity* entity) {
    Storage* s = StorageOf(entity);
    CORE_CHECK(s);
    return s->GetOrAdd(entity);
  }
  static void Remove(EngineEntity* entity) {
    if (Storage* s = StorageOf(entity)) s->Remove(entity);
  }
};

// Every storage of the world, in type order, at INFO.
void DumpComponentStorages(const EntityWorld& world);
