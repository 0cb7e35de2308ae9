// The game's two component storage kinds and the registration of its component types.
//
// A game component type T is a record that begins with its owning entity (`EngineEntity* entity`),
// declares `static u32 s_typeId; static ComponentKind s_kind;` and is registered through
// `ComponentType<T>::Describe`. Its storage is one of:
// - `PooledComponentStorage<T>`: records live in an object pool and never move, so other code may
//   keep pointers to them while they exist; a dense vector of record pointers gives the iteration
//   order and the map finds an entity's slot.
// - `InlineComponentStorage<T>`: records live by value in one array, so walks touch contiguous
//   memory; they move on removal (the last takes the gap) and on growth, so pointers to them hold
//   only until the next add or remove of that type.
// Both grow in chunks of K records and reserve the map for the new capacity at the same time. Adding
// or removing while the storage walks its records (Update) is a broken invariant. A record type may
// have `void Attached()`, run once a new record is in place, `void Cleanup()`, run before the record
// goes, and `void Update(f32)`, run each frame when the type is flagged for it. Main thread only.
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
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"

namespace ComponentStorageDetail {
// Bytes of one pool page for records of `size` bytes: the smallest power of two not below
// min(max(256 x size, 16 KB), 128 KB) that still holds two records after the page header.
u64 PoolPageSize(u64 size);
// Asks for a network sync of a live, non-replica, networked entity (a replicated type changed).
void RequestSync(EngineEntity* entity);
}  // namespace ComponentStorageDetail

// What both kinds share: the type, the flags, the map and the growth chunk.
template <class T, class Derived>
class GameComponentStorageBase : public ComponentStorage {
 public:
  static_assert(std::is_same_v<decltype(T::entity), EngineEntity*>, "a component record begins with its entity");
  static_assert(offsetof(T, entity) == 0, "a component record begins with its entity");

  GameComponentStorageBase(u32 k, bool replicated) : m_k(k), m_replicated(replicated) {
    CORE_CHECK(k > 0);
    m_map.Reserve(k);
  }

  bool Has(const EngineEntity* entity) const override {
    return entity && m_map.Contains(const_cast<EngineEntity*>(entity));
  }
  T* GetOrAdd(EngineEntity* entity) {
    Derived* self = static_cast<Derived*>(this);
    T* found = self->Find(entity);
    return found ? found : self->Add(entity);
  }
  u32 TypeId() const { return T::s_typeId; }
  static u32 TypeIdOf() { return T::s_typeId; }
  u32 GrowthChunk() const { return m_k; }
  bool IsIterating() const { return m_iterating; }

 protected:
  // A dropped record's owner no longer has the kind; an owner already gone from the id table is left alone.
  static void ClearOwnerBit(EngineEntity* entity) {
    if (entity && EntityIdTable::Get(entity->Handle()) == entity) entity->SetComponentBit(T::s_typeId, false);
  }
  static void AttachRecord(T& record) {
    if constexpr (requires { record.Attached(); }) record.Attached();
  }
  static void CleanupRecord(T& record) {
    if constexpr (requires { record.Cleanup(); }) record.Cleanup();
  }
  // The entity's slot, or null.
  const u32* SlotOf(const EngineEntity* entity) const {
    if (!entity) return nullptr;
    return const_cast<RobinHoodMap<EngineEntity*, u32>&>(m_map).FindValue(const_cast<EngineEntity*>(entity));
  }
  // The first steps of a removal: false when there is nothing to remove.
  bool BeginRemove(EngineEntity* entity, u32& slot) {
    CORE_CHECK(!m_iterating);
    const u32* found = SlotOf(entity);
    if (!found) return false;
    slot = *found;
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
    return true;
  }
  void OnAdded(EngineEntity* entity) {
    entity->SetComponentBit(T::s_typeId, true);
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
  }

  RobinHoodMap<EngineEntity*, u32> m_map;  // pooled: dense index; inline: array index
  u32 m_k;
  bool m_replicated;
  bool m_iterating = false;
};

template <class T>
class PooledComponentStorage final : public GameComponentStorageBase<T, PooledComponentStorage<T>> {
  using Base = GameComponentStorageBase<T, PooledComponentStorage<T>>;

 public:
  static constexpr bool kPooled = true;
  PooledComponentStorage(u32 k, bool replicated) : Base(k, replicated) {
    std::snprintf(m_poolName, sizeof(m_poolName), "EntityComponent/%s", ComponentStorageDump::TypeName(T::s_typeId));
    const u64 size = sizeof(T) < 16 ? 16 : sizeof(T);
    // Records of vector types need their own alignment; the rest take 8.
    m_pool.Init(m_poolName, size, ComponentStorageDetail::PoolPageSize(size), 0xFFFF, alignof(T) > 8 ? alignof(T) : 8,
                nullptr);
    m_dense.Reserve(k);
  }
  ~PooledComponentStorage() override { CORE_CHECK(m_dense.Empty()); }

