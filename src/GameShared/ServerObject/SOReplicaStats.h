// `SOReplicaStats`: what the replicas a back-end node sends weigh, per top-level key and overall,
// fed by the server container while `so_collectReplicaStats` is on and its owner installed one
// (`SV_SOContainer::SetReplicaStats`). Read by whoever installed it (a console dump, a test).
//
// A replica's size is 5 plus, per top-level key of its content, the key's length + 5 + the value's
// binary size: the figure a peer pays for it on the wire, near enough.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/Types/SharedString.h"

class Dict;

class SOReplicaStats {
 public:
  // Values up to 128, 256, 512, 1024, 2048, 4096 bytes, and above.
  static constexpr u32 kSizeBuckets = 7;
  // Partial replicas by their number of top-level keys: 1, 2, 3, 4, 5 or more.
  static constexpr u32 kPartialBuckets = 5;

  struct KeyStats {
    u64 bySize[kSizeBuckets] = {};
    u64 largest = 0;
    u64 totalBytes = 0;
  };

  // Counts one replica of that content; returns its size.
  u64 Record(const Dict& content, bool partial);

  static u32 SizeBucket(u64 bytes);
  const KeyStats* Key(StringView key) const;
  u64 Replicas() const { return m_replicas; }
  u64 TotalBytes() const { return m_totalBytes; }
  u64 Partials() const { return m_partials; }
  u64 PartialsWithKeys(u32 bucket) const { return bucket < kPartialBuckets ? m_partialsByKeys[bucket] : 0; }

 private:
  struct KeyHasher {
    u64 operator()(const SharedString& s) const;
  };
  HashMap<SharedString, KeyStats, KeyHasher> m_keys;
  u64 m_replicas = 0;
  u64 m_totalBytes = 0;
  u64 m_partials = 0;
  u64 m_partialsByKeys[kPartialBuckets] = {};
};
