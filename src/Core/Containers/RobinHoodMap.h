// Open-addressing hash map with Robin Hood placement (also known as `FlatHashMap`).
//
// Storage: one block from the map's `IAllocator` (null = default) holding the entries and one info
// byte per slot; info 0 = free, otherwise the entry's probe distance + 1. The home slot is the top
// bits of hash x 2^64/phi. An entry never sits farther from home than a richer one (lower info),
// so a lookup stops at the first slot whose info is below its own distance. Capacity is a power of
// two from 8, doubling, load at most 80%; the slots run on past the capacity by min(capacity, 255)
// overflow slots instead of wrapping, so probes never wrap and erasing while iterating never
// revisits an entry. Erase shifts the following entries of the run back (no tombstones).
// Pointers to entries are invalidated by any insert or erase. Not thread-safe: one owner at a time.
#pragma once
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Hasher.h"
#include "Core/Memory/Allocator.h"

template <class K, class V, class H = Hasher<K>, class Eq = std::equal_to<K>>
class RobinHoodMap {
 public:
  struct Entry {
    K key;
    V value;
  };
  // Outcome of FindOrInsert.
  enum InsertResult : u8 {
    kFailed = 0,   // the map cannot grow any further; nothing was placed
    kFound = 1,    // the key was there
    kPlaced = 2,   // newly placed in a free slot
    kShifted = 3,  // newly placed by shifting entries of a run one slot on
  };
  struct Insertion {
    Entry* entry;  // null when failed
    u32 slot;
    InsertResult result;
    bool Inserted() const { return result >= kPlaced; }
  };
  struct FindResult {
    Entry* entry;  // null when absent
    u32 slot;      // End() when absent
    u8 info;
  };

  static constexpr u32 kMinCapacity = 8;
  static constexpr u32 kMaxCapacity = 1u << 30;

  class Iterator {
   public:
    Iterator(const RobinHoodMap* m, u32 slot) : m_map(m), m_slot(slot) { Skip(); }
    Entry& operator*() const { return m_map->m_entries[m_slot]; }
    Entry* operator->() const { return &m_map->m_entries[m_slot]; }
    Iterator& operator++() {
      ++m_slot;
      Skip();
      return *this;
    }
    bool operator==(const Iterator& o) const { return m_slot == o.m_slot; }
    u32 Slot() const { return m_slot; }

   private:
    void Skip() {
      while (m_slot < m_map->m_slotCount && m_map->m_info[m_slot] == 0) ++m_slot;
    }
    const RobinHoodMap* m_map;
    u32 m_slot;
  };

