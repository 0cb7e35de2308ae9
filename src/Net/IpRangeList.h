// A set of IPv4 addresses and networks, read from and written to a Dict as {"entries": ["10.0.0.0/8",
// "192.168.1.20", ...]}. Single addresses live in a hash set; networks in a 16-way trie walked four
// bits at a time, each node able to hold one network. Everything is in flat u32-indexed arrays.
#pragma once
#include <vector>

#include "Core/Base/Types.h"

class Dict;

struct IpRangeNode {
  u32 child[16];  // node indices, 0 = none
  u32 value;      // the network, already masked
  u32 mask;       // 0xFFFFFFFF: no network (the root's "none" is value 1, mask 0)
};

class IpRangeList {
 public:
  static constexpr u32 kNoIndex = 0xFFFFFFFFu;
  static constexpr u32 kBucketCount = 1024;

  // Address in host order; prefix length 0 to 32 (32: a single address, 0: the whole space).
  void Add(u32 address, u32 prefixLength);
  void Clear();
  bool Contains(u32 address) const;
  // Clears, then adds every well-formed string of the array "entries"; other elements are skipped.
  void ReadFromDict(const Dict& dict);
  void WriteToDict(Dict& dict) const;

  u32 AddressCount() const { return m_count; }
  const std::vector<IpRangeNode>& TrieNodes() const { return m_nodes; }

  // Parses one entry ("a.b.c.d" or "a.b.c.d/p"); false for any other number of parts.
  static bool ParseEntry(const char* text, u32 length, u32& address, u32& prefixLength);

 private:
  static u32 Hash(u32 x);
  void FirstUse();
  u32 NewNode();
  void SetNetwork(u32 node, u32 value, u32 mask);
  void WriteNetworks(u32 node, std::vector<std::pair<u32, u32>>& out) const;

  u32 m_count = 0;
  std::vector<u32> m_addresses;  // size = capacity
  std::vector<u32> m_next;
  std::vector<u32> m_buckets;
  std::vector<IpRangeNode> m_nodes;
};
