// A registry of platform objects by 64-bit key: each entry owns a block (the object's own record)
// and a data buffer, both from the global heap, which the registry frees with the entry.
//
// The entry list is a heap array of entry pointers; the hash index is a power-of-two bucket array of
// u32 entry positions with a chain array beside it (0xFFFFFFFF = none), so an empty index is all 0xFF
// bytes. One owner thread; no lock.
#pragma once
#include "Core/Base/Types.h"

struct PlatformObjectEntry {
  u64 key = 0;
  void* ownedBlock = nullptr;  // freed by the registry
  void* data = nullptr;        // freed by the registry
  u32 dataSize = 0;
};

class PlatformObjectRegistry {
 public:
  static constexpr u32 kBucketCount = 64;
  static constexpr u32 kNone = 0xFFFFFFFFu;

  PlatformObjectRegistry();
  ~PlatformObjectRegistry();
  PlatformObjectRegistry(const PlatformObjectRegistry&) = delete;
  PlatformObjectRegistry& operator=(const PlatformObjectRegistry&) = delete;

  // Takes ownership of both blocks (either may be null). A key already present is a broken invariant.
  PlatformObjectEntry* Add(u64 key, void* ownedBlock, void* data, u32 dataSize);
  PlatformObjectEntry* Find(u64 key) const;
  u32 Count() const { return m_count; }
  // Frees every entry's owned block and data buffer, then the entry; empties the list and resets the
  // hash index to empty.
  void Clear();

  // For checks: true when every bucket and chain byte is 0xFF.
  bool IndexIsEmpty() const;

 private:
  static u32 Bucket(u64 key) { return static_cast<u32>((key * 0x9E3779B97F4A7C15ull) >> 58) & (kBucketCount - 1); }

  PlatformObjectEntry** m_entries = nullptr;
  u32* m_next = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;
  u32 m_buckets[kBucketCount];
};