  constexpr RobinHoodMap() = default;
  constexpr explicit RobinHoodMap(IAllocator* allocator, const char* poolName = nullptr)
      : m_allocator(allocator), m_poolName(poolName) {}
  RobinHoodMap(const RobinHoodMap& o) : m_allocator(o.m_allocator), m_poolName(o.m_poolName) { CopyFrom(o); }
  RobinHoodMap(RobinHoodMap&& o) noexcept { TakeFrom(o); }
  RobinHoodMap& operator=(const RobinHoodMap& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  RobinHoodMap& operator=(RobinHoodMap&& o) noexcept {
    if (this != &o) {
      Free();
      TakeFrom(o);
    }
    return *this;
  }
  ~RobinHoodMap() { Free(); }

  u32 Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  u32 Capacity() const { return m_capacity; }
  // The slot number that means "absent".
  u32 End() const { return m_slotCount; }
  const char* PoolName() const { return m_poolName; }
  IAllocator* Allocator() const { return AllocatorOrDefault(m_allocator); }

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, m_slotCount); }

  FindResult FindSlot(const K& key) const {
    if (m_size == 0) return {nullptr, End(), 0};
    u32 slot = Home(key);
    u32 info = 1;
    // Two slots per round: most lookups end within the first pair.
    for (;;) {
      u8 s = m_info[slot];
      if (s == info && m_eq(m_entries[slot].key, key)) return {&m_entries[slot], slot, s};
      if (s < info) break;
      s = m_info[slot + 1];
      if (s == info + 1 && m_eq(m_entries[slot + 1].key, key)) return {&m_entries[slot + 1], slot + 1, s};
      if (s < info + 1) break;
      slot += 2;
      info += 2;
    }
    return {nullptr, End(), 0};
  }
  Entry* Find(const K& key) { return FindSlot(key).entry; }
  const Entry* Find(const K& key) const { return FindSlot(key).entry; }
  V* FindValue(const K& key) {
    Entry* e = Find(key);
    return e ? &e->value : nullptr;
  }
  bool Contains(const K& key) const { return FindSlot(key).entry != nullptr; }

  // Finds the key or places it with a value-initialised value.
  Insertion FindOrInsert(const K& key) {
    if (m_size + 1 > m_maxLoad && !Grow()) {
      Entry* e = Find(key);
      return e ? Insertion{e, static_cast<u32>(e - m_entries), kFound} : Insertion{nullptr, End(), kFailed};
    }
    for (;;) {
      Insertion r = TryInsert(key);
      if (r.entry || r.result == kFound) return r;
      // A run got too long for the info byte: grow and try again.
      if (!Grow()) return {nullptr, End(), kFailed};
    }
  }
  // Inserts or overwrites; returns the entry (null when the map cannot grow).
  template <class U>
  Entry* Set(const K& key, U&& value) {
    Insertion r = FindOrInsert(key);
    if (r.entry) r.entry->value = std::forward<U>(value);
    return r.entry;
  }
  V& operator[](const K& key) {
    Insertion r = FindOrInsert(key);
    CORE_CHECK(r.entry != nullptr);
    return r.entry->value;
  }

  bool Erase(const K& key) {
    FindResult f = FindSlot(key);
    if (!f.entry) return false;
    EraseSlot(f.slot);
    return true;
  }
  // Erases the entry the iterator points at and returns the iterator of the next unvisited entry.
  Iterator Erase(Iterator it) {
    EraseSlot(it.Slot());
    return Iterator(this, it.Slot());
  }
  void EraseSlot(u32 slot) {
    CORE_CHECK(slot < m_slotCount && m_info[slot] != 0);
    u32 next = slot + 1;
    while (next < m_slotCount && m_info[next] > 1) {
      m_entries[slot] = std::move(m_entries[next]);
      m_info[slot] = static_cast<u8>(m_info[next] - 1);
      slot = next++;
    }
    m_entries[slot].~Entry();
    m_info[slot] = 0;
    --m_size;
  }

  // Capacity for at least n entries within the load limit. False when that cannot be had.
  bool Reserve(u32 n) {
    u64 cap = m_capacity ? m_capacity : kMinCapacity;
    while (n > LoadLimit(cap)) cap *= 2;
    if (cap <= m_capacity) return true;
    for (; cap <= kMaxCapacity; cap *= 2)
      if (Rehash(static_cast<u32>(cap))) return true;
    return false;
  }
  // Destroys every entry and marks every slot free; keeps the storage.
  void Clear() {
    for (u32 i = 0; i < m_slotCount; ++i) {
      if (m_info[i]) {
        m_entries[i].~Entry();
        m_info[i] = 0;
      }
    }
    m_size = 0;
  }
  // Destroys every entry and returns the storage.
  void Free() {
    Clear();
    if (m_entries) Allocator()->Free(m_entries, BlockSize(m_slotCount), alignof(Entry));
    m_entries = nullptr;
    m_info = nullptr;
    m_capacity = m_slotCount = m_maxLoad = 0;
    m_shift = 64;
    m_maxInfo = 0;
  }

 private:
  static constexpr u32 LoadLimit(u64 capacity) { return static_cast<u32>(capacity * 4 / 5); }
  static size_t BlockSize(u32 slots) {
    return sizeof(Entry) * slots + slots + 1;  // +1: the info byte after the last slot stays 0
  }

  u32 Home(const K& key) const {
    return static_cast<u32>((static_cast<u64>(m_hash(key)) * kHashMultiplier) >> m_shift);
  }

  // One attempt; entry null with result kFailed when a run would outgrow the info byte.
  Insertion TryInsert(const K& key) {
    u32 slot = Home(key);
    u32 info = 1;
    for (;;) {
      u8 s = m_info[slot];
      if (s == info && m_eq(m_entries[slot].key, key)) return {&m_entries[slot], slot, kFound};
      if (s < info) break;
      ++slot;
      if (++info > m_maxInfo) return {nullptr, End(), kFailed};
    }
    if (m_info[slot] == 0) {
      new (&m_entries[slot]) Entry{key, V()};
      m_info[slot] = static_cast<u8>(info);
      ++m_size;
      return {&m_entries[slot], slot, kPlaced};
    }
    // The slot holds a richer entry: move the run from here to the next free slot one on.
    u32 free = slot;
    while (free < m_slotCount && m_info[free] != 0) {
      if (m_info[free] >= m_maxInfo) return {nullptr, End(), kFailed};
      ++free;
    }
    if (free >= m_slotCount) return {nullptr, End(), kFailed};
    new (&m_entries[free]) Entry(std::move(m_entries[free - 1]));
    m_info[free] = static_cast<u8>(m_info[free - 1] + 1);
    for (u32 i = free - 1; i > slot; --i) {
      m_entries[i] = std::move(m_entries[i - 1]);
      m_info[i] = static_cast<u8>(m_info[i - 1] + 1);
    }
    m_entries[slot].~Entry();
    new (&m_entries[slot]) Entry{key, V()};
    m_info[slot] = static_cast<u8>(info);
    ++m_size;
    return {&m_entries[slot], slot, kShifted};
  }

  // Doubles the capacity. A run that outgrows the info byte even at a load below 1/32 means a
  // degenerate hash: then the map stops growing and reports the failure.
  bool Grow() {
    for (u64 cap = m_capacity ? u64(m_capacity) * 2 : kMinCapacity; cap <= kMaxCapacity; cap *= 2) {
      if (cap > 64 && u64(m_size) * 32 < cap) return false;
      if (Rehash(static_cast<u32>(cap))) return true;
    }
    return false;
  }

  // Moves every entry into new storage of the given capacity. False (the map unchanged) when a run
  // would outgrow the info byte there.
  bool Rehash(u32 capacity) {
    Entry* oldEntries = m_entries;
    u8* oldInfo = m_info;
    const u32 oldSlots = m_slotCount, oldCapacity = m_capacity, oldSize = m_size;

    m_capacity = capacity;
    m_slotCount = capacity + (capacity < 255 ? capacity : 255);
    m_maxInfo = m_slotCount - capacity;
    m_maxLoad = LoadLimit(capacity);
    m_shift = 64 - static_cast<u32>(__builtin_ctzll(capacity));
    m_entries = static_cast<Entry*>(Allocator()->Allocate(BlockSize(m_slotCount), alignof(Entry)));
    m_info = reinterpret_cast<u8*>(m_entries + m_slotCount);
    __builtin_memset(m_info, 0, m_slotCount + 1);
    m_size = 0;

    bool ok = true;
    for (u32 i = 0; i < oldSlots && ok; ++i) {
      if (!oldInfo[i]) continue;
      ok = PlaceMoved(std::move(oldEntries[i]));
      if (ok) {
        oldEntries[i].~Entry();
        oldInfo[i] = 0;
      }
    }
    if (ok) {
      if (oldEntries) Allocator()->Free(oldEntries, BlockSize(oldSlots), alignof(Entry));
      return true;
    }
    // Put the entries moved so far back into the slots they left (any free old slot will do: the
    // old layout is rebuilt below), then restore the old layout by re-placing.
    u32 hole = 0;
    for (u32 s = 0; s < m_slotCount; ++s) {
      if (!m_info[s]) continue;
      while (oldInfo[hole]) ++hole;
      new (&oldEntries[hole]) Entry(std::move(m_entries[s]));
      oldInfo[hole] = 1;
      m_entries[s].~Entry();
    }
    Allocator()->Free(m_entries, BlockSize(m_slotCount), alignof(Entry));
    // Re-place in the old storage through a scratch copy of the old geometry.
    m_entries = oldEntries;
    m_info = oldInfo;
    m_slotCount = oldSlots;
    m_capacity = oldCapacity;
    m_maxInfo = m_slotCount - m_capacity;
    m_maxLoad = LoadLimit(m_capacity);
    m_shift = 64 - static_cast<u32>(__builtin_ctzll(m_capacity));
    m_size = oldSize;
    RestoreLayout();
    return false;
  }

  // After a failed rehash the old slots hold the right entries in the wrong places (info bytes only
  // mark occupancy): re-place them in place. The old layout held them all, so this cannot fail.
  void RestoreLayout() {
    Entry* scratch = static_cast<Entry*>(Allocator()->Allocate(sizeof(Entry) * m_size, alignof(Entry)));
    u32 n = 0;
    for (u32 i = 0; i < m_slotCount; ++i) {
      if (!m_info[i]) continue;
      new (&scratch[n++]) Entry(std::move(m_entries[i]));
      m_entries[i].~Entry();
      m_info[i] = 0;
    }
    m_size = 0;
    for (u32 i = 0; i < n; ++i) {
      bool placed = PlaceMoved(std::move(scratch[i]));
      CORE_CHECK(placed);
      scratch[i].~Entry();
    }
    Allocator()->Free(scratch, sizeof(Entry) * n, alignof(Entry));
  }

  // Places an entry known to be absent (rehash). False when a run would outgrow the info byte.
  bool PlaceMoved(Entry&& e) {
    u32 slot = Home(e.key);
    u32 info = 1;
    while (m_info[slot] >= info) {
      ++slot;
      if (++info > m_maxInfo) return false;
    }
    if (m_info[slot] != 0) {
      u32 free = slot;
      while (free < m_slotCount && m_info[free] != 0) {
        if (m_info[free] >= m_maxInfo) return false;
        ++free;
      }
      if (free >= m_slotCount) return false;
      new (&m_entries[free]) Entry(std::move(m_entries[free - 1]));
      m_info[free] = static_cast<u8>(m_info[free - 1] + 1);
      for (u32 i = free - 1; i > slot; --i) {
        m_entries[i] = std::move(m_entries[i - 1]);
        m_info[i] = static_cast<u8>(m_info[i - 1] + 1);
      }
      m_entries[slot] = std::move(e);
    } else {
      new (&m_entries[slot]) Entry(std::move(e));
    }
    m_info[slot] = static_cast<u8>(info);
    ++m_size;
    return true;
  }

  void CopyFrom(const RobinHoodMap& o) {
    Reserve(o.m_size);
    for (const Entry& e : o) {
      Insertion r = FindOrInsert(e.key);
      CORE_CHECK(r.entry != nullptr);
      r.entry->value = e.value;
    }
  }
  void TakeFrom(RobinHoodMap& o) {
    m_entries = o.m_entries;
    m_info = o.m_info;
    m_size = o.m_size;
    m_capacity = o.m_capacity;
    m_slotCount = o.m_slotCount;
    m_maxLoad = o.m_maxLoad;
    m_maxInfo = o.m_maxInfo;
    m_shift = o.m_shift;
    m_allocator = o.m_allocator;
    m_poolName = o.m_poolName;
    o.m_entries = nullptr;
    o.m_info = nullptr;
    o.m_size = o.m_capacity = o.m_slotCount = o.m_maxLoad = o.m_maxInfo = 0;
    o.m_shift = 64;
  }

  Entry* m_entries = nullptr;
  u8* m_info = nullptr;
  u32 m_size = 0;
  u32 m_capacity = 0;
  u32 m_slotCount = 0;  // capacity + overflow slots
  u32 m_maxLoad = 0;
  u32 m_maxInfo = 0;
  u32 m_shift = 64;
  IAllocator* m_allocator = nullptr;
  const char* m_poolName = nullptr;
  [[no_unique_address]] H m_hash{};
  [[no_unique_address]] Eq m_eq{};
};

template <class K, class V, class H = Hasher<K>, class Eq = std::equal_to<K>>
using FlatHashMap = RobinHoodMap<K, V, H, Eq>;
