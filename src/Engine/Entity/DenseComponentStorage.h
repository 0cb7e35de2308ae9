// Component storages keyed by the owning entity, and the dense kind that keeps records by value.
//
// A record type T begins with its owning entity (`EngineEntity* entity`) and declares
// `static u32 s_typeId`. `DenseComponentStorage<T>` keeps the records in one array, so walks touch
// contiguous memory; removal moves the last record into the freed slot and growth moves them all, so a
// pointer to a record holds only until the next add or remove of that type. Code that must keep a
// record across a removal uses a storage of fixed places instead. Capacity grows in whole chunks of K
// records, doubling (K, 2K, 4K, ...: a steady step of K made filling a large storage quadratic).
// An entity's slot is found through `EntitySlotIndex`: a paged array indexed by the entity's handle
// index, so a lookup is two dependent loads and no probe (entities outside the handle table, which no
// running world holds, fall back to a map). Adding or removing while the storage walks its
// records (Update) or while a record's Cleanup runs is a broken invariant. A record type may have `void Attached()`,
// run once a new record is in place, `void Cleanup()`, run before the record goes, and
// `void Update(f32)`, run each frame when its kind is flagged for it. T is default-constructible and
// move-assignable. Main thread only.
#pragma once
#include <cstddef>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/EntityIdTable.h"

namespace ComponentStorageDetail {
// Asks for a network sync of a live, non-replica, networked entity (a replicated kind changed).
inline void RequestSync(EngineEntity* entity) {
  if (entity->IsRemoved() || entity->IsReplica() || entity->NetworkId() == kNoNetworkId) return;
  entity->RequestNetSync(0xFFFFFFFFu);
}
}  // namespace ComponentStorageDetail

// Entity -> slot. Entities in the handle table are found by their handle index in pages of 4,096
// slots, made when the first entity of their range is added and kept until Clear; a page costs 16 KB.
// The entry may be stale for a later entity that took a freed handle index without the earlier one
// having been removed: callers compare the record's entity. Entities without a handle live in a map.
class EntitySlotIndex {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  static constexpr u32 kPageShift = 12;
  static constexpr u32 kPageSlots = 1u << kPageShift;

  EntitySlotIndex() = default;
  EntitySlotIndex(const EntitySlotIndex&) = delete;
  EntitySlotIndex& operator=(const EntitySlotIndex&) = delete;
  ~EntitySlotIndex() { Clear(); }

  // The slot stored for the entity, or kNone.
  u32 Find(const EngineEntity* entity) const {
    const EntityHandle h = entity->Handle();
    if (h != kNoEntityHandle) [[likely]] {
      const u32 i = EntityHandleIndex(h);
      const u32 page = i >> kPageShift;
      return page < m_pages.Size() && m_pages[page] ? m_pages[page][i & (kPageSlots - 1)] : kNone;
    }
    const u32* slot = const_cast<RobinHoodMap<EngineEntity*, u32>&>(m_loose).FindValue(const_cast<EngineEntity*>(entity));
    return slot ? *slot : kNone;
  }
  void Set(EngineEntity* entity, u32 slot) {
    const EntityHandle h = entity->Handle();
    if (h == kNoEntityHandle) {
      CORE_CHECK(m_loose.Set(entity, slot));
      return;
    }
    const u32 i = EntityHandleIndex(h);
    const u32 page = i >> kPageShift;
    while (m_pages.Size() <= page) m_pages.PushBack(nullptr);
    if (!m_pages[page]) {
      m_pages[page] = new u32[kPageSlots];
      for (u32 k = 0; k < kPageSlots; ++k) m_pages[page][k] = kNone;
    }
    m_pages[page][i & (kPageSlots - 1)] = slot;
  }
  void Erase(const EngineEntity* entity) {
    const EntityHandle h = entity->Handle();
    if (h == kNoEntityHandle) {
      m_loose.Erase(const_cast<EngineEntity*>(entity));
      return;
    }
    const u32 i = EntityHandleIndex(h);
    const u32 page = i >> kPageShift;
    if (page < m_pages.Size() && m_pages[page]) m_pages[page][i & (kPageSlots - 1)] = kNone;
  }
  void Reserve(u32 entries) { CORE_CHECK(m_loose.Reserve(entries)); }
  void Clear() {
    for (u32* page : m_pages) delete[] page;
    m_pages.Clear();
    m_loose.Clear();
  }
  // Slots the index holds room for without growing.
  u32 Capacity() const { return m_pages.Size() * kPageSlots + m_loose.Capacity(); }

 private:
  Vector<u32*> m_pages;
  RobinHoodMap<EngineEntity*, u32> m_loose;
};

// What the entity-keyed storages share: the type, the flags, the slot index and the growth chunk.
template <class T, class Derived>
class EntityKeyedComponentStorage : public ComponentStorage {
 public:
  static_assert(std::is_same_v<decltype(T::entity), EngineEntity*>, "a component record begins with its entity");
  static_assert(offsetof(T, entity) == 0, "a component record begins with its entity");

  EntityKeyedComponentStorage(u32 k, bool replicated) : m_k(k), m_replicated(replicated) {
    CORE_CHECK(k > 0);
  }

