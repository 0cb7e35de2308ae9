/*
 * Keeps an ordered list of names with a chained hash table over it, so that a name can be turned
 * into its index and back. Parsing empties everything and then adds the names one by one. Names,
 * hashes and chain links are parallel vectors sharing the entry index, while each bucket holds the
 * index at the head of its chain. Lookups walk from the newest entry to older ones and stop at -1.
 */
#include "GameShared/ItemSubtype.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Xml/XmlDocument.h"

namespace {
constexpr u32 kMinBuckets = 32;

// FNV-1a over the bytes, each taken as a signed character widened before it is mixed in.
u32 NameHash(StringView text) {
  u32 h = 0x811c9dc5u;
  for (u32 i = 0; i < text.len; ++i) {
    h ^= static_cast<u32>(static_cast<i32>(static_cast<signed char>(text.ptr[i])));
    h *= 16777619u;
  }
  return h;
}

u32 BucketsFor(u32 count) {
  // The result is a power of two above the count, so masking with size - 1 can pick a bucket: 31
  // gives 32, while 32 and 33 give 64.
  u32 n = kMinBuckets;
  while (n <= count) n *= 2;
  return n;
}
}  // namespace

void ItemSubtype::Clear() {
  m_names.Clear();
  m_hashes.Clear();
  m_next.Clear();
  m_buckets.Clear();
  m_loaded = false;
  m_fromFile = false;
}

// The bucket count must be a power of two. Entries are relinked in index order, each at the head,
// so the newest of equal names is still met first.
void ItemSubtype::Rebuild(u32 buckets) {
  m_buckets.Resize(buckets);
  for (i32& b : m_buckets) b = -1;
  m_next.Resize(m_names.Size());
  for (u32 i = 0; i < m_names.Size(); ++i) {
    i32& head = m_buckets[m_hashes[i] & (buckets - 1)];
    m_next[i] = head;
    head = static_cast<i32>(i);
  }
}

void ItemSubtype::Add(StringView name) {
  const u32 hash = NameHash(name);
  Name entry;
  entry.length = name.len < kMaxNameLength ? name.len : kMaxNameLength;
  std::memcpy(entry.text, name.ptr, entry.length);
  m_names.PushBack(entry);
  m_hashes.PushBack(hash);
  // The 33rd name outgrows 32 buckets. The rebuild already links the new entry, hence the return
  // before the linking below.
  if (m_names.Size() > m_buckets.Size()) {
    Rebuild(BucketsFor(m_names.Size()));
    return;
  }
  i32& head = m_buckets[hash & (m_buckets.Size() - 1)];
  // The old head is saved as the new entry's link before it is overwritten, or the rest of the
  // chain would be lost.
  m_next.PushBack(head);
  head = static_cast<i32>(m_names.Size() - 1);
}

void ItemSubtype::Load() {
  Clear();
  XmlDocument document;
  const bool ok = document.LoadFile(StringView(kPath));
  if (!ok) CORE_LOG(LOG_WARNING, "ItemSubtype: cannot read '%s'; only NONE is known", kPath);
  ParseDocument(ok, document);
}

void ItemSubtype::ParseDocument(bool loaded, const XmlDocument& document) {
  Clear();
  Rebuild(kMinBuckets);
  const XmlNode root = loaded ? document.Child("ItemSubtypes") : XmlNode();
  m_fromFile = bool(root);
  if (root) {
    m_names.Reserve(root.CountChildrenNamed("Item") + 1);
    Add(StringView("NONE"));
    for (XmlNode item = root.Child("Item"); item; item = item.NextSibling("Item")) {
      const char* name = item.GetAttribute("name");
      if (name && *name) Add(StringView(name));
    }
  }
  if (m_names.Empty()) Add(StringView("NONE"));
  m_loaded = true;
}

i32 ItemSubtype::FindByName(StringView name) const {
  if (!name.ptr || name.len == 0 || m_buckets.Empty()) return -1;
  for (i32 i = m_buckets[NameHash(name) & (m_buckets.Size() - 1)]; i >= 0; i = m_next[static_cast<u32>(i)]) {
    const Name& n = m_names[static_cast<u32>(i)];
    if (n.length == name.len && std::memcmp(n.text, name.ptr, name.len) == 0) return i;
  }
  return -1;
}

const char* ItemSubtype::GetByIndex(i32 index) const {
  if (m_names.Empty()) return "NONE";
  if (index < 0 || static_cast<u32>(index) >= m_names.Size()) index = 0;
  return m_names[static_cast<u32>(index)].text;
}

u32 ItemSubtype::CheckData() const {
  u32 faults = 0;
  for (u32 i = 0; i < m_names.Size(); ++i) {
    const Name& n = m_names[i];
    if (FindByName(StringView(n.text, n.length)) != static_cast<i32>(i)) {
      CORE_LOG(LOG_ERROR, "ItemSubtype: Duplicate name '%s'.", n.text);
      ++faults;
    }
  }
  return faults;
}
