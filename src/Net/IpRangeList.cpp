#include "Net/IpRangeList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Text/Tokenizer.h"
#include "Core/Types/Dict.h"

namespace {

constexpr u32 kFirstCapacity = 1024;

IpRangeNode EmptyNode() {
  IpRangeNode n;
  std::memset(n.child, 0, sizeof(n.child));
  n.value = 0;
  n.mask = 0xFFFFFFFFu;
  return n;
}

bool HoldsNetwork(const IpRangeNode& n) { return n.mask != 0xFFFFFFFFu; }

bool Covers(const IpRangeNode& n, u32 address) { return HoldsNetwork(n) && (address & n.mask) == n.value; }

}  // namespace

u32 IpRangeList::Hash(u32 x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x & (kBucketCount - 1);
}

void IpRangeList::FirstUse() {
  if (m_addresses.size() < kFirstCapacity) {
    m_addresses.resize(kFirstCapacity);
    m_next.resize(kFirstCapacity);
  }
  if (m_buckets.size() != kBucketCount) {
    m_buckets.assign(kBucketCount, kNoIndex);
    for (u32 i = 0; i < m_count; ++i) {
      const u32 b = Hash(m_addresses[i]);
      m_next[i] = m_buckets[b];
      m_buckets[b] = i;
    }
  }
  m_nodes.reserve(1024);
  IpRangeNode root = EmptyNode();
  root.value = 1;
  root.mask = 0;
  m_nodes.push_back(root);
}

void IpRangeList::Clear() {
  m_count = 0;
  m_buckets.assign(kBucketCount, kNoIndex);
  m_nodes.clear();
  FirstUse();
}

u32 IpRangeList::NewNode() {
  // Eight nibbles at most per network, so the trie cannot outgrow its u32 indices before memory.
  CORE_CHECK(m_nodes.size() < 0xFFFFFFFFu);
  m_nodes.push_back(EmptyNode());
  return u32(m_nodes.size() - 1);
}

void IpRangeList::SetNetwork(u32 node, u32 value, u32 mask) {
  m_nodes[node].value = value;
  m_nodes[node].mask = mask;
}

void IpRangeList::Add(u32 address, u32 prefixLength) {
  CORE_CHECK(prefixLength <= 32);
  if (m_nodes.empty()) FirstUse();
  if (prefixLength == 32) {
    const u32 b = Hash(address);
    for (u32 i = m_buckets[b]; i != kNoIndex; i = m_next[i])
      if (m_addresses[i] == address) return;
    if (m_count == m_addresses.size()) {
      const size_t grown = m_addresses.empty() ? 2 : m_addresses.size() * 4;
      CORE_CHECK(grown < kNoIndex);
      m_addresses.resize(grown);
      m_next.resize(grown);
    }
    m_addresses[m_count] = address;
    m_next[m_count] = m_buckets[b];
    m_buckets[b] = m_count;
    ++m_count;
    return;
  }
  if (prefixLength == 0) {
    SetNetwork(0, 0, 0);
    return;
  }
  const u32 mask = 0xFFFFFFFFu << (32 - prefixLength);
  const u32 value = address & mask;
  u32 node = 0;
  for (u32 n = 0;; n += 4) {
    const u32 e = (value >> (28 - n)) & 15;
    if (prefixLength < n + 4) {
      const u32 r = prefixLength - n;
      const u32 first = e & ~((1u << (4 - r)) - 1);
      for (u32 c = first; c < first + (1u << (4 - r)); ++c) {
        if (!m_nodes[node].child[c]) {
          const u32 made = NewNode();
          m_nodes[node].child[c] = made;
        }
        SetNetwork(m_nodes[node].child[c], value, mask);
      }
      return;
    }
    if (Covers(m_nodes[node], value)) return;
    if (!m_nodes[node].child[e]) {
      const u32 made = NewNode();
      m_nodes[node].child[e] = made;
    }
    node = m_nodes[node].child[e];
    if (prefixLength == n + 4) {
      SetNetwork(node, value, mask);
      return;
    }
  }
}

bool IpRangeList::Contains(u32 address) const {
  if (m_buckets.size() == kBucketCount) {
    for (u32 i = m_buckets[Hash(address)]; i != kNoIndex; i = m_next[i])
      if (m_addresses[i] == address) return true;
  }
  if (m_nodes.empty()) return false;
  u32 node = 0;
  for (u32 n = 0;; n += 4) {
    if (Covers(m_nodes[node], address)) return true;
    if (n == 32) return false;
    node = m_nodes[node].child[(address >> (28 - n)) & 15];
    if (!node) return false;
  }
}

bool IpRangeList::ParseEntry(const char* text, u32 length, u32& address, u32& prefixLength) {
  Tokenizer tokens;
  const u32 count = tokens.Split(StringView(text, length), CharSet(" ./\t"));
  if (count != 4 && count != 5) return false;
  address = 0;
  for (u32 i = 0; i < 4; ++i) address = (address << 8) | (u32(std::strtoll(tokens.Text(i).ptr, nullptr, 10)) & 0xFF);
  prefixLength = 32;
  if (count == 5) {
    const long long p = std::strtoll(tokens.Text(4).ptr, nullptr, 10);
    prefixLength = p < 0 ? 0 : p > 32 ? 32 : u32(p);
  }
  return true;
}

void IpRangeList::ReadFromDict(const Dict& dict) {
  Clear();
  const DictArray* entries = dict.FindArray(SharedStringKey("entries"));
  if (!entries) return;
  for (const DictValue& v : *entries) {
    if (!v.IsString()) continue;
    const StringView s = v.AsStringView();
    u32 address, prefixLength;
    if (ParseEntry(s.ptr, s.len, address, prefixLength)) Add(address, prefixLength);
  }
}

void IpRangeList::WriteNetworks(u32 node, std::vector<std::pair<u32, u32>>& out) const {
  const IpRangeNode& n = m_nodes[node];
  for (u32 c = 0; c < 16; ++c)
    if (n.child[c]) WriteNetworks(n.child[c], out);
  if (node != 0 && HoldsNetwork(n)) out.emplace_back(n.value, n.mask);
}

void IpRangeList::WriteToDict(Dict& dict) const {
  DictArray& entries = dict.GetOrAddArray(SharedStringKey("entries"));
  entries.Clear();
  entries.Reserve(m_count + 64);
  char text[32];
  auto dotted = [&](u32 a) {
    return std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  };
  for (u32 i = 0; i < m_count; ++i) {
    const int len = dotted(m_addresses[i]);
    entries.Append().SetString(StringView(text, u32(len)));
  }
  if (m_nodes.empty()) return;
  if (m_nodes[0].value == 0 && m_nodes[0].mask == 0) {
    entries.Append().SetString(StringView("0.0.0.0/0"));
    return;
  }
  std::vector<std::pair<u32, u32>> networks;
  WriteNetworks(0, networks);
  for (const auto& [value, mask] : networks) {
    int len = dotted(value);
    len += std::snprintf(text + len, sizeof(text) - size_t(len), "/%d", __builtin_popcount(mask));
    entries.Append().SetString(StringView(text, u32(len)));
  }
}
