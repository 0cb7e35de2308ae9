// Component storages keyed by the owning entity, and the dense kind that keeps records by value.
//
// A record type T begins with its owning entity (`EngineEntity* entity`) and declares
// `static u32 s_typeId`. `DenseComponentStorage<T>` keeps the records in one array, so walks touch
// contiguous memory; removal moves the last record into the freed slot and growth moves them all, so a
// pointer to a record holds only until the next add or remove of that type. Code that must keep a
// record across a removal uses a storage of fixed places instead. Capacity grows in whole chunks of K
// records, doubling (K, 2K, 4K, ...: a steady step of K made filling a large storage quadratic), and the
// map is reserved for the new capacity at the same time. A storage that a world makes for its kind also
// keeps its records' addresses in the kind's slot array (EntityComponentSlots), where a lookup finds a
// record without probing the map. Adding or removing while the storage walks its
// records (Update) or while a record's Cleanup runs is a broken invariant. A record type may have `void Attached()`,
// run once a new record is in place, `void Cleanup()`, run before the record goes, and
// `void Update(f32)` (or `bool Update(f32)`, true asking for the entity's removal after the walk), run
// each frame when its kind is flagged for it. T is default-constructible and
// move-assignable. Main thread only.
#pragma once
#include <concepts>
#include <cstddef>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityComponentSlots.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/EntityIdTable.h"

namespace ComponentStorageDetail {
// Asks for a network sync of a live, non-replica, networked entity (a replicated kind changed).
inline void RequestSync(EngineEntity* entity) {
  if (entity->IsRemoved() || entity->IsReplica() || entity->NetworkId() == kNoNetworkId) return;
  entity->RequestNetSync(0xFFFFFFFFu);
}
}  // namespace ComponentStorageDetail

// What the entity-keyed storages share: the type, the flags, the map and the growth chunk.
template <class T, class Derived>
class EntityKeyedComponentStorage : public ComponentStorage {
 public:
  static_assert(std::is_same_v<decltype(T::entity), EngineEntity*>, "a component record begins with its entity");
  static_assert(offsetof(T, entity) == 0, "a component record begins with its entity");

  EntityKeyedComponentStorage(u32 k, bool replicated) : m_k(k), m_replicated(replicated) {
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
  // The number of entries the entity map holds room for.
  u32 MapCapacity() const { return m_map.Capacity(); }
  // Called by the kind's factory for a world's storage: records of the world's entities are also
  // entered in the kind's slot array. Other storages (one the world does not own may hold the same
  // entities) keep to their map.
  void ShareSlots(EntityWorld* world) {
    m_slotsWorld = world;
    if (world && T::s_typeId < kMaxComponentKinds) EntityComponentSlots::Reserve(T::s_typeId);
  }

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
  // The entity's record through the kind's slot array, null when it is not entered there.
  T* FindInSlots(const EngineEntity* entity) const {
    if (!m_slotsWorld || !entity || entity->World() != m_slotsWorld || T::s_typeId >= kMaxComponentKinds)
      return nullptr;
    return EntityComponentSlots::FindOwned<T>(T::s_typeId, entity);
  }
  void ClaimSlot(EngineEntity* entity, T* record) {
    if (m_slotsWorld && entity->World() == m_slotsWorld) EntityComponentSlots::Claim(T::s_typeId, entity, record);
  }
  void ReleaseSlot(const EngineEntity* entity, const T* record) {
    if (m_slotsWorld) EntityComponentSlots::Release(T::s_typeId, entity, record);
  }
  void MoveSlot(const EngineEntity* entity, const T* from, T* to) {
    if (m_slotsWorld) EntityComponentSlots::Move(T::s_typeId, entity, from, to);
  }
  // The entity's slot, or null.
  const u32* SlotOf(const EngineEntity* entity) const {
    if (!entity) return nullptr;
    return const_cast<RobinHoodMap<EngineEntity*, u32>&>(m_map).FindValue(const_cast<EngineEntity*>(entity));
  }
  // The capacity after `capacity`: doubled in whole chunks, at least one chunk.
  u32 GrownCapacity(u32 capacity) const {
    const u64 step = capacity < m_k ? m_k : capacity - capacity % m_k;
    CORE_CHECK(capacity + step <= 0xFFFFFFFFull);
    return static_cast<u32>(capacity + step);
  }
  // The first steps of an add: room for one more in `records` (grown, the map with it).
  template <class Records>
  void BeginAdd(const EngineEntity* entity, Records& records) {
    CORE_CHECK(!m_iterating);
    CORE_DEBUG_CHECK(!Has(entity));
    if (records.Size() < records.Capacity()) return;
    records.Reserve(GrownCapacity(records.Capacity()));
    CORE_CHECK(m_map.Reserve(records.Capacity()));
  }
  // The first steps of a removal: false when there is nothing to remove. `slot` is the record's,
  // `entry` the entity's place in the map, which FinishRemove erases without a second search (nothing
  // may add or remove in between).
  bool BeginRemove(EngineEntity* entity, u32& slot, u32& entry) {
    CORE_CHECK(!m_iterating);
    if (!entity) return false;
    const auto found = m_map.FindSlot(entity);
    if (!found.entry) return false;
    slot = found.entry->value;
    entry = found.slot;
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
    return true;
  }
  // The map's side of a removal: `moved` (null when the removed record was the last) now lives in
  // `slot`, and the removed entity's entry goes.
  void FinishRemove(u32 entry, EngineEntity* moved, u32 slot) {
    if (moved) {
      u32* value = m_map.FindValue(moved);
      CORE_CHECK(value);
      *value = slot;
    }
    m_map.EraseSlot(entry);
  }
  void OnAdded(EngineEntity* entity) {
    entity->SetComponentBit(T::s_typeId, true);
    if (m_replicated) ComponentStorageDetail::RequestSync(entity);
  }

  RobinHoodMap<EngineEntity*, u32> m_map;  // entity -> slot
  EntityWorld* m_slotsWorld = nullptr;     // set when the records are entered in the slot arrays
  u32 m_k;
  bool m_replicated;
  bool m_iterating = false;
};

template <class T>
class DenseComponentStorage final : public EntityKeyedComponentStorage<T, DenseComponentStorage<T>> {
  using Base = EntityKeyedComponentStorage<T, DenseComponentStorage<T>>;

