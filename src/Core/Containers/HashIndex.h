// Chained hash index: maps a hash to the indices of the elements of an array that the owner keeps.
//
// Bucket heads and one chain link per element, all u32 with kNone (0xFFFFFFFF) for "none", owned
// through an `IAllocator` (null = default). The bucket count is a power of two fixed at creation;
// an element's bucket is hash & mask. Until the first add the index points at one shared read-only
// bucket holding kNone (mask 0, no chain), so an empty index costs nothing and lookups still work.
// The index only stores element numbers: the owner compares keys while walking a chain. An owner
// that needs more buckets rebuilds the index by adding its elements again.
// Not thread-safe: one owner at a time.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

inline constexpr u32 kHashIndexEmptyBucket = 0xFFFFFFFFu;

class HashIndex {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  static constexpr u32 kDefaultBuckets = 1024;
  static constexpr u32 kMinChain = 32;

  constexpr HashIndex() = default;
  // bucketCount must be a power of two.
  explicit HashIndex(u32 bucketCount, IAllocator* allocator = nullptr);
  HashIndex(const HashIndex& o);
  HashIndex(HashIndex&& o) noexcept;
  HashIndex& operator=(const HashIndex& o);
  HashIndex& operator=(HashIndex&& o) noexcept;
  ~HashIndex() { Free(); }

  // Links index at the head of its bucket: the element added last for a hash is met first. The
  // chain grows to the next power of two above index (at least 32) when index reaches its end.
  void Add(u32 hash, u32 index);
  // Unlinks index from the chain of its bucket. Nothing when index is past the chain or not in that
  // chain. Its own link is left as it was.
  void Remove(u32 hash, u32 index);
  // Unlinks index, then renumbers: every head and link naming a later element is lowered by one and
  // the later links move down, so the index matches the array with that element removed.
  void RemoveIndex(u32 hash, u32 index);
  // Grows the chain to n links (new links kNone); allocates the buckets (all kNone) on first use.
  // n = 0 frees both arrays. A smaller n keeps the chain as it is.
  void ResizeChain(u32 n);
  // Returns both arrays and goes back to the shared empty bucket.
  void Free();
  // Sets every bucket and link to kNone; keeps the storage.
  void Clear();
  // Frees, then takes a new bucket count for the next add (power of two).
  void Reset(u32 bucketCount);

  // Lookup: for (u32 i = idx.First(h); i != HashIndex::kNone; i = idx.Next(i)) ...
  u32 First(u32 hash) const { return m_buckets[hash & m_mask]; }
  u32 Next(u32 index) const {
    CORE_DEBUG_CHECK(index < m_chainSize);
    return m_chain[index];
  }

  u32 BucketCount() const { return m_bucketCount; }
  u32 ChainSize() const { return m_chainSize; }
  u32 Mask() const { return m_mask; }
  bool IsAllocated() const { return m_buckets != SharedEmpty(); }
  IAllocator* Allocator() const { return AllocatorOrDefault(m_allocator); }

 private:
  static constexpr u32* SharedEmpty() { return const_cast<u32*>(&kHashIndexEmptyBucket); }
  void AllocateBuckets();
  void CopyFrom(const HashIndex& o);

  u32* m_buckets = SharedEmpty();
  u32* m_chain = nullptr;
  u32 m_bucketCount = kDefaultBuckets;
  u32 m_chainSize = 0;
  u32 m_mask = 0;
  IAllocator* m_allocator = nullptr;
};
