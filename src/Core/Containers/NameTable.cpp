#include "Core/Containers/NameTable.h"

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"

NameTable::NameTable() : m_index(kBuckets, nullptr) {
  u32 id = Append("", 0, HashBytes64("", 0));
  CORE_CHECK(id == kEmptyId);
  emptyId = id;
}

NameTable::~NameTable() {
  for (u32 i = 0; i < m_pageCount; ++i) DefaultAllocator::Get()->Free(m_pages[i], kPageSize, 8);
}

u32 NameTable::Length(u32 id) const {
  u32 n;
  std::memcpy(&n, EntryAt(id) + 8, 4);
  return n;
}

u64 NameTable::Hash(u32 id) const {
  u64 h;
  std::memcpy(&h, EntryAt(id), 8);
  return h;
}

u32 NameTable::Find(u64 hash) const {
  for (u32 i = m_index.First(static_cast<u32>(hash)); i != HashIndex::kNone; i = m_index.Next(i)) {
    u32 id = m_ids[i];
    if (Hash(id) == hash) return id;
  }
  return HashIndex::kNone;
}

u32 NameTable::Append(const char* text, u32 length, u64 hash) {
  if (length > kMaxLength) {
    CORE_LOG(LOG_ERROR, "NameTable: a name of %u bytes was cut to %u", length, kMaxLength);
    length = kMaxLength;
  }
  const u32 size = (kEntryHeader + length + 1 + 3) & ~3u;
  if (m_pageCount == 0 || m_offset + size > kPageSize) {
    CORE_CHECK(m_pageCount < kMaxPages);  // 256 MB of names: something interns without end
    m_pages[m_pageCount++] = static_cast<u8*>(DefaultAllocator::Get()->Allocate(kPageSize, 8));
    m_offset = 0;
  }
  const u32 id = (m_pageCount - 1) << 16 | m_offset;
  u8* entry = m_pages[m_pageCount - 1] + m_offset;
  std::memcpy(entry, &hash, 8);
  std::memcpy(entry + 8, &length, 4);
  if (length) std::memcpy(entry + kEntryHeader, text, length);
  std::memset(entry + kEntryHeader + length, 0, size - kEntryHeader - length);
  m_offset += size;

  m_index.Add(static_cast<u32>(hash), m_ids.Size());
  m_ids.PushBack(id);
  return id;
}

u32 NameTable::InsertHashed(NameTable& table, u32* outId, const char* text, u32 length, u64 hash) {
  u32 id = table.Find(hash);
  if (id == HashIndex::kNone) id = table.Append(text, length, hash);
  if (outId) *outId = id;
  return id;
}

u32* NameTable::Intern(u32* out, const char* text, u32 length) {
  if (!text || length == 0) {
    *out = kEmptyId;
    return out;
  }
  const u64 hash = HashBytes64(text, length);
  NameTable& table = Global();
  LockGuard<CriticalSection> guard(Lock());
  InsertHashed(table, out, text, length, hash);
  return out;
}

u32 NameTable::Intern(StringView text) {
  u32 id;
  Intern(&id, text.ptr, text.len);
  return id;
}

const char* NameTable::GetText(u32 id) { return Global().Text(id); }
u32 NameTable::GetLength(u32 id) { return Global().Length(id); }
u64 NameTable::GetHash(u32 id) { return Global().Hash(id); }

NameTable& NameTable::Global() {
  // Never destroyed: ids are used by static destructors of other modules too.
  alignas(NameTable) static unsigned char storage[sizeof(NameTable)];
  static NameTable* table = new (storage) NameTable();
  return *table;
}

CriticalSection& NameTable::Lock() {
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  static CriticalSection* lock = new (storage) CriticalSection(500);
  return *lock;
}
