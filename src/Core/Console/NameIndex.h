// Chained hash index over an array of named records: bucket heads and one chain link per element
// (-1 = none), bucket = hash & mask with a bucket count fixed at construction. Element i of the index
// is element i of its owner's array. Storage from the global heap; one thread (the owner's).
#pragma once
#include "Core/Base/Types.h"

class NameIndex {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;

  // bucketCount: a power of two.
  explicit constexpr NameIndex(u32 bucketCount) : m_bucketCount(bucketCount) {}
  ~NameIndex() { Free(); }
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Links the element at the head of its bucket (the element added last is met first); grows the chain
  // to the next power of two above the element, at least 32, when the element lies beyond it.
  void Add(u32 hash, u32 element);
  // Unlinks the element, then renumbers every head and link that refers to a later element and moves
  // the later links down by one, matching an array from which the element was removed.
  void RemoveIndex(u32 hash, u32 element);
  u32 First(u32 hash) const { return m_buckets ? m_buckets[hash & (m_bucketCount - 1)] : kNone; }
  u32 Next(u32 element) const { return element < m_chainSize ? m_chain[element] : kNone; }
  // Every head back to -1; the arrays are kept.
  void ResetBuckets();
  // Returns both arrays; the index is empty afterwards.
  void Free();
  u32 ChainSize() const { return m_chainSize; }

 private:
  void ResizeChain(u32 n);

  u32 m_bucketCount;
  u32* m_buckets = nullptr;
  u32* m_chain = nullptr;
  u32 m_chainSize = 0;
};