 public:
  static constexpr bool kPooled = false;
  // The records get their first chunk with the first add: an empty storage holds no pages.
  DenseComponentStorage(u32 k, bool replicated) : Base(k, replicated) {}
  ~DenseComponentStorage() override { CORE_CHECK(m_records.Empty()); }

  // Valid until the next add or remove of this type.
  T* Find(const EngineEntity* entity) const {
    if (T* record = this->FindInSlots(entity)) return record;
    const u32* slot = this->SlotOf(entity);
    return slot ? const_cast<T*>(&m_records[*slot]) : nullptr;
  }
  // The caller makes sure the entity has none (GetOrAdd does both).
  T* Add(EngineEntity* entity) {
    const T* before = m_records.Data();
    this->BeginAdd(entity, m_records);
    // Growth moved every record: their entries follow.
    if (m_records.Data() != before)
      for (u32 i = 0; i < m_records.Size(); ++i) this->MoveSlot(m_records[i].entity, before + i, &m_records[i]);
    T& record = m_records.EmplaceBack();
    record.entity = entity;
    this->m_map.Set(entity, m_records.Size() - 1);
    this->ClaimSlot(entity, &record);
    this->OnAdded(entity);
    Base::AttachRecord(record);
    return &record;
  }
  // Room for `records` records held at once, in whole chunks, with the map's room and the walk's list,
  // so that a new high up to there takes no block; never less than the room made before. Like growth,
  // making room moves the records (their slot entries follow), so it is not done during a walk.
  void KeepRoom(u32 records) {
    if (m_records.Capacity() >= records) return;
    CORE_CHECK(!this->m_iterating);
    const T* before = m_records.Data();
    const u64 chunks = (u64(records) + this->m_k - 1) / this->m_k;
    CORE_CHECK(chunks * this->m_k <= 0xFFFFFFFFull);
    m_records.Reserve(static_cast<u32>(chunks * this->m_k));
    CORE_CHECK(this->m_map.Reserve(m_records.Capacity()));
    if constexpr (requires(T & r, f32 dt) {
                    { r.Update(dt) } -> std::same_as<bool>;
                  })
      m_due.Reserve(m_records.Capacity());
    if (m_records.Data() != before)
      for (u32 i = 0; i < m_records.Size(); ++i) this->MoveSlot(m_records[i].entity, before + i, &m_records[i]);
  }
  u32 Room() const { return m_records.Capacity(); }
  void Remove(EngineEntity* entity) override {
    u32 index, entry;
    if (!this->BeginRemove(entity, index, entry)) return;
    entity->SetComponentBit(T::s_typeId, false);
    // The record still sits at `index`: a Cleanup that added or removed a record of this type would
    // move it (and the map entry found above).
    this->m_iterating = true;
    Base::CleanupRecord(m_records[index]);
    this->m_iterating = false;
    const u32 last = m_records.Size() - 1;
    this->ReleaseSlot(entity, &m_records[index]);
    EngineEntity* moved = nullptr;
    if (index != last) {
      m_records[index] = static_cast<T&&>(m_records[last]);
      moved = m_records[index].entity;
      this->MoveSlot(moved, &m_records[last], &m_records[index]);
    }
    this->FinishRemove(entry, moved, index);
    m_records.PopBack();
  }
  void DropAll() override {
    CORE_CHECK(!this->m_iterating);
    for (T& record : m_records) {
      this->ReleaseSlot(record.entity, &record);
      Base::ClearOwnerBit(record.entity);
      Base::CleanupRecord(record);
    }
    m_records.Clear();
    this->m_map.Clear();
  }
  // A record's `bool Update(f32)` that answers true asks for its entity's removal. Removing takes
  // records of this very storage away, so the entities are gathered during the walk and removed once
  // it is over (by handle: one removal may take others with it).
  void Update(f32 dt) override {
    if constexpr (requires(T & r) {
                    { r.Update(dt) } -> std::same_as<bool>;
                  }) {
      this->m_iterating = true;
      m_due.Clear();
      for (T& record : m_records)
        if (record.Update(dt)) m_due.PushBack(record.entity->Handle());
      this->m_iterating = false;
      for (EntityHandle h : m_due)
        if (EngineEntity* e = EntityIdTable::Get(h)) e->Remove();
    } else if constexpr (requires(T & r) { r.Update(dt); }) {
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

  // A record type with `void ResetValue()` has it run on every record, in slot order.
  void ResetValues() override {
    if constexpr (requires(T & r) { r.ResetValue(); }) {
      for (T& record : m_records) record.ResetValue();
      this->m_iterating = false;
    }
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
  Vector<EntityHandle> m_due;  // the walk's removals; kept, so that frames after warm-up allocate nothing
};
