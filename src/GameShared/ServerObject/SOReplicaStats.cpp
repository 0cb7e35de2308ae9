/*
 * Weighs a replica key by key and adds the figures to running per-key and overall totals, which
 * nothing here resets.
 */
#include "GameShared/ServerObject/SOReplicaStats.h"

#include "Core/Types/Dict.h"

u64 SOReplicaStats::KeyHasher::operator()(const SharedString& s) const { return s.Hash(); }

u32 SOReplicaStats::SizeBucket(u64 bytes) {
  u32 bucket = 0;
  // The last bucket has no upper limit: 128 bytes give 0, 129 give 1, 4096 give 5, and 4097 or
  // more give 6.
  for (u64 limit = 128; bucket + 1 < kSizeBuckets && bytes > limit; limit *= 2) ++bucket;
  return bucket;
}

u64 SOReplicaStats::Record(const Dict& content, bool partial) {
  u64 size = 5;
  for (const DictEntry& e : content) {
    const u64 bytes = e.value.BinarySize();
    size += e.key.View().len + 5 + bytes;
    KeyStats& k = m_keys.FindOrInsert(e.key).first->value;
    ++k.bySize[SizeBucket(bytes)];
    if (bytes > k.largest) k.largest = bytes;
    k.totalBytes += bytes;
  }
  ++m_replicas;
  m_totalBytes += size;
  if (partial) {
    ++m_partials;
    const u32 keys = content.Count();
    // Four keys land in bucket 3, five or more in bucket 4; a partial without keys is counted in
    // bucket 0 with the one-key ones.
    ++m_partialsByKeys[keys == 0 ? 0 : (keys >= kPartialBuckets ? kPartialBuckets - 1 : keys - 1)];
  }
  return size;
}

const SOReplicaStats::KeyStats* SOReplicaStats::Key(StringView key) const {
  for (const auto& e : m_keys)
    if (e.key.View() == key) return &e.value;
  return nullptr;
}