  bool Has(const EngineEntity* entity) const override {
    return static_cast<const Derived*>(this)->Find(entity) != nullptr;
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
  // The number of entities the slot index holds room for.
  u32 MapCapacity() const { return m_index.Capacity(); }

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
  // The slot the index gives for the entity (kNone for none or a null entity); the caller compares
  // the record's entity.
  u32 SlotOf(const EngineEntity* entity) const { return entity ? m_index.Find(entity) : EntitySlotIndex::kNone; }
  // The capacity after `capacity`: doubled in whole chunks, at least one chunk.
  u32 GrownCapacity(u32 capacity) const {
    const u64 step = capacity < m_k ? m_k : capacity - capacity % m_k;
    CORE_CHECK(capacity + step <= 0xFFFFFFFFull);
    return static_cast<u32>(capacity + step);
  }
  // The first steps of an add: room for one more in `records` (grown in whole chunks).
  template <class Records>
  void BeginAdd(const EngineEntity* entity, Records& records) {
    CORE_CHECK(!m_iterating);
    CORE_DEBUG_CHECK(!Has(entity));
    if (records.Size() < records.Capacity()) return;
    records.Reserve(GrownCapacity(records.Capacity()));
    if (entity->Handle() == kNoEntityHandle) m_index.Reserve(records.Capacity());
  }
  // The first steps of a removal: false when the entity has no record. `slot` is the record's.
  bool BeginRemove(EngineEntity* entity, u32& slot) {
    CORE_CHECK(!m_iterating);
    if (!static_cast<Derived*>(this)->Find(entity)) return false;
    slot = m_index.Find(entity);
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
    return true;
  }
  // The index's side of a removal: `moved` (null when the removed record was the last) now lives in
  // `slot`, and the removed entity's entry goes.
  void FinishRemove(EngineEntity* entity, EngineEntity* moved, u32 slot) {
    if (moved) m_index.Set(moved, slot);
    m_index.Erase(entity);
  }
  void OnAdded(EngineEntity* entity) {
    entity->SetComponentBit(T::s_typeId, true);
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
  }

  EntitySlotIndex m_index;  // entity -> slot
  u32 m_k;
  bool m_replicated;
  bool m_iterating = false;
};

template <class T>
class DenseComponentStorage final : public EntityKeyedComponentStorage<T, DenseComponentStorage<T>> {
  using Base = EntityKeyedComponentStorage<T, DenseComponentStorage<T>>;

 public:
  static constexpr bool kPooled = false;
  DenseComponentStorage(u32 k, bool replicated) : Base(k, replicated) { m_records.Reserve(k); }
  ~DenseComponentStorage() override { CORE_CHECK(m_records.Empty()); }

  // Valid until the next add or remove of this type.
  T* Find(const EngineEntity* entity) const {
    const u32 slot = this->SlotOf(entity);
    if (slot >= m_records.Size()) return nullptr;
    T* record = const_cast<T*>(&m_records[slot]);
    return record->entity == entity ? record : nullptr;
  }
  // The caller makes sure the entity has none (GetOrAdd does both).
  T* Add(EngineEntity* entity) {
    this->BeginAdd(entity, m_records);
    T& record = m_records.EmplaceBack();
    record.entity = entity;
    this->m_index.Set(entity, m_records.Size() - 1);
    this->OnAdded(entity);
    Base::AttachRecord(record);
    return &record;
  }
  void Remove(EngineEntity* entity) override {
    u32 index;
    if (!this->BeginRemove(entity, index)) return;
    entity->SetComponentBit(T::s_typeId, false);
    // The record still sits at `index`: a Cleanup that added or removed a record of this type would
    // move it (and the map entry found above).
    this->m_iterating = true;
    Base::CleanupRecord(m_records[index]);
    this->m_iterating = false;
    const u32 last = m_records.Size() - 1;
    EngineEntity* moved = nullptr;
    if (index != last) {
      m_records[index] = static_cast<T&&>(m_records[last]);
      moved = m_records[index].entity;
    }
    this->FinishRemove(entity, moved, index);
    m_records.PopBack();
  }
  void DropAll() override {
    CORE_CHECK(!this->m_iterating);
    for (T& record : m_records) {
      Base::ClearOwnerBit(record.entity);
      Base::CleanupRecord(record);
    }
    m_records.Clear();
    this->m_index.Clear();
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
    for (u32 i = 0; i < m_records.Size(); ++i) ComponentStorageDump::Slot(i, m_records[i].entity);
    ComponentStorageDump::Footer(name, m_records.Size(), m_records.Capacity() / this->m_k);
  }

  // The records in slot order; valid until the next add or remove.
  const Vector<T>& Records() const { return m_records; }
  // fn(record) for every record in slot order, which fn may change or move from (a moved-from record
  // keeps its entity until it is removed); adding or removing meanwhile traps.
  template <class Fn>
  void Walk(Fn&& fn) {
    CORE_CHECK(!this->m_iterating);
    this->m_iterating = true;
    for (T& record : m_records) fn(record);
    this->m_iterating = false;
  }
  EngineEntity* EntityAt(u32 slot) const { return m_records[slot].entity; }

 private:
  Vector<T> m_records;
};
