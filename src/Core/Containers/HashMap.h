// Chained hash map: entries kept dense in a vector (insertion order until an erase moves the last
// entry into the hole), found through a `HashIndex` over their 32-bit hashes.
//
// Everything comes from the map's `IAllocator` (null = default); the pool name labels it for memory
// statistics. The index is rebuilt with twice the buckets when the entries outnumber them. Entry
// pointers and indices are invalidated by inserts and erases. Not thread-safe: one owner at a time.
#pragma once
#include <functional>
#include <utility>

#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Hasher.h"
#include "Core/Containers/Vector.h"

template <class K, class V, class H = Hasher<K>, class Eq = std::equal_to<K>>
class HashMap {
 public:
  struct Entry {
    K key;
    V value;
  };
  static constexpr u32 kNotFound = 0xFFFFFFFFu;
  static constexpr u32 kMinBuckets = 16;

  explicit HashMap(IAllocator* allocator = nullptr, const char* poolName = nullptr)
      : m_entries(allocator, poolName), m_hashes(allocator, poolName), m_index(kMinBuckets, allocator) {}

  u32 Size() const { return m_entries.Size(); }
  bool Empty() const { return m_entries.Empty(); }
  const char* PoolName() const { return m_entries.PoolName(); }
  Entry& At(u32 i) { return m_entries[i]; }
  const Entry& At(u32 i) const { return m_entries[i]; }
  Entry* begin() { return m_entries.begin(); }
  Entry* end() { return m_entries.end(); }
  const Entry* begin() const { return m_entries.begin(); }
  const Entry* end() const { return m_entries.end(); }

  u32 IndexOf(const K& key) const {
    const u32 h = HashOf(key);
    for (u32 i = m_index.First(h); i != HashIndex::kNone; i = m_index.Next(i))
      if (m_hashes[i] == h && m_eq(m_entries[i].key, key)) return i;
    return kNotFound;
  }
  Entry* Find(const K& key) {
    u32 i = IndexOf(key);
    return i == kNotFound ? nullptr : &m_entries[i];
  }
  const Entry* Find(const K& key) const { return const_cast<HashMap*>(this)->Find(key); }
  V* FindValue(const K& key) {
    Entry* e = Find(key);
    return e ? &e->value : nullptr;
  }
  bool Contains(const K& key) const { return IndexOf(key) != kNotFound; }

  // The entry of the key, added with a value-initialised value when absent; second = added.
  std::pair<Entry*, bool> FindOrInsert(const K& key) {
    const u32 h = HashOf(key);
    for (u32 i = m_index.First(h); i != HashIndex::kNone; i = m_index.Next(i))
      if (m_hashes[i] == h && m_eq(m_entries[i].key, key)) return {&m_entries[i], false};
    const u32 n = m_entries.Size();
    if (n + 1 > m_index.BucketCount()) Rebuild(m_index.BucketCount() * 2);
    m_entries.EmplaceBack(Entry{key, V()});
    m_hashes.PushBack(h);
    m_index.Add(h, n);
    return {&m_entries[n], true};
  }
  template <class U>
  Entry* Set(const K& key, U&& value) {
    Entry* e = FindOrInsert(key).first;
    e->value = std::forward<U>(value);
    return e;
  }
  V& operator[](const K& key) { return FindOrInsert(key).first->value; }

  bool Erase(const K& key) {
    u32 i = IndexOf(key);
    if (i == kNotFound) return false;
    EraseAt(i);
    return true;
  }
  // Erases entry i; the last entry moves into its place.
  void EraseAt(u32 i) {
    const u32 last = m_entries.Size() - 1;
    CORE_CHECK(i <= last);
    m_index.Remove(m_hashes[i], i);
    if (i != last) {
      m_index.Remove(m_hashes[last], last);
      m_entries[i] = std::move(m_entries[last]);
      m_hashes[i] = m_hashes[last];
      m_index.Add(m_hashes[i], i);
    }
    m_entries.PopBack();
    m_hashes.PopBack();
  }

  void Reserve(u32 n) {
    m_entries.Reserve(n);
    m_hashes.Reserve(n);
    u32 buckets = m_index.BucketCount();
    while (buckets < n) buckets *= 2;
    if (buckets != m_index.BucketCount()) Rebuild(buckets);
    // The index's links too, so that n entries take no block at all (an empty map makes them only
    // as entries reach them).
    m_index.ResizeChain(n > m_index.ChainSize() ? n : m_index.ChainSize());
  }
  // Destroys the entries; storage stays.
  void Clear() {
    m_entries.Clear();
    m_hashes.Clear();
    m_index.Clear();
  }
  void Free() {
    m_entries.Free();
    m_hashes.Free();
    m_index.Free();
  }

 private:
  u32 HashOf(const K& key) const { return static_cast<u32>((static_cast<u64>(m_hash(key)) * kHashMultiplier) >> 32); }
  void Rebuild(u32 buckets) {
    m_index.Reset(buckets);
    if (m_hashes.Size()) m_index.ResizeChain(m_hashes.Capacity());
    for (u32 i = 0; i < m_hashes.Size(); ++i) m_index.Add(m_hashes[i], i);
  }

  Vector<Entry> m_entries;
  Vector<u32> m_hashes;
  HashIndex m_index;
  [[no_unique_address]] H m_hash{};
  [[no_unique_address]] Eq m_eq{};
};