  T* Find(const EngineEntity* entity) const {
    if (!entity) return nullptr;
    const u32* slot =
        const_cast<RobinHoodMap<EngineEntity*, u32>&>(this->m_map).FindValue(const_cast<EngineEntity*>(entity));
    return slot ? m_dense[*slot] : nullptr;
  }
  // The caller makes sure the entity has none (GetOrAdd does both).
  T* Add(EngineEntity* entity) {
    CORE_CHECK(!this->m_iterating);
    CORE_DEBUG_CHECK(!this->Has(entity));
    if (m_dense.Size() == m_dense.Capacity()) {
      m_dense.Reserve(m_dense.Capacity() + this->m_k);
      CORE_CHECK(this->m_map.Reserve(m_dense.Capacity()));
    }
    void* memory = m_pool.Allocate();
    std::memset(memory, 0, sizeof(T));
    T* record = new (memory) T();
    record->entity = entity;
    m_dense.PushBack(record);
    this->m_map.Set(entity, m_dense.Size() - 1);
    this->OnAdded(entity);
    Base::AttachRecord(*record);
    return record;
  }
  void Remove(EngineEntity* entity) override {
    u32 index;
    if (!this->BeginRemove(entity, index)) return;
    T* record = m_dense[index];
    this->m_map.Erase(entity);
    const u32 last = m_dense.Size() - 1;
    if (index != last) {
      m_dense[index] = m_dense[last];
      this->m_map.Set(m_dense[index]->entity, index);
    }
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
      Base::ClearOwnerBit(record->entity);
      Base::CleanupRecord(*record);
      record->~T();
      m_pool.Free(record);
    }
    m_dense.Clear();
    this->m_map.Clear();
    m_pool.ReleaseAll(true);
  }
  void Update(f32 dt) override {
    if constexpr (requires(T & r) { r.Update(dt); }) {
      this->m_iterating = true;
      for (T* record : m_dense) record->Update(dt);
      this->m_iterating = false;
    }
  }
  u32 Count() const override { return m_dense.Size(); }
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
};

template <class T>
class InlineComponentStorage final : public GameComponentStorageBase<T, InlineComponentStorage<T>> {
  using Base = GameComponentStorageBase<T, InlineComponentStorage<T>>;

 public:
  static constexpr bool kPooled = false;
  InlineComponentStorage(u32 k, bool replicated) : Base(k, replicated) { m_records.Reserve(k); }
  ~InlineComponentStorage() override { CORE_CHECK(m_records.Empty()); }

  // Valid until the next add or remove of this type.
  T* Find(const EngineEntity* entity) const {
    if (!entity) return nullptr;
    const u32* slot =
        const_cast<RobinHoodMap<EngineEntity*, u32>&>(this->m_map).FindValue(const_cast<EngineEntity*>(entity));
    return slot ? const_cast<T*>(&m_records[*slot]) : nullptr;
  }
  T* Add(EngineEntity* entity) {
    CORE_CHECK(!this->m_iterating);
    CORE_DEBUG_CHECK(!this->Has(entity));
    if (m_records.Size() == m_records.Capacity()) {
      m_records.Reserve(m_records.Capacity() + this->m_k);
      CORE_CHECK(this->m_map.Reserve(m_records.Capacity()));
    }
    T& record = m_records.EmplaceBack();
    record.entity = entity;
    this->m_map.Set(entity, m_records.Size() - 1);
    this->OnAdded(entity);
    Base::AttachRecord(record);
    return &record;
  }
  void Remove(EngineEntity* entity) override {
    u32 index;
    if (!this->BeginRemove(entity, index)) return;
    entity->SetComponentBit(T::s_typeId, false);
    Base::CleanupRecord(m_records[index]);
    const u32 last = m_records.Size() - 1;
    if (index != last) {
      m_records[index] = static_cast<T&&>(m_records[last]);
      this->m_map.Set(m_records[index].entity, index);
    }
    this->m_map.Erase(entity);
    m_records.PopBack();
  }
  void DropAll() override {
    CORE_CHECK(!this->m_iterating);
    for (T& record : m_records) {
      Base::ClearOwnerBit(record.entity);
      Base::CleanupRecord(record);
    }
    m_records.Clear();
    this->m_map.Clear();
  }
  void Update(f32 dt) override {
    if constexpr (requires(T & r) { r.Update(dt); }) {
      this->m_iterating = true;
      for (T& record : m_records) record.Update(dt);
      this->m_iterating = false;
    }
  }
  u32 Count() const override { return m_records.Size(); }
  void Dump() const override {
    const char* name = ComponentStorageDump::TypeName(T::s_typeId);
    ComponentStorageDump::Header(name, T::s_typeId);
    for (u32 i = 0; i < m_records.Size(); ++i) {
      ComponentStorageDump::Slot(i, m_records[i].entity);
    }
    ComponentStorageDump::Footer(name, m_records.Size(), m_records.Capacity() / this->m_k);
  }

  const Vector<T>& Records() const { return m_records; }
  EngineEntity* EntityAt(u32 slot) const { return m_records[slot].entity; }

 private:
  Vector<T> m_records;
};

enum class ComponentStorageKind : u8 { Pooled, Inline };

// A game component type's descriptor and storage factory: one per type, registered once at start-up.
template <class T, ComponentStorageKind Kind, u32 K, bool PerFrame = false, bool Replicated = false>
struct ComponentType {
  using Storage =
      std::conditional_t<Kind == ComponentStorageKind::Pooled, PooledComponentStorage<T>, InlineComponentStorage<T>>;

  static ComponentStorage* Create(IAllocator*, EntityWorld*) { return new Storage(K, Replicated); }
  static ComponentKind Describe(const char* name) {
    ComponentKind kind;
    kind.name = name;
    kind.updatedEachFrame = PerFrame;
    kind.inSecondList = Replicated;
    kind.factory = &Create;
    kind.globalId = &T::s_typeId;
    return kind;
  }
  static void Register() { ComponentKinds::Register(&T::s_kind); }

  static Storage* StorageOf(const EngineEntity* entity) {
    if (!entity || !entity->World() || T::s_typeId == ComponentKind::kUnregistered) return nullptr;
    return static_cast<Storage*>(entity->World()->Storage(T::s_typeId));
  }
  static T* Get(const EngineEntity* entity) {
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
